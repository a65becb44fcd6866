/*
 * Holds the table of picture sizes and rates that row masks refer to, and translates both ways:
 * RowsOfSize goes from a size to a mask, ApplySelection from a pushed mask to stream settings.
 * Rows are known by their position, so inserting or reordering entries would change what the masks
 * mean.
 */
#include "zorsdk/videologic/qos/encode_table.h"

#include <algorithm>
#include <array>
#include <bit>
#include <span>

#include "zorsdk/videologic/qos/qos_param.h"

namespace veltro {
namespace {

constexpr std::array<tagVideoEncInfo, 32> s_H264EncTable{{
    {160, 120, 80, 15},    {160, 120, 100, 15},   {160, 120, 60, 10},    {160, 120, 80, 10},     //
    {320, 240, 120, 15},   {320, 240, 140, 15},   {320, 240, 160, 10},   {320, 240, 200, 10},    //
    {192, 144, 100, 15},   {192, 144, 120, 15},   {192, 144, 80, 10},    {192, 144, 100, 10},    //
    {480, 360, 250, 15},   {480, 360, 300, 15},   {480, 360, 200, 10},   {480, 360, 250, 10},    //
    {640, 480, 350, 15},   {640, 480, 400, 15},   {640, 480, 450, 15},   {640, 480, 500, 15},    //
    {960, 540, 550, 15},   {960, 540, 600, 15},   {960, 540, 650, 15},   {960, 540, 700, 15},    //
    {1280, 720, 700, 15},  {1280, 720, 800, 15},  {1280, 720, 900, 15},  {1280, 720, 1000, 15},  //
    {1280, 720, 1200, 15}, {1280, 720, 1400, 15}, {1280, 720, 1700, 15}, {1280, 720, 2000, 30},
}};

constexpr auto s_VP8EncTable = [] {
  std::array<tagVideoEncInfo, 16> table;
  std::copy_n(s_H264EncTable.begin(), table.size(), table.begin());
  // VP8 shares the first 16 rows, except that rows 4 and 5 run at 10 frames a second and not 15.
  table[4].wFPS = table[5].wFPS = 10;
  return table;
}();

constexpr uint32_t kSmallStreamRows = kRowsOf160x120And192x144;

struct Choice {
  int count = 0;
  int row = 0;
};

// The first byte with a row in it decides, and in it the highest row.
Choice Choose(uint32_t rows) {
  if (rows == 0) return {};
  // Keeps the lowest byte that has a bit set: 0x53000 becomes 0x3000, which gives count 2 and row
  // 13. Zero has to be returned before this, since a shift by 32 is undefined.
  rows &= 0xFFu << std::countr_zero(rows) / 8 * 8;
  return {std::popcount(rows), static_cast<int>(std::bit_width(rows)) - 1};
}

}  // namespace

uint32_t RowsOfSize(const tagVideoEncInfo& entry) {
  uint32_t rows = 0;
  uint16_t best_width = 0;
  for (size_t i = 0; i < s_H264EncTable.size(); ++i) {
    const tagVideoEncInfo& row = s_H264EncTable[i];
    // The table is not sorted by width, as 192x144 follows 320x240, so narrower rows are skipped
    // once a wider one fits: 400x300 gives 0xF0.
    if (row.wWidth > entry.wWidth || row.wHeight > entry.wHeight || row.wWidth < best_width) continue;
    rows = (row.wWidth == best_width ? rows : 0) | 1u << i;
    best_width = row.wWidth;
  }
  return rows;
}

bool ApplySelection(ByteSpan selection, uint32_t codec, tagVideoQosParam& param, LogRepeats& repeats) {
  using Table = std::span<const tagVideoEncInfo>;
  const bool is_h264 = codec == kVideoCodecH264;
  const Table table = is_h264 ? Table(s_H264EncTable) : Table(s_VP8EncTable);
  uint32_t rows = 0;
  // Byte i holds rows 8i to 8i+7. Bytes beyond the table are ignored, which keeps the chosen row
  // inside it.
  for (size_t i = 0; i < std::min(selection.size(), table.size() / 8); ++i) rows |= uint32_t{selection[i]} << 8 * i;
  if (rows == 0) return false;

  const auto apply = [&](uint32_t candidates, tagVideoStreamQos& stream, uint32_t gt) {
    const Choice choice = Choose(candidates);
    if (choice.count > 0) {
      SetPicture(stream, codec, table[choice.row]);
      stream.dwGt = gt;
    }
    return choice;
  };
  // The two groups are chosen apart: 0x3001 sets the big stream from row 13 and the small one from
  // row 0. A group without a row leaves its stream alone.
  const Choice major = apply(rows & ~kSmallStreamRows, param.oBigStream, 1);
  const Choice mini = apply(rows & kSmallStreamRows, param.oSmallStream, 5);

  QOS_LOG_EACH(repeats,
               "Handle0x1BScPush_%sEnc uMajorCount[%d] uMajorEncTablePos[%d] uMiniCount[%d] uMiniEncTablePos[%d]",
               is_h264 ? "H264" : "VP8", major.count, major.row, mini.count, mini.row);
  if (is_h264) {
    QOS_LOG_EACH(repeats, "Handle0x1BScPush_H264Enc MajorVideo:%s", DescribeStream(param.oBigStream).c_str());
    QOS_LOG_EACH(repeats, "Handle0x1BScPush_H264Enc MiniVideo:%s", DescribeStream(param.oSmallStream).c_str());
  }
  return true;
}

}  // namespace veltro
