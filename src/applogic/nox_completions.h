#pragma once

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

  ValueCompletion(uint16_t seq, Handler handler) : m_seq(seq), handler_(std::move(handler)) {}

  void OnSuccess(const Value& value) override { handler_(0, value); }
  void OnError(int code, const std::string& desc) override {
    APP_ERROR("NetworkProxy OnError. m_seq = %d, retCode = %d, desc = %s.", m_seq, code, desc.c_str());
    handler_(code, {});
  }

 private:
  const uint16_t m_seq;
  const Handler handler_;
};

// Owns the completions of requests in flight; each deletes itself when it has run. The lock guards the list, which the
// main thread adds to and the messaging layer's thread takes from.
template <class Value>
class PendingCompletions {
 public:
  ValueCompletion<Value>* Add(uint16_t seq, typename ValueCompletion<Value>::Handler handler) {
    std::lock_guard lock(mutex_);
    const auto slot = pending_.emplace(pending_.end());
    return &slot->emplace(seq, [this, slot, handler = std::move(handler)](int code, const Value& value) {
      const List running = Take(slot);
      handler(code, value);
    });
  }

  // Only once the messaging layer has stopped.
  void Clear() {
    std::lock_guard lock(mutex_);
    pending_.clear();
  }

 private:
  using List = std::list<std::optional<ValueCompletion<Value>>>;

  List Take(typename List::iterator slot) {
    List taken;
    std::lock_guard lock(mutex_);
    taken.splice(taken.end(), pending_, slot);
    return taken;
  }

  std::mutex mutex_;
  List pending_;
};

}  // namespace veltro
