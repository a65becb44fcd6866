#pragma once

#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>

#include "base/log.h"

// One line as `repeats` tells of `key`: the first time as it is, and then with " (N times)" after it. `format` is a
// literal. Where the line is not told, its arguments are not evaluated.
#define VELTRO_LOG_REPEATED(repeats, key, level, module, format, ...)                          \
  do {                                                                                         \
    if (const uint64_t veltro_times = (repeats).Count(key)) {                                  \
      VELTRO_LOG(level, module, format "%s",                                                   \
                 __VA_ARGS__ __VA_OPT__(, )::veltro::LogRepeats::Times(veltro_times).c_str()); \
    }                                                                                          \
  } while (false)

// As VELTRO_LOG_REPEATED, for a line that tells what a peer sent: it is keyed by its format and its arguments, so that
// each other set of values is told in its turn and its repeats are counted on their own. The arguments are evaluated
// once for the key, and again where the line is told.
#define VELTRO_LOG_EACH_VALUE(repeats, level, module, format, ...)                                            \
  VELTRO_LOG_REPEATED(repeats, ::veltro::LogRepeats::KeyOf(format __VA_OPT__(, ) __VA_ARGS__), level, module, \
                      format __VA_OPT__(, ) __VA_ARGS__)

// As VELTRO_LOG_EACH_VALUE, for a line of the engine's: told as `repeats` tells of each set of its values.
#define ZOR_LOG_EACH(repeats, ...) VELTRO_LOG_EACH_VALUE(repeats, ::veltro::kLogTrace, "ZORSDK", __VA_ARGS__)

// As VELTRO_LOG_REPEATED, for a line that tells what is in force, such as the settings that a server pushes: keyed by
// its place, it is told whenever its values differ from the last ones told there, so that a state that comes back is
// told again, and only a repeat of the same values is counted. The arguments are evaluated once for the key, and again
// where the line is told.
#define VELTRO_LOG_STATE(repeats, level, module, format, ...)                                       \
  do {                                                                                              \
    if (const uint64_t veltro_times =                                                               \
            (repeats).CountState(::veltro::LogRepeats::KeyOf(__FILE__, __LINE__),                   \
                                 ::veltro::LogRepeats::KeyOf(format __VA_OPT__(, ) __VA_ARGS__))) { \
      VELTRO_LOG(level, module, format "%s",                                                        \
                 __VA_ARGS__ __VA_OPT__(, )::veltro::LogRepeats::Times(veltro_times).c_str());      \
    }                                                                                               \
  } while (false)

namespace veltro {

// What a peer can make the library say again and again, such as a member that the service cannot name each time it
// comes back, or a push that a server repeats: the first time for each key is told, and after it only the 10th, the
// 100th, the 1000th and so on, with their count, so that no rate of repeats can push a call's first lines out of its
// log. Keys beyond the bound, kMaxKeys unless given, share one count, the last key's. Any thread; one lock guards the
// counts, and nothing is called under it.
class LogRepeats {
 public:
  static constexpr size_t kMaxKeys = 4096;
  static constexpr uint64_t kOverflowKey = UINT64_MAX;

  LogRepeats() = default;
  // For keys of which there may be more, such as a line on each member of the largest rooms.
  explicit LogRepeats(size_t max_keys) : max_keys_(max_keys) {}

  // How many times `key` has now come, where this time is to be told; 0 where it is not. A key that finds no memory
  // for its count is neither counted nor told, so that a destructor may count its line.
  uint64_t Count(uint64_t key) noexcept {
    std::lock_guard lock(mutex_);
    auto found = counts_.find(key);
    if (found == counts_.end()) {
      if (counts_.size() >= max_keys_ - 1) key = kOverflowKey;
      try {
        found = counts_.try_emplace(key, 0).first;
      } catch (const std::bad_alloc&) {
        return 0;
      }
    }
    const uint64_t count = ++found->second;
    return IsTold(count) ? count : 0;
  }

  // How many times in a row the line at `place` has now come with `value`, where this time is to be told; 0 where it is
  // not. A value that differs from the last one at its place is told, and starts its count anew. Places are the code's
  // own, so their number is bounded by it. A place that finds no memory is not told, as in Count.
  uint64_t CountState(uint64_t place, uint64_t value) noexcept {
    std::lock_guard lock(mutex_);
    std::unordered_map<uint64_t, State>::iterator found;
    bool is_new = false;
    try {
      std::tie(found, is_new) = states_.try_emplace(place);
    } catch (const std::bad_alloc&) {
      return 0;
    }
    State& state = found->second;
    if (is_new || state.value != value) {
      state = {.value = value, .count = 1};
      return 1;
    }
    return IsTold(++state.count) ? state.count : 0;
  }

  // Forgets every count, so that each key is told again the next time.
  void Clear() {
    std::lock_guard lock(mutex_);
    counts_.clear();
    states_.clear();
  }

  // A key of `values`, where a C string counts by its text.
  template <class... Values>
  static uint64_t KeyOf(const Values&... values) {
    uint64_t key = 0xCBF29CE484222325;
    ((key = (key ^ HashOf(values)) * 0x100000001B3), ...);
    return key;
  }

  // A key of `first` and of each of `values`, in their order.
  template <class First, class Range>
  static uint64_t KeyOfEach(const First& first, const Range& values) {
    uint64_t key = KeyOf(first);
    for (const auto& value : values) key = (key ^ HashOf(value)) * 0x100000001B3;
    return key;
  }

  // The words after a line that is told again: empty for the first time, else " (N times)". They take no memory.
  class TimesText {
   public:
    explicit TimesText(uint64_t count) {
      if (count > 1) std::snprintf(text_, sizeof text_, " (%" PRIu64 " times)", count);
    }
    const char* c_str() const { return text_; }
    bool operator==(std::string_view other) const { return other == text_; }

   private:
    char text_[sizeof " (18446744073709551615 times)"] = "";
  };
  static TimesText Times(uint64_t count) { return TimesText(count); }

 private:
  template <class Value>
  static uint64_t HashOf(const Value& value) {
    if constexpr (std::is_convertible_v<const Value&, std::string_view>) {
      return std::hash<std::string_view>()(value);
    } else {
      return std::hash<Value>()(value);
    }
  }

  static constexpr bool IsTold(uint64_t count) {
    while (count % 10 == 0) count /= 10;
    return count == 1;
  }

  struct State {
    uint64_t value = 0;  // the last one told
    uint64_t count = 0;  // of it, in a row
  };

  const size_t max_keys_ = kMaxKeys;
  std::mutex mutex_;
  std::unordered_map<uint64_t, uint64_t> counts_;
  std::unordered_map<uint64_t, State> states_;  // by place
};

}  // namespace veltro
