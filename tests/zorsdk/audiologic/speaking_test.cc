#include "tests/zorsdk/audiologic/audio_fixture.h"

namespace veltro::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

struct Speaking : FrozenClock, AudioLogicTest {
  std::vector<tagUserSwitch> Switches() { return events->switches.Take(); }
};

TEST_F(Speaking, AMemberFallsSilentAfterMoreTicksThanTheCount) {
  audio->OnUserAudio(5);
  EXPECT_THAT(Switches(), IsEmpty()) << "the check is off";

  audio->SetSpeakingCheckInterval(500, 4);
  for (const uint64_t uin : {30, 10, 20, 10}) audio->OnUserAudio(uin);
  EXPECT_THAT(Switches(), ElementsAre(tagUserSwitch{.vecStarted = {30}}, tagUserSwitch{.vecStarted = {10}},
                                      tagUserSwitch{.vecStarted = {20}}));
  Elapse(2000ms, 500ms);
  audio->OnUserAudio(20);
  EXPECT_EQ(audio->GetSpeakingList(), (UinList{10, 20, 30}));

  Elapse(500ms, 500ms);
  EXPECT_THAT(Switches(), ElementsAre(tagUserSwitch{.vecStopped = {10, 30}}));
  EXPECT_FALSE(audio->IsSpeaking(10));
  Elapse(1500ms, 500ms);
  EXPECT_TRUE(audio->IsSpeaking(20));
  Elapse(500ms, 500ms);
  EXPECT_THAT(Switches(), ElementsAre(tagUserSwitch{.vecStopped = {20}}));
}

TEST_F(Speaking, EndingTheCheckSilencesEverybody) {
  const std::function<void()> endings[] = {[&] { audio->SetSpeakingCheckInterval(0, 4); },
                                           [&] { audio->SetSpeakingCheckInterval(500, 0); }, [&] { audio->Destroy(); }};
  for (const auto& end : endings) {
    audio->SetSpeakingCheckInterval(500, 4);
    audio->OnUserAudio(2);
    audio->OnUserAudio(1);
    Switches();
    end();
    EXPECT_THAT(Switches(), ElementsAre(tagUserSwitch{.vecStopped = {1, 2}}));
    EXPECT_THAT(audio->GetSpeakingList(), IsEmpty());
  }
}

TEST_F(Speaking, TheBlacklistSilencesAMemberAndMayBeReadFromTheSink) {
  audio->SetSpeakingCheckInterval(500, 4);
  audio->OnUserAudio(30);
  Switches();
  std::vector<UinList> seen;
  events->on_switch = [&] { seen.push_back(audio->GetBlacklist()); };

  audio->Blacklist_Add(30);
  audio->Blacklist_Add(10);
  audio->OnUserAudio(30);
  audio->Blacklist_Remove(30);
  events->on_switch = nullptr;
  EXPECT_THAT(Switches(), ElementsAre(tagUserSwitch{.vecStopped = {30}, .vecBlacklisted = {30}},
                                      tagUserSwitch{.vecBlacklisted = {10}}, tagUserSwitch{.vecUnblacklisted = {30}}));
  EXPECT_THAT(seen, ElementsAre(UinList{30}, UinList{10, 30}, UinList{10}));
  EXPECT_FALSE(audio->IsSpeaking(30));
  audio->OnUserAudio(30);
  EXPECT_TRUE(audio->IsSpeaking(30));
}

}  // namespace
}  // namespace veltro::test
