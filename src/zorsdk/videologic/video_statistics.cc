/*
 * Turns the figures of single received streams into averages and report totals. The functions keep
 * no state and work only on what the caller passes in. AverageQuality combines the members'
 * records with one optional second stream, while SumUpReport adds up lists that must already be
 * filled.
 */
#include "zorsdk/videologic/video_statistics.h"

#include <vector>

#include "zorsdk/common/average.h"

namespace veltro {
namespace {

// A width of 320 counts as big, 319 as small.
constexpr uint32_t kMinBigStreamWidth = 320;

// 0 for none. It adds in 64 bits.
template <class Counts>
uint32_t Mean(std::span<const tagVideoRecvQuality> members, uint32_t tagVideoRecvQuality::*field, Counts counts) {
  uint64_t sum = 0;
  uint32_t count = 0;
  for (const tagVideoRecvQuality& member : members) {
    // A member left out counts in neither the sum nor the divisor: rates of 30, 0 and 15 without
    // the 0 give 45 / 2, cut to 22.
    if (!counts(member)) continue;
    sum += member.*field;
    ++count;
  }
  return count == 0 ? 0 : static_cast<uint32_t>(sum / count);
}

void AverageQualityValues(std::span<const tagVideoRecvQuality> members, const tagVideoRecvStat* second_stream,
                          tagVideoRecvQuality& average) {
  std::vector<uint32_t> first, second;
  for (const tagVideoRecvQuality& member : members) {
    first.push_back(member.dwAvgQuality);
    second.push_back(member.dwQuality1);
  }
  // The second stream joins as one more entry in both lists, which must stay equally long and in
  // step.
  if (second_stream) {
    first.push_back(second_stream->value18);
    second.push_back(second_stream->value19);
  }
  const auto means = AverageNonZeroClamped(first, second);
  // Without a mean the record is left as it was, and cValid is not set.
  if (!means) return;
  average.dwAvgQuality = means->a;
  average.dwQuality1 = means->b;
  average.cValid = 1;
}

}  // namespace

tagVideoRecvStat RecvStatisticsOf(IAvox& engine, uint64_t uin, uint32_t index, VideoKind kind) {
  tagVideoRecvStat stat;
  engine.GetRecvStatistics(index, stat);
  // Set after the engine has filled the record, so that its values cannot replace them.
  stat.id1 = uin;
  stat.value2 = static_cast<uint32_t>(kind);
  return stat;
}

tagVideoQualityTotals AverageQuality(std::span<const tagVideoRecvQuality> members,
                                     const tagVideoRecvStat* second_stream) {
  using Quality = tagVideoRecvQuality;
  tagVideoQualityTotals totals;
  Quality& average = totals.oAverage;
  AverageQualityValues(members, second_stream, average);
  // Also guards the division below. With a second stream alone, the quality values may be set
  // while the rest stays at its defaults.
  if (members.empty()) return totals;

  for (const Quality& member : members) average.fLoss += member.fLoss;
  // Losses of 0.01 and 0.03 give 0.04 * 100 / 2 = 2.
  average.fLoss = average.fLoss * 100 / static_cast<float>(members.size());
  for (const auto field :
       {&Quality::dwJitter, &Quality::dwRecvBitrate, &Quality::dwDecodeBitrate, &Quality::dwPackets}) {
    // Every member counts here, zeros included: 0 and 100 give 50.
    average.*field = Mean(members, field, [](const Quality&) { return true; });
  }

  // A stream that stands still has no frame rate.
  const auto mean_fps = [&](uint32_t min_width, uint32_t max_width) {
    return Mean(members, &Quality::dwFps,
                [&](const Quality& q) { return q.dwFps != 0 && q.dwWidth >= min_width && q.dwWidth <= max_width; });
  };
  // Widths 640, 320 and 160 at 30, 20 and 10 frames give 20 overall, 25 for big and 10 for small.
  average.dwFps = mean_fps(0, UINT32_MAX);
  totals.dwBigStreamFps = mean_fps(kMinBigStreamWidth, UINT32_MAX);
  totals.dwSmallStreamFps = mean_fps(0, kMinBigStreamWidth - 1);
  return totals;
}

void SumUpReport(tagVideoReportState& report) {
  // Zeroed first because the sums are added on top. value5 and value8 are left to the caller.
  report.value1 = report.value2 = report.value3 = report.value6 = report.value7 = 0;
  for (const tagVideoSendStat& encoder : report.vecEncStates) report.value1 += encoder.value7;
  for (const tagVideoRecvStat& decoder : report.vecDecStates) {
    report.value2 += decoder.value5;
    report.value3 += decoder.value6;
    report.value6 += decoder.value11;
  }
}

}  // namespace veltro
