#include "service/room/gateway.h"

#include <algorithm>
#include <utility>

namespace veltro::service {

Gateway::Gateway(CKLTaskBase& task, uint32_t ip, const RoomServerOptions& options)
    : task_(task),
      delay_(options.delay),
      record_(options.record),
      loss_(options.loss),
      random_(options.seed),
      listener_(task, ip, options.port) {}

void Gateway::Start(Events events) {
  events_ = std::move(events);
  const auto on_packet = [this](PeerId peer, ByteSpan packet) {
    std::optional<Request> request = Parse(packet);
    if (!request || Loses(peer, loss_.to_server)) return;
    request->tcp = IsTcp(peer);
    After(delay_, [this, peer, request = std::move(*request)] { Receive(peer, request); });
  };
  listener_.Start({on_packet, [this](PeerId peer) { After(delay_, [this, peer] { events_.on_close(peer); }); }});
}

void Gateway::Receive(PeerId peer, const Request& request) {
  const Fault fault = TakeFault(request.command);
  if (fault.close) {
    Close(peer);
  } else if (!fault.drop) {
    events_.on_request(peer, request, fault);
  }
  if (record_) journal_.Add(request);  // last, so that whoever awaits a request finds it carried out
}

void Gateway::Send(PeerId peer, const Head& head, ByteSpan body, const Fault& fault) {
  if (fault.close) return Close(peer);
  if (fault.drop) return;
  if (fault.body) body = *fault.body;
  if (fault.truncate) body = body.first(std::min(*fault.truncate, body.size()));

  CScopeCall send = [this, peer, packet = Frame(head, body), copies = fault.copies] {
    for (int i = 0; i < copies; ++i) SendRaw(peer, packet);
  };
  if (fault.hold) {
    held_.push_back(std::move(send));
  } else {
    After(fault.delay, std::move(send));
  }
}

void Gateway::SendRaw(PeerId peer, ByteSpan bytes) {
  if (bytes.empty() || Loses(peer, loss_.to_clients)) return;
  if (delay_ == 0ms) return listener_.Send(peer, bytes);
  Queue(delay_, [this, peer, packet = ToBuffer(bytes)] { listener_.Send(peer, packet); });
}

void Gateway::Close(PeerId peer) {
  After(delay_, [this, peer] { listener_.Close(peer); });
  Queue(delay_, [this, peer] { events_.on_close(peer); });
}

void Gateway::Inject(uint16_t command, Fault fault, int times) {
  if (times != 0) rules_.push_back({command, std::move(fault), times});
}

void Gateway::Release() {
  for (const CScopeCall& send : std::exchange(held_, {})) send();
}

Fault Gateway::TakeFault(uint16_t command) {
  const auto rule = std::ranges::find_if(
      rules_, [command](const Rule& rule) { return rule.command == command || rule.command == kAnyCommand; });
  if (rule == rules_.end()) return {};
  Fault fault = rule->fault;
  if (rule->times != kAlways && --rule->times == 0) rules_.erase(rule);
  return fault;
}

bool Gateway::Loses(PeerId peer, double share) {
  return IsLossy(peer) && std::uniform_real_distribution()(random_) < share;
}

void Gateway::After(kl::Milliseconds delay, CScopeCall call) { delay == 0ms ? call() : Queue(delay, std::move(call)); }

void Gateway::Queue(kl::Milliseconds delay, CScopeCall call) {
  task_.PushTaskAt(kl::Clock::now() + delay, [alive = std::weak_ptr(alive_), call = std::move(call)] {
    if (!alive.expired()) call();
  });
}

}  // namespace veltro::service
