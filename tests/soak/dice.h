#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <span>
#include <string_view>

namespace veltro::test {

struct Move {
  const char* name;
  int weight;
  std::function<void()> make;
};

// The chance in a round, and a diary of what came of it that survives a crash. Main thread.
class Dice {
 public:
  Dice(uint32_t seed, const std::filesystem::path& diary) : random_(seed), diary_(diary) {}

  int Below(size_t limit) { return static_cast<int>(random_() % limit); }
  bool OneIn(int times) { return Below(times) == 0; }

  template <class Choices>
  auto Pick(const Choices& choices) {
    return *std::next(std::begin(choices), Below(std::size(choices)));
  }
  template <class Choice>
  Choice Pick(std::initializer_list<Choice> choices) {
    return choices.begin()[Below(choices.size())];
  }

  // Makes one of the moves, each as often as it weighs.
  void Play(std::span<const Move> moves) {
    int total = 0;
    for (const Move& move : moves) total += move.weight;
    auto move = moves.begin();
    for (int rest = Below(total); rest >= move->weight; ++move) rest -= move->weight;
    Note(move->name);
    move->make();
  }

  void Note(std::string_view line) { diary_ << line << std::endl; }

 private:
  std::mt19937 random_;
  std::ofstream diary_;
};

}  // namespace veltro::test
