/*
 * Decides who sent a request, carries it out and answers it. OnRequest matches the peer to its
 * stay, which owns the session, and passes the request to Enter, ServeMember or ServeStranger.
 * Rooms hold the members while `stays_` holds the sessions behind them, so both must change
 * together: Enter joins the room and then stores the stay, and Drop removes the stay and then
 * leaves the room. Tick has to be called regularly, since it repeats what went unanswered and
 * removes silent members.
 */
#include "service/room/dispatcher.h"

#include <algorithm>

#include "service/room/bodies.h"

namespace veltro::service {
namespace {

// The states a member asks for, and the outcomes that grant them.
constexpr uint8_t kStopVideo = 1;
constexpr uint8_t kStartVideo = 3;
constexpr uint32_t kVideoStarted = 2;
constexpr uint32_t kVideoStopped = 3;

bool IsEntry(uint16_t command) {
  return command == cmd::kEnter || command == cmd::kAccept || command == cmd::kPbEnter || command == cmd::kPbAccept;
}

// In protobuf framing the sequence tells: from kFirstPushSequence on, the message answers a push
// instead of asking for something.
bool IsAnswer(const Request& request) {
  return request.framing == Framing::kPush ||
         (request.framing == Framing::kProtobuf && request.sequence >= kFirstPushSequence);
}

bool ExpectsReply(const Request& request) {
  if (IsAnswer(request)) return false;
  return request.framing == Framing::kCommand || request.framing == Framing::kProtobuf ||
         request.command == cmd::kSpeedTest;
}

uint32_t NamedRoom(const Request& entry) {
  if (entry.room_id != 0) return entry.room_id;
  // A key counts as a room number only when it is exactly four bytes long; the size is checked
  // before the bytes are loaded.
  const uint32_t keyed = entry.key.size() == sizeof(uint32_t) ? LoadInteger<uint32_t>(entry.key.data()) : 0;
  return keyed != 0 ? keyed : kDefaultRoom;
}

}  // namespace

Dispatcher::Dispatcher(Gateway& gateway, Rooms& rooms, const RoomServerOptions& options)
    : gateway_(gateway),
      rooms_(rooms),
      silence_limit_(options.silence_limit),
      datagram_layer_(options.datagram_layer) {}

Dispatcher::~Dispatcher() {
  gateway_.ClearFaults();
  gateway_.Inject(kAnyCommand, {.drop = true}, kAlways);  // only the members on other servers see the rest go
  while (!stays_.empty()) Drop(stays_.begin()->first);
}

void Dispatcher::OnRequest(PeerId peer, const Request& request, const Fault& reply_fault) {
  const Exchange exchange{peer, request, reply_fault};
  Session* session = FindSender(exchange);
  // Noted before any refusal, so a member whose requests are all refused does not count as silent.
  if (session) session->last_heard = kl::Clock::now();

  // A refusal comes before the command takes effect: a refused entry joins no room, and a refused
  // quit drops no stay.
  if (reply_fault.refuse != 0 && ExpectsReply(request)) return Refuse(exchange, reply_fault.refuse);
  if (IsEntry(request.command)) return Enter(exchange);
  if (request.command == cmd::kQuit) {
    // A peer without a stay gets the same reply, and Drop then does nothing, so a quit may be
    // repeated.
    Reply(exchange, Words({0}));
    return Drop(peer);
  }
  if (!session) return ServeStranger(exchange);

  ServeMember(exchange, *session);
  // This is the first message after the entry. `session` is still used here, so nothing that
  // ServeMember does may drop the stay.
  if (!session->greeted()) {
    session->Greet();
    RoomOf(*session).AnnounceVideoState(*session);
  }
}

Session* Dispatcher::FindSender(const Exchange& exchange) {
  const auto stay = stays_.find(exchange.peer);
  if (stay == stays_.end()) return nullptr;
  Session& session = *stay->second.session;
  const bool narrow = exchange.request.framing == Framing::kDatagram;
  // Datagrams are matched on the low 32 bits of the id alone, so 10000000001 is compared as
  // 1410065409.
  const uint64_t uin = narrow ? static_cast<uint32_t>(session.uin()) : session.uin();
  return uin == exchange.request.uin && RoomOf(session).Find(session.uin()) ? &session : nullptr;
}

void Dispatcher::Enter(const Exchange& exchange) {
  const Request& entry = exchange.request;
  const uint32_t room_id = NamedRoom(entry);
  const Session* known = FindSender(exchange);
  // A client that repeats its entry, as when the reply was lost, gets the reply again and no
  // second session. Once it has sent anything else, the same request is a fresh entry.
  const bool repeated = known && !known->greeted() && known->room_id() == room_id;
  if (!repeated) {
    // Asked before operator[] below, which creates a missing room. The stay keeps the answer, so a
    // repeated entry is told the same.
    const bool room_existed = rooms_.by_id.contains(room_id);
    Room& room = rooms_.by_id[room_id];
    // A member already in a full room may enter again, since its new session replaces the old one.
    if (room.members().size() >= Room::kMaxMembers && !room.Find(entry.uin)) return Refuse(exchange, kRoomFull);

    // A member has one session on each server. The new one joins first, so that the others do not see the member go.
    auto session =
        std::make_unique<Session>(gateway_, exchange.peer, ++rooms_.last_session_id, room_id, entry, datagram_layer_);
    room.Join(*session);
    Drop(exchange.peer);
    // The new session is not in `stays_` yet, so this finds only one that the same member has
    // through another peer.
    if (const Session* former = FindByUin(entry.uin)) Drop(former->peer());
    stays_[exchange.peer] = {std::move(session), room_existed};
  }
  const Stay& stay = stays_[exchange.peer];
  Reply(exchange, EntryReply(entry.command, room_id, stay.room_existed, RoomOf(*stay.session).members()));
}

void Dispatcher::ServeMember(const Exchange& exchange, Session& session) {
  const Request& request = exchange.request;
  // Answers go to the session before the switch, which would take their command for a request.
  if (IsAnswer(request)) return session.OnAnswer(request);
  Room& room = RoomOf(session);
  switch (request.command) {
    case cmd::kMediaUp:
      session.OnMedia(request);
      return room.Relay(session.uin(), {session.id(), std::nullopt, request.timestamp, request.body});
    case cmd::kDataUp:
    case cmd::kDataUp + cmd::kWide:
      session.OnMedia(request);
      return room.Relay(session.uin(), {session.id(), request.packet_sequence, request.timestamp, request.body});
    case cmd::kResendRequest:
    case cmd::kResendRequest + cmd::kWide:
      return room.Resend(session, request);
    case cmd::kFetchMembers:
      return Reply(exchange, MemberList(room.list_sequence(), room.members()));
    case cmd::kHello:
    case cmd::kPbHello:
      return Reply(exchange, HelloReply(request.command, session.TakeUplinkLoss(), new_key_));
    case cmd::kChangeState:
      return ChangeState(exchange, session);
    case cmd::kRequestViews:
      return session.views.Update(request.body) ? Reply(exchange, Words({0})) : Refuse(exchange, kBadRequest);
    case cmd::kGetMicData:
    case cmd::kChangeMicData:
      return Reply(exchange, MicDataReply(request, room.mic_data));
    default:
      return Reply(exchange, Acknowledgement(request));
  }
}

// The line may be measured before any room is entered.
void Dispatcher::ServeStranger(const Exchange& exchange) {
  if (exchange.request.command == cmd::kSpeedTest) {
    Reply(exchange, Acknowledgement(exchange.request));
  } else if (ExpectsReply(exchange.request)) {
    // Messages that expect no reply, such as late answers to pushes, are dropped without a word.
    Refuse(exchange, kNotInRoom);
  }
}

void Dispatcher::ChangeState(const Exchange& exchange, Session& session) {
  if (exchange.request.body.empty()) return Refuse(exchange, kBadRequest);
  Room& room = RoomOf(session);
  // FindSender has already found this member in the room, so the pointer is not null.
  const Member& member = *room.Find(session.uin());
  const uint8_t wish = exchange.request.body.front();
  // An unknown wish keeps the present flags, and the reply reports them: asking for 7 with video
  // on gives kVideoStarted.
  const uint8_t flags = wish == kStartVideo ? kVideoOn : wish == kStopVideo ? kVideoOff : member.flags;
  Reply(exchange, Words({flags == kVideoOn ? kVideoStarted : kVideoStopped, 0}));

  // A redirected member repeats its state, and completes its move only on the video state that follows.
  if (!room.SetMember(member.uin, flags, member.client_type)) room.AnnounceVideoState(session);
}

void Dispatcher::Drop(PeerId peer) {
  // Extracted first, so that no lookup finds the leaving session, while the node keeps it alive
  // until the function returns.
  const auto stay = stays_.extract(peer);
  if (!stay) return;
  const Session& session = *stay.mapped().session;
  RoomOf(session).Leave(session);
  rooms_.CloseIfAbandoned(session.room_id());
}

void Dispatcher::Tick(kl::TimePoint now) {
  for (auto next = stays_.begin(); next != stays_.end();) {
    // The iterator moves on first, because Drop may take the current entry out of `stays_`.
    Session& session = *next++->second.session;
    session.RepeatUnanswered(now);
    // A limit of 0 turns this off. Drop destroys the session, so nothing may use it afterwards.
    if (silence_limit_ > 0ms && now - session.last_heard > silence_limit_) {
      gateway_.Close(session.peer());
      Drop(session.peer());
    }
  }
}

Session* Dispatcher::FindByUin(uint64_t uin) {
  // Enter keeps at most one stay for each member, so the first match is the only one.
  const auto stay = std::ranges::find(stays_, uin, [](const auto& entry) { return entry.second.session->uin(); });
  return stay == stays_.end() ? nullptr : stay->second.session.get();
}

void Dispatcher::Reply(const Exchange& exchange, ByteSpan body, int32_t result) {
  const Request& request = exchange.request;
  // A reply's command is its request's plus one; the sequence and ids are echoed so that the
  // client can match the two.
  const auto command = static_cast<uint16_t>(request.command + 1);
  const Head head{request.framing, command, request.sequence, request.uin, request.room_id, request.room_value, result};
  gateway_.Send(exchange.peer, head, body, exchange.fault);
}

void Dispatcher::Refuse(const Exchange& exchange, int32_t result) {
  Reply(exchange, RefusalBody(exchange.request.command), result);
}

}  // namespace veltro::service
