#pragma once

#include <dirent.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// The library's log as this run of the program has written it. Other processes may write to the same file meanwhile;
// a line names its thread by the kernel's id, which tells theirs from this process's. One thread uses it.
class RunLog {
 public:
  // Before the library writes anything: what the files hold now is another run's.
  explicit RunLog(const std::filesystem::path& data_folder);

  // The file that this run's lines go to: the data folder's, or the one beside the executable where the data folder
  // cannot be made or written (the library then says so on stderr). Nothing where neither could be written, and nothing
  // is logged. The library holds lines back, but the banner that names the process goes out as it opens the file.
  // Where the files cannot be opened again now, as when the library holds every descriptor left for a moment, it is the
  // last file in which a line of this run was read, if any was: a line that this log has handed out has a file.
  std::optional<std::filesystem::path> path() const;

  // Why the first log file that grew during the run could not be read back, such as "PATH: Too many open files";
  // empty when each one could be. A file that is missing, or is no regular file, is none that the library writes.
  std::string unread() const { return unread_; }

  // Where the log may have gone, in the order that the library tries them: it goes on from a folder only where it
  // cannot open the file there.
  std::vector<std::filesystem::path> folders() const;

  // The text of the last error line of this run that holds `text`, which is sought as the log shows it: escaped.
  std::optional<std::string> FindError(std::string_view text) const;
  // The first of `texts` that an error line of this run holds, and the text of the last such line.
  std::optional<std::string> FindError(const std::vector<std::string_view>& texts) const;
  // Whether an error line of this run that holds `text` was written where the source, such as
  // "room_events.cc:102:RoomLogic_OnServerRefused", holds `source`.
  bool IsErrorFrom(std::string_view text, std::string_view source) const;
  // A line as the log shows it.
  struct Logged {
    std::string time;  // local, such as "2026/12/30 03:09:14.288"
    std::string text;
    bool operator==(const Logged&) const = default;
  };
  // Reads what the log's files have gained since the last call and hands `visit` each whole line of this run, of any
  // level, in the order written. A file that has started over since, as the library's does at its bound, is read again
  // from its start, and `started_over` is called first: what it held that had not been read is lost, and what was read
  // stays the caller's. A file that has not changed since is not opened.
  void Follow(const std::function<void(const Logged&)>& visit, const std::function<void()>& started_over);

  // Takes note of the threads that this process has now, so that their ids stay this run's once they have ended and
  // the kernel has given them again, after many others, to another process's. The host notes them as it wakes for its
  // own work, and before it stops the context, which ends the library's threads. The list of threads is read through
  // one descriptor, held from the start: one opened each time would, under a low limit of descriptors, take from the
  // library now and then the one that a socket or a file needed. Of a thread that has ended, the id is kept for
  // kEndedKept, and for good once a line of it is read: the library makes a thread for each transfer, and a long call
  // makes many.
  void NoteThreads() const;

 private:
  // One place where the log may go.
  struct Place {
    std::filesystem::path folder;
    std::filesystem::path first_path;
    std::uintmax_t first_size = 0;  // of first_path, when the run began
  };
  using Fields = std::vector<std::string_view>;

  // Whether the thread that wrote a line, such as "ZORSDK:1538", is this process's: one seen running in it, and one
  // seen running nowhere, as a thread whose work fails ends right after its line, while no other process has written
  // to the file since the run began. Where one has, such a thread may have been the other's, and is not taken. What
  // counts as another process's is a thread seen running in one, or an id that the kernel gives none; a thread is
  // judged once, as its first line is read.
  bool IsOwn(std::string_view thread) const;
  // Takes note of a line of the file since the run began that tells of another process writing it: its banner.
  void NoteBanner(std::string_view line) const;
  // Hands `visit` each whole line that the file has gained since the run began, and the file.
  void Scan(const Place& place,
            const std::function<void(std::string_view line, const std::filesystem::path& file)>& visit) const;

  // The text of the last line of this run in `place` whose fields `is_wanted` takes. It is asked of this run's lines
  // alone, in the order written.
  std::optional<std::string> Last(const Place& place, const std::function<bool(const Fields&)>& is_wanted) const;

  // How far a file has been followed: its size and change as last seen, the end of what was read, and the last line
  // read, which the file holds just before that end until it starts over.
  struct Followed {
    std::uintmax_t offset = 0;
    std::string last;
    off_t size = -1;
    timespec changed{};
  };

  std::vector<Place> places_;  // in the order that the library tries them
  std::map<std::filesystem::path, Followed> followed_;
  std::unique_ptr<DIR, int (*)(DIR*)> tasks_;  // /proc/self/task, or null where it cannot be opened
  static constexpr auto kEndedKept = std::chrono::seconds(60);

  mutable std::set<std::string, std::less<>> threads_;  // ids of this process's threads that wrote a line
  mutable std::set<std::string, std::less<>> running_;  // ids of this process's threads, as last noted
  // Ids of threads noted that have ended since, without a line read, and when that was seen.
  mutable std::map<std::string, std::chrono::steady_clock::time_point, std::less<>> ended_;
  mutable std::set<std::string, std::less<>> others_;  // ids of threads seen running in other processes, or none's
  mutable std::set<std::string, std::less<>> unseen_;  // ids of threads seen running nowhere
  mutable bool is_shared_ = false;                     // another process has written to the file since the run began
  uint64_t largest_id_ = 4'194'304;                    // that the kernel gives a thread, as it says at the start
  mutable std::string unread_;                         // the first file that could not be read back, and why
  // The last file in which a line of this run was read.
  mutable std::optional<std::filesystem::path> read_in_;
};
