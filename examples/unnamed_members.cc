#include "unnamed_members.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ctime>

#include "shown.h"

namespace {

using Time = UnnamedMembers::Time;

// The log's lines on the members by their tiny ids. A member's name comes before its tiny id in a line, so that
// whatever it holds, the tiny id read is the one that the library wrote.
constexpr std::string_view kListedUnknown[] = {"OnUserJoin. identifier = , tiny id = ",
                                               "OnUserInfoUpdate. user enter. identifier = , tiny id = "};
constexpr std::string_view kListedEnd = ", cFlag = ";
constexpr std::string_view kGivenUp = "ERROR. AV_ERR_ENDPOINT_IDENTIFER_IS_NULL. tiny id = ";
constexpr std::string_view kNotKnown = "GetOpenId. failed. tinyId = ";
// As a look-up's answer, or a new endpoint, pairs a name with its tiny id: "identifier = NAME, tiny id = N."
constexpr std::string_view kNamed = "identifier = ";
constexpr std::string_view kNamedEnd = ", tiny id = ";
// A look-up by its number: the tiny ids that it asks for, in the lines that follow its first, and each try that
// failed, with its cause and then with its outcome, which the next line tells without the number.
constexpr std::string_view kLookUp = "TinyId2OpenId. seq = ";
constexpr std::string_view kLookUpOf = "TinyId2OpenId. id  = ";
constexpr std::string_view kLookUpRefused = "NetworkProxy OnError. m_seq = ";
constexpr std::string_view kLookUpAnswered = "OnTinyId2OpenId. seq = ";
constexpr std::string_view kLookUpSucceeded = ", retCode = 0.";
constexpr std::string_view kLookUpFailed = "ERROR. TinyId2OpenId failed";

// The number that `text` begins with, followed by `end`.
std::optional<uint64_t> TinyIdAt(std::string_view text, std::string_view end) {
  uint64_t tiny_id = 0;
  const auto [rest, error] = std::from_chars(text.data(), text.data() + text.size(), tiny_id);
  if (error != std::errc() || rest == text.data() ||
      !text.substr(static_cast<size_t>(rest - text.data())).starts_with(end)) {
    return std::nullopt;
  }
  return tiny_id;
}

// The time of a line of the log, such as "2026/12/30 03:09:14.288", local. The lines of one second share the work.
std::optional<Time> LoggedAt(const std::string& time) {
  static thread_local std::string second;  // as the last line gave it
  static thread_local std::optional<Time> second_at;
  const size_t dot = time.rfind('.');
  int milliseconds = 0;
  if (dot == time.npos || std::sscanf(time.c_str() + dot, ".%d", &milliseconds) != 1) return std::nullopt;
  if (time.compare(0, dot, second) != 0) {
    second.assign(time, 0, dot);
    std::tm local{};
    second_at.reset();
    if (std::sscanf(second.c_str(), "%d/%d/%d %d:%d:%d", &local.tm_year, &local.tm_mon, &local.tm_mday, &local.tm_hour,
                    &local.tm_min, &local.tm_sec) == 6) {
      local.tm_year -= 1900;
      local.tm_mon -= 1;
      local.tm_isdst = -1;
      if (const std::time_t seconds = std::mktime(&local); seconds != -1) {
        second_at = std::chrono::system_clock::from_time_t(seconds);
      }
    }
  }
  if (!second_at) return std::nullopt;
  return *second_at + std::chrono::milliseconds(milliseconds);
}

// The log's times are whole milliseconds.
Time Floored(Time at) { return std::chrono::floor<std::chrono::milliseconds>(at); }

}  // namespace

