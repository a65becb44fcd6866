#pragma once

#include <algorithm>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <optional>

#include "applogic/app_log.h"
#include "nox/nox_types.h"

// The messaging layer's two kinds of completion, each as one function that is given 0 or the error code.
namespace veltro {

class PlainCompletion final : public nox::NoxCallBack {
 public:
  // `desc` names the cause of an error in plain words; it is empty after a success.
  using Handler = std::function<void(int code, const std::string& desc)>;

  explicit PlainCompletion(Handler handler) : handler_(std::move(handler)) {}

  void OnSuccess() override {
    APP_LOG("NetworkProxy OnSuccess.");
    handler_(0, {});
  }
  void OnError(int code, const std::string& desc) override {
    APP_ERROR("NetworkProxy OnError. retCode = %d, desc = %s.", code, desc.c_str());
    handler_(code, desc);
  }

 private:
  const Handler handler_;
};

template <class Value>
class ValueCompletion final : public nox::NoxValueCallBack<Value> {
 public:
  // The value is empty after an error.
  using Handler = std::function<void(int code, const Value& value)>;
  // Whether an error is the first of its number. Tries of one request share a number, and a failure that lasts fails
  // each alike: the log tells the first as an error, the others as trace.
  using FirstFailure = std::function<bool(uint16_t seq)>;

  ValueCompletion(uint16_t seq, Handler handler, FirstFailure is_first_failure = {})
      : m_seq(seq), handler_(std::move(handler)), is_first_failure_(std::move(is_first_failure)) {}

  void OnSuccess(const Value& value) override { handler_(0, value); }
  void OnError(int code, const std::string& desc) override {
    VELTRO_LOG(!is_first_failure_ || is_first_failure_(m_seq) ? kLogError : kLogTrace, "App",
               "NetworkProxy OnError. m_seq = %d, retCode = %d, desc = %s.", m_seq, code, desc.c_str());
    handler_(code, {});
  }

 private:
  const uint16_t m_seq;
  const Handler handler_;
  const FirstFailure is_first_failure_;
};

// Owns the completions of requests in flight; each deletes itself when it has run. The lock guards the list, which the
// main thread adds to and the messaging layer's thread takes from, and the numbers that failed.
template <class Value>
class PendingCompletions {
 public:
  // Of the last so many numbers whose request failed, a failure again is not the first.
  static constexpr size_t kRememberedFailures = 64;

  ValueCompletion<Value>* Add(uint16_t seq, typename ValueCompletion<Value>::Handler handler) {
    std::lock_guard lock(mutex_);
    const auto slot = pending_.emplace(pending_.end());
    return &slot->emplace(
        seq,
        [this, slot, handler = std::move(handler)](int code, const Value& value) {
          const List running = Take(slot);
          handler(code, value);
        },
        [this](uint16_t failed) { return FirstFailure(failed); });
  }

  // Only once the messaging layer has stopped.
  void Clear() {
    std::lock_guard lock(mutex_);
    pending_.clear();
  }

 private:
  using List = std::list<std::optional<ValueCompletion<Value>>>;

  bool FirstFailure(uint16_t seq) {
    std::lock_guard lock(mutex_);
    if (std::find(failed_.begin(), failed_.end(), seq) != failed_.end()) return false;
    failed_.push_back(seq);
    if (failed_.size() > kRememberedFailures) failed_.pop_front();
    return true;
  }

  List Take(typename List::iterator slot) {
    List taken;
    std::lock_guard lock(mutex_);
    taken.splice(taken.end(), pending_, slot);
    return taken;
  }

  std::mutex mutex_;
  List pending_;
  std::deque<uint16_t> failed_;
};

}  // namespace veltro
