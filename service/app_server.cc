/*
 * Answers one binary command, carried as the body of an HTTP request, with a reply in the same
 * packed form. Serve reads the command, settles a result from the policy, and writes the echoed
 * head, the number, the result and a text. Only a result of 0 is followed by a body, which depends
 * on the command.
 */
#include "service/app_server.h"

#include <optional>

#include "keel/pack.h"
#include "service/room/room_server.h"

namespace veltro::service {
namespace {

constexpr uint16_t kApplyForRoom = 0x01;
constexpr uint16_t kRoomOperation = 0xE0;
constexpr uint32_t kUnknownCommand = 8;  // a result

constexpr uint16_t kRoomNumberOfType1 = 2;
constexpr uint16_t kRoomNumber = 3;
constexpr uint16_t kIsRedirect = 14;

// A frame with no head, whose body is an RspBody with an empty sub_rsp_0x2.
constexpr uint8_t kOperationDone[] = {'(', 0, 0, 0, 0, 0, 0, 0, 2, 0x12, 0x00, ')'};

struct Command {
  // Both spans look into the packet, which must outlive the command.
  ByteSpan echoed;  // all that comes before the number, the sequence among it
  uint16_t number = 0;
  ByteSpan body;
};

std::optional<Command> ReadCommand(ByteSpan packet) {
  Command command;
  ByteSpan extension;
  CBIPackReader reader(packet);
  reader.GetBuf(command.echoed, 10);
  reader.Getuint16(command.number);
  reader.Skip(sizeof(uint64_t));  // the sender
  reader.GetBufLenByte(extension);
  reader.Skip(sizeof(uint32_t));
  // One check covers all the reads above, so a packet cut short anywhere in its head is refused
  // whole.
  if (!reader.ok()) return std::nullopt;
  command.body = reader.rest();
  return command;
}

struct Application {
  uint32_t room_id = kDefaultRoom;
  bool redirect = false;
};

Application ReadApplication(ByteSpan body) {
  Application application;
  CBIPackReader reader(body);
  reader.Skip(sizeof(uint16_t) + sizeof(uint32_t));  // the relation type and a random number
  uint16_t count = 0;
  reader.Getuint16(count);
  uint16_t type = 0;
  // Stops at the stated count or at the first item that cannot be read, keeping what was found
  // until then. If both room number types occur, the later one counts.
  for (ByteSpan value; count > 0 && reader.GetTLV(type, value); --count) {
    if (type == kRoomNumber || type == kRoomNumberOfType1) CBIPackReader(value).Getuint32(application.room_id);
    if (type == kIsRedirect) application.redirect = !value.empty() && value[0] != 0;
  }
  return application;
}

void WriteServers(const Application& application, const AppServer::Policy& policy, CBIPack& reply) {
  // A redirect has to be asked for and also have servers configured; otherwise the usual room
  // servers are listed.
  const bool moved = application.redirect && !policy.redirect_servers.empty();
  reply.AddBufLenByte(RoomKey(application.room_id));
  reply.AddBuf(CBIBuffer(6));
  reply.AddRun<uint8_t>(moved ? policy.redirect_servers : policy.room_servers, [&](const ServerAddress& server) {
    reply.Adduint32(server.ip);
    reply.Adduint16(server.port);
    reply.Adduint8(server.tcp);
  });
  reply.Adduint32(0);
}

}  // namespace

HttpReply AppServer::Serve(const HttpRequest& request) const {
  const std::optional<Command> command = ReadCommand(AsBytes(request.body));
  if (!command) return {.status = kStatusBadRequest};
  // One copy serves the whole reply, so the result and the servers come from the same policy.
  const Policy policy = policy_.Get();
  const bool known = command->number == kApplyForRoom || command->number == kRoomOperation;
  // An unknown command is still answered in the protocol, with 8, even where the policy's result
  // is 0.
  const uint32_t result = known ? policy.result : kUnknownCommand;

  CBIPack reply;
  reply.AddBuf(command->echoed);
  // The answer's number is the command's plus one: 0xE0 is answered as 0xE1.
  reply.Adduint16(command->number + 1);
  reply.Adduint32(result);
  reply.AddStrLenWord(result == 0 ? "" : "refused");
  if (result == 0 && command->number == kApplyForRoom) WriteServers(ReadApplication(command->body), policy, reply);
  if (result == 0 && command->number == kRoomOperation) reply.AddBuf(kOperationDone);
  return {.body = std::string(AsText(reply.bytes()))};
}

}  // namespace veltro::service
