// The events of a session.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "keel/pack.h"
#include "keel/weak_ref.h"
#include "zorsdk/audiologic/audio_sink.h"
#include "zorsdk/roomlogic/room_sink.h"
#include "zorsdk/transport/packets.h"

namespace veltro {

// Events come on the main thread, unless they say otherwise: at once when raised there, else in order. None follows
// IZorSession::Close. Arguments are valid during the call only, no lock is held, and the session may be closed and
// released from inside a call. IZorRoomSink and IAudioSink say what the events mean.
class IZorSessionSink : public CRefCountSafe {
 public:
  virtual void RoomLogic_OnStateChanged(RoomState old_state, RoomState new_state) = 0;

  virtual void RoomLogic_OnUserDelete(const UserList& users) = 0;
  virtual void RoomLogic_OnUserInfoUpdate(const UserList& users) = 0;
  virtual void RoomLogic_OnUserJoin(const UserList& users) = 0;
  virtual void RoomLogic_OnUserPosChanged(const UserList& users) = 0;
  virtual void RoomLogic_OnUserVideoStateChanged(const UserList& users) = 0;

  // A push that the room does not know. What is left in `answer` goes back to the server.
  virtual void RoomLogic_OnRecvOtherScPush(uint16_t sub_command, uint8_t origin, ByteSpan body,
                                           std::optional<tagScPushDataReply>& answer) = 0;
  // Whether the client takes those pushes at all: when it does not, they are not queued for it. Any thread.
  virtual bool TakesOtherScPush() const = 0;

  // Asks for the client's three values of a hello, which start as 0. On the work thread, which must not be held up.
  virtual void RoomLogic_OnHelloBegin(uint32_t& counter, uint16_t& value1, uint16_t& value2) = 0;

  virtual void RoomLogic_OnServerRefused(uint16_t reply_command, int32_t result) = 0;
  virtual void RoomLogic_OnConnectBreakup() = 0;
  virtual void RoomLogic_OnServerKickOut(uint8_t code) = 0;
  virtual void RoomLogic_OnSelfAudioBeSelected(bool selected) = 0;

  // Blocks that are not the media engine's. On the work thread or the datagram receiver's.
  virtual void RoomLogic_OnRecvStreamType6(uint64_t uin, uint32_t word, ByteSpan block) = 0;
  virtual void RoomLogic_OnRecvStreamType9(uint64_t uin, uint32_t word, ByteSpan block) = 0;

  virtual void RoomLogic_OnIpRedirect(uint32_t value) = 0;
  virtual void RoomLogic_OnIpRedirectStatus(RedirectStatus status, uint32_t progress) = 0;
  virtual void RoomLogic_OnPrivilegeDiffNotify(const tagPrivilegeDiffNotify& change) = 0;

  virtual void AudioLogic_OnDeviceStart(const std::string& device_id, int32_t result) = 0;
  virtual void AudioLogic_OnDeviceStop(const std::string& device_id, int32_t result) = 0;
  virtual void AudioLogic_OnUserSwitch(const tagUserSwitch& change) = 0;

  virtual void VideoLogic_OnDeviceStart(const std::string& device_id, int32_t result) = 0;
  virtual void VideoLogic_OnDeviceStop(const std::string& device_id, int32_t result) = 0;

