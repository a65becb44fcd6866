/*
 * Runs a chatting_host as a child process in a folder of its own and turns the lines that it
 * prints back into moments. The arguments of the process's constructor write the voice file, so
 * the sound is on disk before the child starts. ReadRecord parses the output from its beginning at
 * each call, and Leave asks for the end with SIGINT.
 */
#include "tests/soak/chatter.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <sstream>

#include "tests/support/media.h"

namespace veltro::test {
namespace {

std::vector<std::string> Command(const std::string& url, const TempDir& folder, const std::string& name,
                                 const std::vector<std::string>& viewed) {
  std::vector<std::string> command{CHATTING_HOST, url, folder / "", name};
  command.insert(command.end(), viewed.begin(), viewed.end());
  return command;
}

std::vector<std::string> Devices(const TempDir& folder, int number) {
  constexpr kl::Milliseconds kSpoken = 1200ms;
  // The 800 ms of silence are longer than the 250 ms of quiet that chatting_host takes for a
  // pause, so each sentence counts as one beginning.
  Sound sentence = Tone(0, Chatter::kSentence - kSpoken, 0);
  sentence.Append(Tone(400 + 310 * number, kSpoken, 16000).samples);
  WriteWav(folder / "voice.wav", sentence);
  return {"VELTRO_MICROPHONES=wav:" + (folder / "voice.wav").string(), "VELTRO_SPEAKERS=null",
          "VELTRO_CAMERAS=pattern"};
}

}  // namespace

Chatter::Chatter(const std::string& url, int number, const std::vector<std::string>& viewed)
    : name(Name(number)), viewed(viewed), process_(Command(url, folder_, name, viewed), Devices(folder_, number)) {}

Chatter::Record Chatter::ReadRecord() const {
  Record record;
  std::istringstream lines(process_.out());
  std::string verb, who;
  for (long moment = 0; lines >> verb >> who >> moment;) {
    (verb == "said" ? record.said : verb == "heard" ? record.heard[who] : record.saw[who]).emplace_back(moment);
  }
  return record;
}

double Chatter::ResidentMebibytes() const {
  double all_pages = 0, resident_pages = 0;
  // The first two fields of statm are all pages and the resident ones; 25600 resident pages of
  // 4096 bytes make 100 MiB.
  std::istringstream(ReadFile("/proc/" + std::to_string(process_.pid()) + "/statm")) >> all_pages >> resident_pages;
  return resident_pages * getpagesize() / (1 << 20);
}

void Chatter::Leave() {
  process_.Signal(SIGINT);
  EXPECT_EQ(process_.Wait(), 0) << name << ": " << process_.err();
}

}  // namespace veltro::test
