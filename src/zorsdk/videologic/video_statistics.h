// Sums and averages over the figures of the media engines.
#pragma once

#include <cstdint>
#include <span>

#include "zorsdk/videologic/video_logic_api.h"

namespace veltro {

// What the engine knows of one member's stream, labelled for the report.
tagVideoRecvStat RecvStatisticsOf(IAvox& engine, uint64_t uin, uint32_t index, VideoKind kind);

// `second_stream`, which may be null, counts only toward the two quality values.
tagVideoQualityTotals AverageQuality(std::span<const tagVideoRecvQuality> members,
                                     const tagVideoRecvStat* second_stream);

// Writes the report's sums from its entries.
void SumUpReport(tagVideoReportState& report);

}  // namespace veltro
