#include "tests/fuzz/support/script.h"

#include <algorithm>
#include <string_view>

namespace veltro::fuzz {
namespace {

constexpr std::string_view kMarker = "\n-~-";
constexpr size_t kMaxSteps = 256;

}  // namespace

Script ReadScript(ByteSpan input) {
  Script script;
  while (!input.empty() && script.size() < kMaxSteps) {
    const ByteSpan step = input.first(std::min(AsText(input).find(kMarker), input.size()));
    if (step.size() >= 2) script.push_back({step[0], step[1], ToBuffer(step.subspan(2))});
    input = input.subspan(std::min(step.size() + kMarker.size(), input.size()));
  }
  return script;
}

CBIBuffer WriteScript(const Script& script) {
  CBIPack out;
  for (const Step& step : script) {
    out.Adduint8(step.action);
    out.Adduint8(step.argument);
    out.AddBuf(step.bytes);
    out.AddBuf(AsBytes(kMarker));
  }
  return out.GetBufferOut();
}

void MutateScript(CBIBuffer& input, Random& random, void (*mutate_bytes)(CBIBuffer&, Random&)) {
  Script script = ReadScript(input);
  if (script.empty()) script.emplace_back();
  const auto any_step = [&] { return script.begin() + random() % script.size(); };
  const auto any_byte = [&] { return static_cast<uint8_t>(random()); };

  auto step = any_step();
  switch (random() % 16) {
    case 0:
      script.erase(step);
      break;
    case 1:
      script.insert(any_step(), Step(*step));
      break;
    case 2:
      std::iter_swap(step, any_step());
      break;
    case 3:
      script.insert(step + 1, {any_byte(), any_byte()});
      break;
    case 4:
      step->argument = any_byte();
      break;
    case 5:
      step->action = any_byte();
      break;
    default:
      // The next step that has bytes, if there is one.
      while (step->bytes.empty() && step + 1 != script.end()) ++step;
      mutate_bytes ? mutate_bytes(step->bytes, random) : MutateBytes(step->bytes);
  }
  input = WriteScript(script);
}

}  // namespace veltro::fuzz
