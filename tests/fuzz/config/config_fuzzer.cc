// The configuration: a downloaded document, through the cache file, to the encoder parameters.
#include <string>

#include "client/config/config_cache.h"
#include "client/config/config_document.h"
#include "client/encoder_params.h"
#include "keel/text.h"
#include "service/control_config.h"
#include "tests/fuzz/support/target.h"
#include "tests/support/files.h"

namespace veltro::fuzz {
namespace {

// Takes a document through a round trip: parsed, written to the cache, read back, and compared by
// the settings that each tree yields for one room. Input that the parser refuses ends there. The
// seeds are the service's default document, the same with an entry for that room, and its
// serialized form.
constexpr uint32_t kRoom = 7;

// Compares what the trees lead to, not the trees themselves, so a difference that changes no
// parameter or sequence passes.
bool SameEffect(const av::AVConfigValue& first, const av::AVConfigValue& second) {
  const av::EncoderParams a = av::ReadEncoderParams(first, kRoom);
  const av::EncoderParams b = av::ReadEncoderParams(second, kRoom);
  return a.audio == b.audio && a.video == b.video && a.udt == b.udt &&
         av::GetConfigSequence(first) == av::GetConfigSequence(second);
}

}  // namespace

// A damaged cache file needs no input of its own: whatever it holds goes to the same parser.
void Play(ByteSpan input) {
  const auto downloaded = av::ParseConfigDocument(AsText(input));
  if (!downloaded) return;

  // Made once and shared by all runs in the process; each writes its document under the same name
  // before reading it back.
  static const test::TempDir folder;
  const std::string directory = folder / "";
  Require(av::WriteConfigCache(directory, "app", *downloaded), "a document can be cached");
  const auto cached = av::ReadConfigCache(directory, "app");
  Require(cached && SameEffect(*downloaded, *cached), "the cache gives the next start the same settings");
}

std::vector<CBIBuffer> RecordSeeds() {
  const std::string served(service::DefaultControlConfig());
  const auto tree = av::ParseConfigDocument(served);
  Require(tree.has_value(), "the service's configuration is understood");

  std::string with_role = served;
  // The entry goes right after the first bracket and ends in a comma, as others follow it. Its
  // role becomes "7", the room that SameEffect reads for.
  with_role.insert(served.find('[') + 1, kl::Format(R"({"role": "%u", "audio": {"kbps": 1.5}, "video": {"format": 6},
      "net": {"rc_anti_dropout": 1, "rc_max_delay": 900, "rc_init_delay": true}},)",
                                                    kRoom));
  return {ToBuffer(AsBytes(served)), ToBuffer(AsBytes(with_role)),
          ToBuffer(AsBytes(av::SerializeConfigDocument(*tree)))};
}

void Mutate(CBIBuffer& input, Random&) { MutateBytes(input); }

}  // namespace veltro::fuzz