void UnnamedMembers::Read(const RunLog::Logged& line) {
  const std::string_view text = line.text;
  const std::optional<Time> at = LoggedAt(line.time);
  if (at) {
    // A file that starts over may begin again with lines as they stood, of earlier times: a stretch after a loss begins
    // with its earliest line of a time no earlier than the loss, which the lines that were still held back as the file
    // started over may be.
    if (held_.empty()) {
      held_.push_back({Time::min(), *at, *at});
    } else if (const std::optional<Time> since = std::exchange(over_since_, std::nullopt)) {
      const Time lost = std::max(held_.back().last, *since);
      held_.push_back({lost, Time::max(), lost});
      if (held_.size() > kMostStretches) {
        // The oldest loss is let go, as if the log had held its lines.
        held_[1] = {held_[0].lost, held_[0].first, held_[1].last};
        held_.erase(held_.begin());
      }
    }
    Stretch& stretch = held_.back();
    if (*at >= stretch.lost) stretch.first = std::min(stretch.first, *at);
    stretch.last = std::max(stretch.last, *at);
  }
  for (const std::string_view listing : kListedUnknown) {
    if (!text.starts_with(listing)) continue;
    if (const auto tiny_id = TinyIdAt(text.substr(listing.size()), kListedEnd)) {
      Member& member = Note(*tiny_id);
      member.listed = std::min(member.listed, at.value_or(Time::min()));
    }
  }
  if (text.starts_with(kGivenUp)) {
    if (const auto tiny_id = TinyIdAt(text.substr(kGivenUp.size()), ".")) {
      Note(*tiny_id).is_given_up = true;
      NoteCause(line.text, {*tiny_id});
    }
  }
  if (text.starts_with(kNotKnown)) {
    // As the library names the member in the line that lists it: before it. A member that it names is let go.
    if (const auto tiny_id = TinyIdAt(text.substr(kNotKnown.size()), "")) {
      Note(*tiny_id);
      NoteCause(line.text, {*tiny_id});
    }
  }
  const size_t end = text.rfind(kNamedEnd);
  if (text.starts_with(kNamed) && end != text.npos && end > kNamed.size()) {
    if (const auto tiny_id = TinyIdAt(text.substr(end + kNamedEnd.size()), ".")) Name(*tiny_id);
  }
  if (text.starts_with(kLookUp)) {
    asking_ = TinyIdAt(text.substr(kLookUp.size()), ",");
    if (asking_) {
      // A number comes round again after many.
      if (const auto [look_up, is_new] = asked_.try_emplace(*asking_); !is_new) {
        look_up->second.clear();
        std::erase(asked_order_, *asking_);
      }
      asked_order_.push_back(*asking_);
      if (asked_order_.size() > kMostLookUps) {
        asked_.erase(asked_order_.front());
        asked_order_.erase(asked_order_.begin());
      }
    }
  } else if (text.starts_with(kLookUpOf) && asking_) {
    const auto look_up = asked_.find(*asking_);
    const auto tiny_id = TinyIdAt(text.substr(kLookUpOf.size()), ".");
    if (look_up != asked_.end() && tiny_id) look_up->second.insert(*tiny_id);
  } else if (text.starts_with(kLookUpRefused)) {
    if (const auto seq = TinyIdAt(text.substr(kLookUpRefused.size()), ",")) Fail(*seq, line.text);
  } else if (text.starts_with(kLookUpAnswered)) {
    const auto seq = TinyIdAt(text.substr(kLookUpAnswered.size()), ",");
    failing_ = text.ends_with(kLookUpSucceeded) ? std::nullopt : seq;
    // One answered in full is out no longer.
    if (seq && text.ends_with(kLookUpSucceeded) && asked_.erase(*seq) > 0) std::erase(asked_order_, *seq);
  } else if (text.starts_with(kLookUpFailed) && failing_) {
    Fail(*std::exchange(failing_, std::nullopt), line.text);
  }
}

void UnnamedMembers::StartOver(Time since) {
  if (!held_.empty()) over_since_ = std::max(over_since_.value_or(Time::min()), since);
  // What follows a loss continues no line before it.
  asking_.reset();
  failing_.reset();
}