  // A member's account identifier, for a log line; empty when it is not known. On the work thread.
  virtual std::string TinyIdToIdentifier(uint64_t uin) = 0;
};

// Passes each event to the host's method of the same name. A host may leave out the five that come last.
template <class Host>
struct CZorSessionSink final : CKLRefSink<IZorSessionSink, Host> {
  void RoomLogic_OnStateChanged(RoomState old_state, RoomState new_state) override {
    this->Forward(&Host::RoomLogic_OnStateChanged, old_state, new_state);
  }
  void RoomLogic_OnUserDelete(const UserList& users) override { this->Forward(&Host::RoomLogic_OnUserDelete, users); }
  void RoomLogic_OnUserInfoUpdate(const UserList& users) override {
    this->Forward(&Host::RoomLogic_OnUserInfoUpdate, users);
  }
  void RoomLogic_OnUserJoin(const UserList& users) override { this->Forward(&Host::RoomLogic_OnUserJoin, users); }
  void RoomLogic_OnUserVideoStateChanged(const UserList& users) override {
    this->Forward(&Host::RoomLogic_OnUserVideoStateChanged, users);
  }
  void RoomLogic_OnHelloBegin(uint32_t& counter, uint16_t& value1, uint16_t& value2) override {
    this->Forward(&Host::RoomLogic_OnHelloBegin, counter, value1, value2);
  }
  void RoomLogic_OnServerRefused(uint16_t reply_command, int32_t result) override {
    this->Forward(&Host::RoomLogic_OnServerRefused, reply_command, result);
  }
  void RoomLogic_OnConnectBreakup() override { this->Forward(&Host::RoomLogic_OnConnectBreakup); }
  void RoomLogic_OnServerKickOut(uint8_t code) override { this->Forward(&Host::RoomLogic_OnServerKickOut, code); }
  void RoomLogic_OnIpRedirect(uint32_t value) override { this->Forward(&Host::RoomLogic_OnIpRedirect, value); }
  void RoomLogic_OnIpRedirectStatus(RedirectStatus status, uint32_t progress) override {
    this->Forward(&Host::RoomLogic_OnIpRedirectStatus, status, progress);
  }
  void RoomLogic_OnPrivilegeDiffNotify(const tagPrivilegeDiffNotify& change) override {
    this->Forward(&Host::RoomLogic_OnPrivilegeDiffNotify, change);
  }
  void AudioLogic_OnDeviceStart(const std::string& device_id, int32_t result) override {
    this->Forward(&Host::AudioLogic_OnDeviceStart, device_id, result);
  }
  void AudioLogic_OnDeviceStop(const std::string& device_id, int32_t result) override {
    this->Forward(&Host::AudioLogic_OnDeviceStop, device_id, result);
  }
  void AudioLogic_OnUserSwitch(const tagUserSwitch& change) override {
    this->Forward(&Host::AudioLogic_OnUserSwitch, change);
  }
  void VideoLogic_OnDeviceStart(const std::string& device_id, int32_t result) override {
    this->Forward(&Host::VideoLogic_OnDeviceStart, device_id, result);
  }
  void VideoLogic_OnDeviceStop(const std::string& device_id, int32_t result) override {
    this->Forward(&Host::VideoLogic_OnDeviceStop, device_id, result);
  }
  std::string TinyIdToIdentifier(uint64_t uin) override {
    const auto host = this->GetHost();
    return host ? host->TinyIdToIdentifier(uin) : std::string();
  }

  void RoomLogic_OnUserPosChanged([[maybe_unused]] const UserList& users) override {
    if constexpr (requires { &Host::RoomLogic_OnUserPosChanged; }) {
      this->Forward(&Host::RoomLogic_OnUserPosChanged, users);
    }
  }
  void RoomLogic_OnRecvOtherScPush([[maybe_unused]] uint16_t sub_command, [[maybe_unused]] uint8_t origin,
                                   [[maybe_unused]] ByteSpan body,
                                   [[maybe_unused]] std::optional<tagScPushDataReply>& answer) override {
    if constexpr (requires { &Host::RoomLogic_OnRecvOtherScPush; }) {
      this->Forward(&Host::RoomLogic_OnRecvOtherScPush, sub_command, origin, body, answer);
    }
  }
  bool TakesOtherScPush() const override {
    return requires { &Host::RoomLogic_OnRecvOtherScPush; };
  }
  void RoomLogic_OnSelfAudioBeSelected([[maybe_unused]] bool selected) override {
    if constexpr (requires { &Host::RoomLogic_OnSelfAudioBeSelected; }) {
      this->Forward(&Host::RoomLogic_OnSelfAudioBeSelected, selected);
    }
  }
  void RoomLogic_OnRecvStreamType6([[maybe_unused]] uint64_t uin, [[maybe_unused]] uint32_t word,
                                   [[maybe_unused]] ByteSpan block) override {
    if constexpr (requires { &Host::RoomLogic_OnRecvStreamType6; }) {
      this->Forward(&Host::RoomLogic_OnRecvStreamType6, uin, word, block);
    }
  }
  void RoomLogic_OnRecvStreamType9([[maybe_unused]] uint64_t uin, [[maybe_unused]] uint32_t word,
                                   [[maybe_unused]] ByteSpan block) override {
    if constexpr (requires { &Host::RoomLogic_OnRecvStreamType9; }) {
      this->Forward(&Host::RoomLogic_OnRecvStreamType9, uin, word, block);
    }
  }
};

}  // namespace veltro
