// Calls between processes, in real time. The short forms only wait for sound and pictures; the long ones also measure.
#include <gmock/gmock.h>

#include <algorithm>
#include <deque>
#include <iostream>
#include <thread>

#include "service/control_config.h"
#include "service/service.h"
#include "tests/soak/chatter.h"
#include "tests/soak/settings.h"
#include "tests/support/wait.h"

namespace veltro::test {
namespace {

kl::Milliseconds Now() {
  return std::chrono::duration_cast<kl::Milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

// From `begin` to `end`, both included as if they were moments.
kl::Milliseconds LongestGap(const Moments& moments, kl::Milliseconds begin, kl::Milliseconds end) {
  kl::Milliseconds longest{0};
  for (const kl::Milliseconds moment : moments) {
    if (moment > begin && moment < end) longest = std::max(longest, moment - std::exchange(begin, moment));
  }
  return std::max(longest, end - begin);
}

class LongCall : public testing::Test {
 protected:
  // Each views those that follow it.
  void Gather(const service::RoomServerOptions& line, int hosts, int views) {
    service_.emplace(service::ServiceOptions{.tcp = false, .room = line});
    if (!IsLongForm()) service_->http().Answer(service::path::kConfig, {.body = ThriftyConfig()});
    for (int number = 0; number < hosts; ++number) {
      std::vector<std::string> viewed;
      for (int i = 1; i <= views; ++i) viewed.push_back(Chatter::Name((number + i) % hosts));
      hosts_.emplace_back(service_->url(), number, viewed);
    }
  }

  void TearDown() override {
    for (Chatter& host : hosts_) host.Leave();
  }

  // Waits until each host has anew heard all the others, and seen those whom it views.
  [[nodiscard]] bool GoesOn() const {
    const kl::Milliseconds since = Now();
    const auto count_recent = [&](const std::map<std::string, Moments>& all) -> size_t {
      return std::ranges::count_if(all, [&](const auto& entry) { return entry.second.back() > since; });
    };
    const auto is_served = [&](const Chatter& host) {
      const Chatter::Record record = host.ReadRecord();
      return count_recent(record.heard) == hosts_.size() - 1 && count_recent(record.saw) == host.viewed.size();
    };
    while (!std::ranges::all_of(hosts_, is_served)) {
      if (Now() > since + 2 * kPatience) return false;
      std::this_thread::sleep_for(200ms);
    }
    return true;
  }

  // The median of the times from a sentence's beginning to its being played, over all speakers and listeners.
  kl::Milliseconds AudioDelay(kl::Milliseconds begin, kl::Milliseconds end) const {
    std::map<std::string, Chatter::Record> records;
    for (const Chatter& host : hosts_) records[host.name] = host.ReadRecord();
    std::vector<kl::Milliseconds> delays;
    for (const auto& [listener, record] : records) {
      for (const auto& [speaker, heard] : record.heard) {
        const Moments& said = records.at(speaker).said;
        for (const kl::Milliseconds moment : heard) {
          const auto next = std::ranges::upper_bound(said, moment);
          if (moment >= begin && moment < end && next != said.begin()) delays.push_back(moment - next[-1]);
        }
      }
    }
    std::ranges::sort(delays);
    return delays.at(delays.size() / 2);
  }

  // Prints how the listeners and viewers fared, and expects that none of them went without for long.
  void ExpectNoLongGaps(kl::Milliseconds begin, kl::Milliseconds longest_freeze) const {
    const kl::Milliseconds end = Now();
    kl::Milliseconds silence{0}, freeze{0};
    size_t pictures = 0, views = 0;
    for (const Chatter& host : hosts_) {
      const Chatter::Record record = host.ReadRecord();
      for (const auto& [speaker, heard] : record.heard) silence = std::max(silence, LongestGap(heard, begin, end));
      for (const auto& [sender, saw] : record.saw) {
        freeze = std::max(freeze, LongestGap(saw, begin, end));
        pictures += saw.end() - std::ranges::lower_bound(saw, begin);
        ++views;
      }
    }
    std::cout << "at most " << silence.count() << " ms between two sentences and " << freeze.count()
              << " ms between two pictures; " << 1000.0 * pictures / views / (end - begin).count()
              << " pictures a second" << std::endl;
    EXPECT_LT(silence, 2 * Chatter::kSentence - 100ms) << "a sentence was lost";
    EXPECT_LT(freeze, longest_freeze);
  }

  bool IsLongForm() const { return length_ > 0s; }

  const kl::Milliseconds length_ = 1s * Setting("VELTRO_SOAK_SECONDS", 0);
  std::optional<service::Service> service_;
  std::deque<Chatter> hosts_;

 private:
  // Small pictures, which an unoptimised build on a busy machine can keep up with.
  static std::string ThriftyConfig() {
    constexpr std::pair<std::string_view, std::string_view> kChanges[] = {
        {R"("format": 3)", R"("format": 1)"},
        {R"("minkbps": 600, "maxkbps": 600)", R"("minkbps": 100, "maxkbps": 100)"},
    };
    std::string config(service::DefaultControlConfig());
    for (const auto& [from, to] : kChanges) config.replace(config.find(from), from.size(), to);
    return config;
  }
};

TEST_F(LongCall, WithoutTheDatagramLayerSoundGoesOnThroughLossAndVideoRecovers) {
  Gather({.loss = 0.05, .delay = 50ms, .record = false}, 2, 1);
  ASSERT_TRUE(GoesOn());
  const kl::Milliseconds begin = Now();

  // Whatever the seed, this breaks the chain of pictures.
  service_->room().Inject(service::cmd::kMediaUp, {.drop = true}, 30);
  ASSERT_TRUE(GoesOn());
  ASSERT_TRUE(GoesOn());
  if (!IsLongForm()) return;

  std::this_thread::sleep_for(length_ / 5);
  ExpectNoLongGaps(begin, 60s);
}

TEST_F(LongCall, ACrowdedRoomNeitherGrowsNorLags) {
  Gather({.record = false}, IsLongForm() ? 8 : 3, IsLongForm() ? 3 : 2);
  ASSERT_TRUE(GoesOn());
  if (!IsLongForm()) return;

  const kl::Milliseconds fifth = length_ / 5;
  const kl::Milliseconds begin = Now();
  std::this_thread::sleep_for(fifth);
  std::vector<double> resident;
  for (const Chatter& host : hosts_) resident.push_back(host.ResidentMebibytes());
  std::this_thread::sleep_for(length_ - fifth);

  for (size_t i = 0; i < hosts_.size(); ++i) {
    const double now = hosts_[i].ResidentMebibytes();
    std::cout << hosts_[i].name << ": " << resident[i] << " MiB resident, then " << now << std::endl;
    EXPECT_LT(now, 1.05 * resident[i]);
  }
  std::vector<kl::Milliseconds> delays;
  for (int i = 0; i < 5; ++i) {
    delays.push_back(AudioDelay(begin + i * fifth, begin + (i + 1) * fifth));
    std::cout << "audio delay in fifth " << i + 1 << ": " << delays.back().count() << " ms" << std::endl;
  }
  EXPECT_LE(delays.back(), delays.front() + 20ms) << "more than one frame of sound";
  ExpectNoLongGaps(begin, 5s);
}

}  // namespace
}  // namespace veltro::test
