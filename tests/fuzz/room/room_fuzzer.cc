// The room connection: from the socket through framing, replies, pushes, merges and the datagram layer, to the member
// list, the redirect and the encoders' settings.
#include "tests/fuzz/room/member.h"
#include "tests/fuzz/room/protobuf_mutator.h"

namespace veltro::fuzz {

void Play(ByteSpan input) {
  const Script script = ReadScript(input);
  if (script.empty()) return;
  Member member(script.front().argument);
  for (const Step& step : std::span(script).subspan(1)) member.Take(step);
}

void Mutate(CBIBuffer& input, Random& random) {
  MutateScript(input, random, [](CBIBuffer& packet, Random& random) {
    if (random() % 8 == 0 || !MutateProtobufPacket(packet, random)) MutateBytes(packet);
  });
}

}  // namespace veltro::fuzz
