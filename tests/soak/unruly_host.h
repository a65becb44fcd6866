#pragma once

#include <veltro/av/av.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/soak/dice.h"

namespace veltro::test {

struct DeviceType;

// How often each kind of callback came.
using Tally = std::map<std::string, int>;

// A host that does whatever the headers allow, at any moment and also from inside callbacks. It keeps book of what it
// is owed, and fails the test at each callback that it should not have got. Main thread.
class UnrulyHost {
 public:
  UnrulyHost(Dice& dice, Tally& tally, std::filesystem::path music);
  ~UnrulyHost();

  // The next thing that a sensible host would do.
  void Proceed();
  // Any call, whatever the state.
  void Act() { dice_.Play(moves_); }

  void Exit();
  void Stop();
  void Destroy();

  bool has_context() const { return context_ != nullptr; }
  bool IsInRoom() const;
  // A start, an entry or an exit was accepted, and has not completed.
  bool IsOwed() const;
  // The same of a view request; it is forgiven when the room ends.
  bool AwaitsView() const;

  // Runs inside each callback on the main thread.
  std::function<void()> on_callback;

 private:
  class Stay;

  // One call with a completion. It is the callback's custom data.
  struct Operation {
    enum State { kPending, kRefused, kCompleted, kAbandoned };
    UnrulyHost& host;
    std::string name;
    Stay* stay = nullptr;  // of a view request
    State state = kPending;
  };

  void Create();
  void Start();
  void Enter();
  void SelectAny();
  void SelectAll();
  void Select(const DeviceType& type, bool select);
  void View();
  void Query();
  void Adjust();

  av::AVRoomMulti* room() const;
  av::AVEndpoint* AnyEndpoint();
  // `call` is given the operation, and returns the library's answer.
  void Begin(const std::string& name, Stay* stay, const std::function<int(Operation*)>& call);
  static void Complete(int result, void* operation);
  void Called(const std::string& what);

  Dice& dice_;
  Tally& tally_;
  const std::filesystem::path music_;
  const std::vector<Move> moves_;

  av::AVContextInternal* context_ = nullptr;
  Stay* stay_ = nullptr;  // the latest that was accepted
  // These outlast their contexts, so that a late callback is a clear failure.
  std::deque<Operation> operations_;
  std::vector<std::unique_ptr<Stay>> stays_;
};

}  // namespace veltro::test
