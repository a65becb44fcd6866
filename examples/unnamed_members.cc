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

// The time of a line of the log, such as "2026/12/30 03:09:14.288", local.
std::optional<Time> LoggedAt(const std::string& time) {
  std::tm local{};
  int milliseconds = 0;
  if (std::sscanf(time.c_str(), "%d/%d/%d %d:%d:%d.%d", &local.tm_year, &local.tm_mon, &local.tm_mday, &local.tm_hour,
                  &local.tm_min, &local.tm_sec, &milliseconds) != 7) {
    return std::nullopt;
  }
  local.tm_year -= 1900;
  local.tm_mon -= 1;
  local.tm_isdst = -1;
  const std::time_t seconds = std::mktime(&local);
  if (seconds == -1) return std::nullopt;
  return std::chrono::system_clock::from_time_t(seconds) + std::chrono::milliseconds(milliseconds);
}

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
    }
    Stretch& stretch = held_.back();
    if (*at >= stretch.lost) stretch.first = std::min(stretch.first, *at);
    stretch.last = std::max(stretch.last, *at);
  }
  for (const std::string_view listing : kListedUnknown) {
    if (!text.starts_with(listing)) continue;
    if (const auto tiny_id = TinyIdAt(text.substr(listing.size()), kListedEnd)) {
      listed_.try_emplace(*tiny_id, at.value_or(Time::min()));
    }
  }
  if (text.starts_with(kGivenUp)) {
    if (const auto tiny_id = TinyIdAt(text.substr(kGivenUp.size()), ".")) {
      given_up_.insert(*tiny_id);
      NoteCause(line.text, {*tiny_id});
    }
  }
  if (text.starts_with(kNotKnown)) {
    if (const auto tiny_id = TinyIdAt(text.substr(kNotKnown.size()), "")) NoteCause(line.text, {*tiny_id});
  }
  const size_t end = text.rfind(kNamedEnd);
  if (text.starts_with(kNamed) && end != text.npos && end > kNamed.size()) {
    if (const auto tiny_id = TinyIdAt(text.substr(end + kNamedEnd.size()), ".")) named_.insert(*tiny_id);
  }
  if (text.starts_with(kLookUp)) {
    asking_ = TinyIdAt(text.substr(kLookUp.size()), ",");
    if (asking_) asked_[*asking_].clear();  // a number comes round again after many
  } else if (text.starts_with(kLookUpOf) && asking_) {
    if (const auto tiny_id = TinyIdAt(text.substr(kLookUpOf.size()), ".")) asked_[*asking_].insert(*tiny_id);
  } else if (text.starts_with(kLookUpRefused)) {
    if (const auto seq = TinyIdAt(text.substr(kLookUpRefused.size()), ",")) Fail(*seq, line.text);
  } else if (text.starts_with(kLookUpAnswered)) {
    failing_ = text.ends_with(kLookUpSucceeded) ? std::nullopt : TinyIdAt(text.substr(kLookUpAnswered.size()), ",");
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
    present_ += unnamed;
    entered_ += named - now_named;
  }
  if (event == Event::kExit) {
    present_ -= std::min(present_, unnamed);
    just_left_ = unnamed;
  }
  if (unnamed > 0 || (event == Event::kEnter && named > 0)) told_.push_back({at, present_, named_since_, entered_});
}

void UnnamedMembers::Fail(uint64_t seq, const std::string& text) {
  failed_.insert(asked_[seq].begin(), asked_[seq].end());
  NoteCause(text, asked_[seq]);
}

void UnnamedMembers::NoteCause(const std::string& text, const std::set<uint64_t>& tiny_ids) {
  for (size_t i = 0; i < kUnnamedCauses.size(); ++i) {
    if (text.find(Shown(kUnnamedCauses[i])) != text.npos) causes_[i].emplace_back(text, tiny_ids);
  }
}

UnnamedMembers::Count UnnamedMembers::Counted(const std::optional<Time>& settled) const {
  Count count;
  std::set<uint64_t> members;
  const auto add = [&](uint64_t tiny_id) {
    if (!named_.contains(tiny_id) && members.insert(tiny_id).second && !given_up_.contains(tiny_id)) ++count.unended;
  };
  for (const auto& [tiny_id, at] : listed_) {
    // A member listed a moment ago, whose look-up is still out and has not failed, may yet be named.
    if ((settled && at <= *settled) || failed_.contains(tiny_id)) add(tiny_id);
  }
  for (const uint64_t tiny_id : given_up_) add(tiny_id);
  for (const auto& lines : causes_) {
    for (auto line = lines.rbegin(); line != lines.rend() && !count.cause; ++line) {
      if (std::ranges::any_of(line->second, [&](uint64_t tiny_id) { return members.contains(tiny_id); })) {
        count.cause = line->first;
      }
    }
    if (count.cause) break;
  }

  // The stretches of time of which the log holds no line: all where it holds none, after its last, and each loss as
  // its file started over.
  std::vector<std::pair<Time, Time>> unheld;
  if (held_.empty()) unheld.emplace_back(Time::min(), Time::max());
  for (size_t i = 1; i < held_.size(); ++i) {
    if (held_[i].lost < held_[i].first) unheld.emplace_back(held_[i].lost, held_[i].first);
  }
  if (!held_.empty()) unheld.emplace_back(held_.back().last, Time::max());
  const size_t named_in_all = told_.empty() ? 0 : told_.back().named;
  size_t unheld_unnamed = 0;  // of whom the host was told in those stretches
  size_t unheld_named = 0;
  for (const auto& [from, to] : unheld) {
    // The log's times are whole milliseconds.
    const auto in = [&](const Count_& told) {
      const Time at = std::chrono::floor<std::chrono::milliseconds>(told.at);
      return at > from && at < to;
    };
    Count_ before{};  // as the stretch began
    size_t most = 0;  // present and named since, at one time in the stretch
    size_t entered = 0;
    bool is_any = false;
    for (const Count_& told : told_) {
      if (!in(told)) {
        if (std::chrono::floor<std::chrono::milliseconds>(told.at) <= from) before = told;
        continue;
      }
      is_any = true;
      most = std::max(most, told.present + told.named);
      entered = told.entered - before.entered;
    }
    // Each member named after a time may be one of those present then.
    if (is_any && most > before.present + named_in_all) unheld_unnamed += most - before.present - named_in_all;
    unheld_named += entered;
  }
  const size_t named_later = std::min(unheld_named, count.unended);
  const size_t given_up_later = std::min(unheld_unnamed, count.unended - named_later);
  count.logged = members.size() - named_later;
  count.unended -= named_later + given_up_later;
  count.beyond_log = unheld_unnamed - given_up_later;
  return count;
}