void UnnamedMembers::Told(Event event, size_t unnamed, size_t named, Time at) {
  const size_t left = std::exchange(just_left_, 0);
  const size_t now_named = event == Event::kEnter ? std::min(left, named) : 0;
  named_since_ += now_named;
  if (event == Event::kEnter) {
    entered_unnamed_ += unnamed;
    entered_ += named - now_named;
  }
  if (event == Event::kExit) just_left_ = unnamed;
  if (unnamed > 0 || (event == Event::kEnter && named > 0)) {
    told_.push_back({at, entered_unnamed_, named_since_, entered_});
    // As often as the events have doubled, so that each costs the same however many are kept.
    if (told_.size() >= 2 * compacted_ + 64) Compact();
  }
}

UnnamedMembers::Member& UnnamedMembers::Note(uint64_t tiny_id) {
  const auto [member, is_new] = members_.try_emplace(tiny_id);
  if (is_new && members_.size() > kMostMembers) {
    // One that surely counts, given up or else failed, is counted and let go: should it come back, it counts again.
    // Where none does, the first is let go uncounted, as it may yet be named: it counts only if it is given up later.
    const auto surely_counts = [&](bool given_up) {
      return std::ranges::find_if(members_, [&](const auto& other) {
        return other.first != tiny_id && (given_up ? other.second.is_given_up : other.second.is_failed);
      });
    };
    auto gone = surely_counts(true);
    if (gone == members_.end()) gone = surely_counts(false);
    if (gone != members_.end()) {
      ++beyond_;
      if (!gone->second.is_given_up) ++beyond_unended_;
    } else {
      gone = members_.begin()->first != tiny_id ? members_.begin() : std::next(members_.begin());
    }
    members_.erase(gone);
  }
  return member->second;
}

void UnnamedMembers::Name(uint64_t tiny_id) { members_.erase(tiny_id); }

void UnnamedMembers::Fail(uint64_t seq, const std::string& text) {
  const auto look_up = asked_.find(seq);
  if (look_up == asked_.end()) return;
  for (const uint64_t tiny_id : look_up->second) {
    if (const auto member = members_.find(tiny_id); member != members_.end()) member->second.is_failed = true;
  }
  NoteCause(text, look_up->second);
}

void UnnamedMembers::NoteCause(const std::string& text, const std::set<uint64_t>& tiny_ids) {
  const auto kind = std::ranges::find_if(kUnnamedCauses,
                                         [&](std::string_view cause) { return text.find(Shown(cause)) != text.npos; });
  if (kind == kUnnamedCauses.end()) return;
  const auto kind_at = static_cast<size_t>(kind - kUnnamedCauses.begin());
  ++causes_;
  for (const uint64_t tiny_id : tiny_ids) {
    const auto member = members_.find(tiny_id);
    if (member == members_.end() || member->second.cause_kind < kind_at) continue;
    member->second.cause_kind = kind_at;
    member->second.cause_order = causes_;
    member->second.cause = text;
  }
}

namespace {

// The stretches of time of which the log holds no line, in order: all where it holds none, each loss as its file
// started over, and after its last line.
template <class Stretches>
std::vector<std::pair<Time, Time>> Unheld(const Stretches& held) {
  std::vector<std::pair<Time, Time>> unheld;
  if (held.empty()) unheld.emplace_back(Time::min(), Time::max());
  for (size_t i = 1; i < held.size(); ++i) {
    if (held[i].lost < held[i].first) unheld.emplace_back(held[i].lost, held[i].first);
  }
  if (!held.empty()) unheld.emplace_back(held.back().last, Time::max());
  return unheld;
}

// Where a time falls among those stretches: 2k + 1 within the k-th, 2k before it and after the one before.
size_t Place(const std::vector<std::pair<Time, Time>>& unheld, Time told) {
  const Time at = Floored(told);
  for (size_t k = 0; k < unheld.size(); ++k) {
    if (at > unheld[k].first && at < unheld[k].second) return 2 * k + 1;
    if (at <= unheld[k].first) return 2 * k;
  }
  return 2 * unheld.size();
}

}  // namespace

