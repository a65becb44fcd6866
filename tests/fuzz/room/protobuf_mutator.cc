#include "tests/fuzz/room/protobuf_mutator.h"

#include <google/protobuf/io/coded_stream.h>

#include <optional>
#include <string>

#include "zorsdk/transport/framing.h"

namespace veltro::fuzz {
namespace {

constexpr uint32_t kMaxFieldNumber = 40;
constexpr uint32_t kVarint = 0;
constexpr uint32_t kDelimited = 2;

// The schemas have no other kinds.
struct Field {
  uint32_t tag = 0;
  uint64_t number = 0;
  std::string bytes;

  bool delimited() const { return (tag & 7) == kDelimited; }
};

std::optional<std::vector<Field>> Split(const std::string& message) {
  google::protobuf::io::CodedInputStream in(AsBytes(message).data(), static_cast<int>(message.size()));
  std::vector<Field> fields;
  while (!in.ExpectAtEnd()) {
    Field& field = fields.emplace_back(Field{in.ReadTag()});
    if (field.tag == 0 || !in.ReadVarint64(&field.number)) return std::nullopt;
    if (field.delimited() && !in.ReadString(&field.bytes, static_cast<int>(field.number))) return std::nullopt;
  }
  return fields;
}

std::string Join(const std::vector<Field>& fields) {
  std::string message;
  const auto add = [&message](uint64_t number) {
    for (; number >= 0x80; number >>= 7) message += static_cast<char>(number | 0x80);
    message += static_cast<char>(number);
  };
  for (const Field& field : fields) {
    add(field.tag);
    add(field.delimited() ? field.bytes.size() : field.number);
    message += field.bytes;
  }
  return message;
}

// A small number, one beside a power of two, or any of some length.
uint64_t AnyNumber(Random& random) {
  const uint64_t power = uint64_t{1} << random() % 33;
  const uint64_t choices[] = {random() % 8, power + random() % 3 - 1, random() % power};
  return choices[random() % std::size(choices)];
}

std::string MutateMessage(const std::string& message, Random& random) {
  std::optional<std::vector<Field>> fields = Split(message);
  if (!fields) {
    CBIBuffer text = ToBuffer(AsBytes(message));
    MutateBytes(text);
    return std::string(AsText(text));
  }

  if (fields->empty() || random() % 8 == 0) {
    const uint32_t kind = random() % 4 == 0 ? kDelimited : kVarint;
    fields->push_back({static_cast<uint32_t>(random() % kMaxFieldNumber + 1) << 3 | kind, AnyNumber(random)});
  } else if (const auto field = fields->begin() + random() % fields->size(); random() % 16 == 0) {
    random() % 2 ? void(fields->erase(field)) : fields->push_back(Field(*field));
  } else if (field->delimited()) {
    field->bytes = MutateMessage(field->bytes, random);
  } else {
    field->number = AnyNumber(random);
  }
  return Join(*fields);
}

}  // namespace

bool MutateProtobufPacket(CBIBuffer& packet, Random& random) {
  if (packet.empty() || packet[0] != kProtobufHeadMarker || CheckPacketLength(packet) != packet.size()) return false;
  uint32_t head_length = 0;
  CBIPackReader(ByteSpan(packet).subspan(1)).Getuint32(head_length);
  const std::string_view both = AsText(packet).substr(kFrameHeaderSize, packet.size() - kFrameHeaderSize - 1);
  std::string head(both.substr(0, head_length));
  std::string body(both.substr(head_length));
  std::string& chosen = random() % 8 == 0 ? head : body;
  chosen = MutateMessage(chosen, random);

  CBIPack out;
  out.Adduint8(kProtobufHeadMarker);
  out.Adduint32(static_cast<uint32_t>(head.size()));
  out.Adduint32(static_cast<uint32_t>(body.size()));
  out.AddBuf(AsBytes(head + body));
  out.Adduint8(kProtobufTailMarker);
  packet = out.GetBufferOut();
  return true;
}

}  // namespace veltro::fuzz
