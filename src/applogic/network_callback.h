#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "keel/pack.h"
#include "keel/weak_ref.h"

namespace veltro {

// How the network proxy wrapper reports to its users, on the main thread. What is passed lives for the call.
class INetworkCallBack : public CRefCountSafe {
 public:
  using Identifiers = std::vector<std::string>;
  using TinyIds = std::vector<uint64_t>;

  virtual void OnInit(int retCode, uint64_t selfTinyId) = 0;
  virtual void OnUninit(int retCode) = 0;
  // A reply, or a request that the service pushed, with 0; or the error code of a refusal, with the request it
  // refuses in `packet`.
  virtual void OnRecvCmd(int retCode, ByteSpan packet, int cmdChannelType, int roomType) = 0;
  virtual void OnOpenId2TinyId(int retCode, const Identifiers& identifiers, const TinyIds& tinyIds) = 0;
  virtual void OnTinyId2OpenId(int retCode, const Identifiers& identifiers, const TinyIds& tinyIds) = 0;
};

// Forwards the events that its host has named a method for. Held in a CKLRefSinkPtr; main thread only.
template <class Host>
class CNetworkCallBack final : public CKLRefSink<INetworkCallBack, Host> {
 public:
  using Identifiers = INetworkCallBack::Identifiers;
  using TinyIds = INetworkCallBack::TinyIds;
  using InitHandler = void (Host::*)(int, uint64_t);
  using UninitHandler = void (Host::*)(int);
  using RecvHandler = void (Host::*)(int, ByteSpan, int, int);
  using ConversionHandler = void (Host::*)(int, const Identifiers&, const TinyIds&);

  void SetOnInit(InitHandler handler) { handlers_.init = handler; }
  void SetOnUninit(UninitHandler handler) { handlers_.uninit = handler; }
  void SetOnRecvCmd(RecvHandler handler) { handlers_.recv = handler; }
  void SetOnOpenId2TinyId(ConversionHandler handler) { handlers_.to_tiny_id = handler; }
  void SetOnTinyId2OpenId(ConversionHandler handler) { handlers_.to_open_id = handler; }
  void ClearHandlers() { handlers_ = {}; }

  void OnInit(int retCode, uint64_t selfTinyId) override { Call(handlers_.init, retCode, selfTinyId); }
  void OnUninit(int retCode) override { Call(handlers_.uninit, retCode); }
  void OnRecvCmd(int retCode, ByteSpan packet, int cmdChannelType, int roomType) override {
    Call(handlers_.recv, retCode, packet, cmdChannelType, roomType);
  }
  void OnOpenId2TinyId(int retCode, const Identifiers& identifiers, const TinyIds& tinyIds) override {
    Call(handlers_.to_tiny_id, retCode, identifiers, tinyIds);
  }
  void OnTinyId2OpenId(int retCode, const Identifiers& identifiers, const TinyIds& tinyIds) override {
    Call(handlers_.to_open_id, retCode, identifiers, tinyIds);
  }

 private:
  struct Handlers {
    InitHandler init = nullptr;
    UninitHandler uninit = nullptr;
    RecvHandler recv = nullptr;
    ConversionHandler to_tiny_id = nullptr;
    ConversionHandler to_open_id = nullptr;
  };

  void Call(auto handler, const auto&... args) {
    if (handler) this->Forward(handler, args...);
  }

  Handlers handlers_;
};

}  // namespace veltro