void UnnamedMembers::Compact() {
  const std::vector<std::pair<Time, Time>> unheld = Unheld(held_);
  // The last loss of the log may yet begin later, and its last line may yet be followed by others: an event in either
  // is not placed yet. Every other stretch is what it will be.
  const bool is_last_loss_open = held_.size() > 1 && held_.back().lost < held_.back().first;
  const size_t first_open = 2 * (unheld.size() - (is_last_loss_open ? 2 : 1)) + 1;
  std::vector<Count_> kept;
  std::vector<size_t> open;  // in kept
  for (size_t i = 0; i < told_.size(); ++i) {
    const size_t place = Place(unheld, told_[i].at);
    const bool is_open = place >= first_open && place % 2 == 1;
    // Of a run in one stretch, the last event tells all that a count needs of it; and no stretch begins or ends within
    // a millisecond.
    const bool is_next_alike = i + 1 < told_.size() && (Floored(told_[i + 1].at) == Floored(told_[i].at) ||
                                                        (!is_open && Place(unheld, told_[i + 1].at) == place));
    if (is_next_alike) continue;
    if (is_open) open.push_back(kept.size());
    kept.push_back(told_[i]);
  }
  // A stuck log places none of them: beyond the first and last few, every other one is let go.
  constexpr size_t kEnds = 64;
  if (open.size() > kMostPending) {
    std::vector<bool> is_gone(kept.size(), false);
    for (size_t i = kEnds; i + kEnds < open.size(); i += 2) is_gone[open[i]] = true;
    std::vector<Count_> thinned;
    for (size_t i = 0; i < kept.size(); ++i) {
      if (!is_gone[i]) thinned.push_back(kept[i]);
    }
    kept = std::move(thinned);
  }
  told_ = std::move(kept);
  compacted_ = told_.size();
}

UnnamedMembers::Count UnnamedMembers::Counted(const std::optional<Time>& settled) const {
  Count count;
  std::set<uint64_t> members;
  std::set<uint64_t> unended;
  for (const auto& [tiny_id, member] : members_) {
    // A member listed a moment ago, whose look-up is still out and has not failed, may yet be named.
    if (!member.is_given_up && !member.is_failed && !(settled && member.listed <= *settled)) continue;
    members.insert(tiny_id);
    if (!member.is_given_up) unended.insert(tiny_id);
  }
  count.unended = unended.size() + beyond_unended_;

  const std::vector<std::pair<Time, Time>> unheld = Unheld(held_);
  const size_t named_in_all = told_.empty() ? 0 : told_.back().named;
  size_t unheld_unnamed = 0;  // of whom the host was told in those stretches
  size_t unheld_named = 0;
  for (const auto& [from, to] : unheld) {
    Count_ before{};  // as the stretch began
    std::optional<Count_> last;
    for (const Count_& told : told_) {
      const Time at = Floored(told.at);
      if (at > from && at < to) {
        last = told;
      } else if (at <= from) {
        before = told;
      }
    }
    if (!last) continue;
    // Each member named after the stretch began may be one of those who entered in it.
    const size_t entered = last->entered_unnamed - before.entered_unnamed;
    const size_t named_after = named_in_all - before.named;
    if (entered > named_after) unheld_unnamed += entered - named_after;
    unheld_named += last->entered - before.entered;
  }
  const size_t named_later = std::min(unheld_named, count.unended);
  const size_t given_up_later = std::min(unheld_unnamed, count.unended - named_later);
  count.logged = members.size() + beyond_ - named_later;
  count.unended -= named_later + given_up_later;
  count.beyond_log = unheld_unnamed - given_up_later;

  // The line quoted is on a member counted. Which of those whose look-up the log left open was named later cannot be
  // told: none of them is quoted then.
  const Member* quoted = nullptr;
  for (const uint64_t tiny_id : members) {
    if (named_later > 0 && unended.contains(tiny_id)) continue;
    const Member& member = members_.at(tiny_id);
    if (member.cause_kind < kUnnamedCauses.size() &&
        (!quoted || member.cause_kind < quoted->cause_kind ||
         (member.cause_kind == quoted->cause_kind && member.cause_order > quoted->cause_order))) {
      quoted = &member;
    }
  }
  if (quoted) count.cause = quoted->cause;
  return count;
}
