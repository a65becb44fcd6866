// Embedded sub-commands: small numbered messages inside one command, and inside one push the other way. What the
// numbers and values mean is the server's business.
#pragma once

#include <cstdint>
#include <string_view>

#include "keel/sync.h"
#include "zorsdk/transport/cs_processor.h"

namespace veltro {
namespace Cs0x73_0x74 {

inline constexpr CommandTraits kEmbedCmd{.request = 0x73, .reply = 0x74};
inline constexpr size_t kMaxPayloadSize = UINT16_MAX;

struct tagDataSend : tagCsCmdDataSend {
  uint16_t wEmbedSubCmd = 0;
  CBIBuffer bufEmbedData;
};

struct tagDataReply : tagCsCmdDataReply {
  uint32_t dwReplyValue1 = 0;
  uint32_t dwReplyValue2 = 0;
};

class CCsCmdJob;

}  // namespace Cs0x73_0x74

class IAVEmbedCmdCallback : public CRefCountSafe {
 public:
  // `id` and `payload` are the request's.
  virtual void OnEmbedCmdCallback(EZORCALLBACK_RESULT result, uint16_t id, ByteSpan payload,
                                  const Cs0x73_0x74::tagDataReply* reply) = 0;
};

class IEmbedCmdSink : public CRefCountSafe {
 public:
  // On the work thread.
  virtual void OnEmbedCmdPush(uint16_t id, ByteSpan data1, ByteSpan data2) = 0;
};

// Each operation packs one sub-command. False when nothing was sent, which includes a text too long for its length
// field.
class IEmbedSubCmdSender {
 public:
  virtual void SetEmbedCmdCallback(IAVEmbedCmdCallback* callback) = 0;
  virtual void SetEmbedCmdSink(IEmbedCmdSink* sink) = 0;

  virtual bool SendSubCmd1(uint64_t uin) = 0;
  virtual bool SendSubCmd2(uint64_t uin, std::string_view text) = 0;
  virtual bool SendSubCmd3(uint64_t uin, uint8_t value, uint32_t value2) = 0;
  // Always about the member itself.
  virtual bool SendSubCmd4(uint8_t value, uint32_t value2) = 0;
  virtual bool SendSubCmd6(uint64_t uin, uint8_t value) = 0;
  virtual bool SendSubCmd7(uint64_t uin, uint8_t value, uint32_t value2) = 0;
  virtual bool SendSubCmd8(uint64_t uin, uint8_t value, uint32_t value2) = 0;
  virtual bool SendSubCmd9Kind1(uint64_t uin, uint32_t value) = 0;
  virtual bool SendSubCmd9Kind2(uint64_t uin, std::string_view text, uint32_t value) = 0;
  virtual bool SendSubCmd9Kind3(uint64_t uin, std::string_view text, uint32_t value) = 0;
  virtual bool SendSubCmd9Kind4(uint64_t uin, uint32_t value) = 0;
  virtual bool SendSubCmd11(uint64_t uin, bool flag, uint8_t value) = 0;
  virtual bool SendSubCmd13(uint64_t uin, uint8_t value, uint8_t value2, uint16_t value3) = 0;

 protected:
  ~IEmbedSubCmdSender() = default;
};

// Both directions for one room. Any thread.
class CEmbedCmdHandler final : public IEmbedSubCmdSender {
 public:
  explicit CEmbedCmdHandler(WeakRef<IZorCsProcessor> processor);
  ~CEmbedCmdHandler();

  // Any number may be out, and all their results go to the callback of the latest one sent.
  bool SendEmbedCmd(uint16_t id, ByteSpan payload, IAVEmbedCmdCallback* callback);
  bool OnRecv0x64ScPush(const tagScPushPacketRecv& packet);

  void SetEmbedCmdCallback(IAVEmbedCmdCallback* callback) override { callback_.Set(callback); }
  void SetEmbedCmdSink(IEmbedCmdSink* sink) override { sink_.Set(sink); }

  bool SendSubCmd1(uint64_t uin) override;
  bool SendSubCmd2(uint64_t uin, std::string_view text) override;
  bool SendSubCmd3(uint64_t uin, uint8_t value, uint32_t value2) override;
  bool SendSubCmd4(uint8_t value, uint32_t value2) override;
  bool SendSubCmd6(uint64_t uin, uint8_t value) override;
  bool SendSubCmd7(uint64_t uin, uint8_t value, uint32_t value2) override;
  bool SendSubCmd8(uint64_t uin, uint8_t value, uint32_t value2) override;
  bool SendSubCmd9Kind1(uint64_t uin, uint32_t value) override;
  bool SendSubCmd9Kind2(uint64_t uin, std::string_view text, uint32_t value) override;
  bool SendSubCmd9Kind3(uint64_t uin, std::string_view text, uint32_t value) override;
  bool SendSubCmd9Kind4(uint64_t uin, uint32_t value) override;
  bool SendSubCmd11(uint64_t uin, bool flag, uint8_t value) override;
  bool SendSubCmd13(uint64_t uin, uint8_t value, uint8_t value2, uint16_t value3) override;

 private:
  template <class... Fields>
  bool SendFields(uint16_t id, Fields... fields);

  const WeakRef<IZorCsProcessor> processor_;
  const CScopePtr<Cs0x73_0x74::CCsCmdJob> job_;
  kl::Guarded<CScopePtr<IAVEmbedCmdCallback>> callback_;
  kl::Guarded<CScopePtr<IEmbedCmdSink>> sink_;
};

}  // namespace veltro
