#include "service/room/room_server.h"

#include <system_error>

#include "keel/net.h"
#include "keel/timer.h"
#include "service/room/bodies.h"
#include "service/room/dispatcher.h"

namespace veltro::service {
namespace {

constexpr kl::Milliseconds kTickInterval = 200ms;

uint32_t ParseIp(const std::string& text) {
  if (const auto ip = klnet_strtoip(text)) return *ip;
  throw std::system_error(std::make_error_code(std::errc::invalid_argument), text);
}

// Servers that share their rooms share their thread, so the rooms need no lock.
struct Home {
  Home() {
    if (!task->Start()) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  }

  const CScopePtr<CKLTaskBase> task = KLTaskCreate("RoomServer");
  Rooms rooms;
};

// The parts of one server that live and die on its thread.
struct Site {
  Site(Home& home, uint32_t ip, const RoomServerOptions& options)
      : gateway(*home.task, ip, options),
        dispatcher(gateway, home.rooms, options),
        timer(home.task, [this](uint32_t) { dispatcher.Tick(kl::Clock::now()); }) {}

  void Start() {
    gateway.Start(
        {std::bind_front(&Dispatcher::OnRequest, &dispatcher), std::bind_front(&Dispatcher::Drop, &dispatcher)});
    timer.SetTimer(kTickInterval, 0, CKLTimer::kPeriodic);
  }

  Gateway gateway;
  Dispatcher dispatcher;
  CKLTimer timer;
};

}  // namespace

struct RoomServer::Impl {
  void Run(const CScopeCall& call) const { home->task->PushTaskAndWait(call); }

  bool WithSession(uint64_t uin, const std::function<void(Session&)>& act) const {
    bool found = false;
    Run([&] {
      Session* session = site->dispatcher.FindByUin(uin);
      found = session != nullptr;
      if (found) act(*session);
    });
    return found;
  }

  void WithRoom(uint32_t room_id, const std::function<void(Room&)>& act) const {
    Run([&] {
      act(home->rooms.by_id[room_id]);
      home->rooms.CloseIfAbandoned(room_id);
    });
  }

  uint32_t ip = 0;
  std::shared_ptr<Home> home;
  std::unique_ptr<Site> site;
};

std::vector<uint8_t> RoomKey(uint32_t room_id) { return Words({room_id}); }

RoomServer::RoomServer(const RoomServerOptions& options) : impl_(std::make_unique<Impl>()) {
  impl_->ip = ParseIp(options.ip);
  impl_->home = options.share_rooms_with ? options.share_rooms_with->impl_->home : std::make_shared<Home>();
  impl_->site = std::make_unique<Site>(*impl_->home, impl_->ip, options);
  impl_->Run([this] { impl_->site->Start(); });
}

RoomServer::~RoomServer() {
  impl_->Run([this] { impl_->site.reset(); });
}

uint32_t RoomServer::ip() const { return impl_->ip; }

uint16_t RoomServer::port() const { return impl_->site->gateway.port(); }

std::optional<Request> RoomServer::Await(uint16_t command, std::chrono::milliseconds timeout) {
  return impl_->site->gateway.journal().Await(command, timeout);
}

size_t RoomServer::Count(uint16_t command) const { return impl_->site->gateway.journal().Count(command); }

std::vector<Request> RoomServer::Requests(uint16_t command) const {
  return impl_->site->gateway.journal().Requests(command);
}

void RoomServer::Inject(uint16_t command, Fault fault, int times) {
  impl_->Run([&] { impl_->site->gateway.Inject(command, std::move(fault), times); });
}

void RoomServer::ClearFaults() {
  impl_->Run([this] { impl_->site->gateway.ClearFaults(); });
}

void RoomServer::Release() {
  impl_->Run([this] { impl_->site->gateway.Release(); });
}

void RoomServer::SetLoss(Loss loss) {
  impl_->Run([&] { impl_->site->gateway.SetLoss(loss); });
}

bool RoomServer::Push(uint64_t uin, uint16_t command, ByteSpan body) {
  return impl_->WithSession(uin, [&](Session& session) { session.Push(command, body); });
}

bool RoomServer::SendRaw(uint64_t uin, ByteSpan bytes) {
  return impl_->WithSession(uin, [&](Session& session) { impl_->site->gateway.SendRaw(session.peer(), bytes); });
}

size_t RoomServer::Unsent(uint64_t uin) const {
  size_t unsent = 0;
  impl_->WithSession(uin, [&](Session& session) { unsent = impl_->site->gateway.Unsent(session.peer()); });
  return unsent;
}

bool RoomServer::Kick(uint64_t uin, uint8_t code) {
  return impl_->WithSession(uin, [&](Session& session) {
    session.Push(cmd::kKickPush, KickOut(code));
    impl_->site->dispatcher.Drop(session.peer());
  });
}

bool RoomServer::OrderRedirect(uint64_t uin, uint32_t value) { return Push(uin, cmd::kRedirectPush, Words({value})); }

bool RoomServer::ChangePrivilege(uint64_t uin, uint32_t type, uint32_t privilege) {
  return Push(uin, cmd::kPbPrivilegePush, PrivilegeChange(type, privilege));
}

bool RoomServer::Mirror(uint64_t uin) {
  return impl_->WithSession(uin, [](Session& session) { session.gets_own_media = true; });
}

bool RoomServer::Disconnect(uint64_t uin) {
  return impl_->WithSession(uin, [&](Session& session) {
    impl_->site->gateway.Close(session.peer());
    impl_->site->dispatcher.Drop(session.peer());
  });
}

void RoomServer::ChangeKey(ByteSpan key) {
  impl_->Run([&] { impl_->site->dispatcher.ChangeKey(key); });
}

void RoomServer::AddMember(uint32_t room_id, uint64_t uin, uint8_t flags, uint8_t client_type) {
  impl_->WithRoom(room_id, [&](Room& room) { room.SetMember(uin, flags, client_type); });
}

void RoomServer::RemoveMember(uint32_t room_id, uint64_t uin) {
  impl_->WithRoom(room_id, [&](Room& room) { room.RemoveMember(uin); });
}

void RoomServer::SendMedia(uint32_t room_id, uint64_t uin, ByteSpan block) {
  const MediaSource::Upload upload{.timestamp = static_cast<uint16_t>(kl_gettickcount()), .bytes = block};
  impl_->WithRoom(room_id, [&](Room& room) { room.Relay(uin, upload); });
}

std::vector<uint64_t> RoomServer::Members(uint32_t room_id) const {
  std::vector<uint64_t> uins;
  impl_->WithRoom(room_id, [&](Room& room) {
    for (const Member& member : room.members()) uins.push_back(member.uin);
  });
  return uins;
}

bool RoomServer::Serves(uint64_t uin) const {
  return impl_->WithSession(uin, [](Session&) {});
}

}  // namespace veltro::service
