#pragma once

#include <memory>
#include <new>

#include "keel/pack.h"

namespace veltro {

// Base of the command and packet records. They are plain values; a std::shared_ptr carries one across threads.
struct tag_pt_obj {
  bool operator==(const tag_pt_obj&) const = default;
};

// Turns records into bytes and back, for a carrier that does not know their types. Codecs hold no state of an
// operation, so one serves any number of threads.
class CBICmdCodec {
 public:
  virtual ~CBICmdCodec() = default;

  // False, with `out` untouched, for a null record or one that cannot be written, as for want of memory.
  virtual bool Encode(const tag_pt_obj* send, CBIBuffer& out) const = 0;

  // Makes a new reply record, also when decoding fails. `context` is the request that is being answered, or null.
  virtual bool Decode(ByteSpan bytes, std::shared_ptr<tag_pt_obj>& reply, const tag_pt_obj* context) const = 0;
};

// A codec is its two bodies. A short body decodes, with the presets in its missing fields, unless DecodeBody says no.
template <class Send, class Reply>
class CBICmdCodecBase : public CBICmdCodec {
 public:
  using SendRecord = Send;
  using ReplyRecord = Reply;

  // A command that cannot be written then fails as one that is too long does, rather than dropping, with the call of
  // its task, the outcome that its caller waits for.
  bool Encode(const tag_pt_obj* send, CBIBuffer& out) const final {
    try {
      CBIPack pack;
      if (!send || !EncodeBody(*static_cast<const Send*>(send), pack) || !pack.ok()) return false;
      out = pack.GetBufferOut();
      return true;
    } catch (const std::bad_alloc&) {
      return false;
    }
  }

  bool Decode(ByteSpan bytes, std::shared_ptr<tag_pt_obj>& reply, const tag_pt_obj* context) const final {
    const auto record = std::make_shared<Reply>();
    reply = record;
    return Decode(bytes, *record, static_cast<const Send*>(context));
  }

  bool Decode(ByteSpan bytes, Reply& reply, const Send* context = nullptr) const {
    CBIPackReader reader(bytes);
    return DecodeBody(reader, reply, context);
  }

 protected:
  virtual bool EncodeBody(const Send& send, CBIPack& pack) const = 0;
  virtual bool DecodeBody(CBIPackReader& reader, Reply& reply, const Send* context) const = 0;
};

}  // namespace veltro
