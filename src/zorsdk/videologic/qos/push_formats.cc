/*
 * Reads the quality push's buffers into flow control parameters by walking tables of member
 * pointers, one 16-bit integer per entry, so the order of a table is the order on the wire. The
 * two formats that carry an encode list share one routine and differ only in whether the rates are
 * read. Parameters are written as they are read, before it is known whether the list is whole.
 */
#include "zorsdk/videologic/qos/push_formats.h"

#include <span>

namespace veltro {
namespace {

using P = tagLocalFlowCtrlParam;
using Field = uint16_t P::*;

// The datagram layer's push is the head, the rates and the list; the second stream's media push leaves the rates out.
constexpr Field kHeadFields[] = {
    &P::wGop,       &P::wFecI,        &P::wFecP,        &P::wFecSP, &P::wQP, &P::wAscendLostRate, &P::wDescendLostRate,
    &P::wUdtUpLoss, &P::wUdtDownLoss, &P::wAdjustPeriod};

constexpr Field kRateFields[] = {&P::wDefaultRate,  &P::wHighRate,    &P::wLowRate,     &P::wAscendDelay,
                                 &P::wDescendDelay, &P::wAscendRate,  &P::wDescendRate, &P::w1stDescendRate,
                                 &P::w10AscendRate, &P::w5DescendRate};

// The count has to come last, since the entries follow it directly: 46 bytes into the buffer with
// the rates, 26 without them.
constexpr Field kListFields[] = {&P::codetype, &P::bitDef, &P::count};

// This format orders the fields differently and has neither the datagram losses nor a list, so it
// can't be joined from the tables above.
constexpr Field kSubVideoFields[] = {
    &P::wDefaultRate,  &P::wHighRate,     &P::wLowRate,    &P::wAdjustPeriod, &P::wAscendLostRate, &P::wDescendLostRate,
    &P::wAscendDelay,  &P::wDescendDelay, &P::wAscendRate, &P::wDescendRate,  &P::w1stDescendRate, &P::w10AscendRate,
    &P::w5DescendRate, &P::wGop,          &P::wFecI,       &P::wFecP,         &P::wFecSP,          &P::wQP};

void ReadFields(CBIPackReader& reader, std::span<const Field> fields, P& param) {
  for (const Field field : fields) reader.Getuint16(param.*field, kLittleEndian);
}

// A nullopt result says only that the list is unusable; param may have changed by then.
std::optional<VideoEncList> ReadParamAndList(ByteSpan buffer, bool with_rates, P& param) {
  CBIPackReader reader(buffer);
  ReadFields(reader, kHeadFields, param);
  if (with_rates) ReadFields(reader, kRateFields, param);
  ReadFields(reader, kListFields, param);
  VideoEncList list;
  reader.GetItems(list, param.count, [&](tagVideoEncInfo& entry) {
    for (uint16_t* value : {&entry.wWidth, &entry.wHeight, &entry.wBitrate, &entry.wFPS}) {
      reader.Getuint16(*value, kLittleEndian);
    }
  });
  if (!reader.ok()) return std::nullopt;
  return list;
}

}  // namespace

std::optional<VideoEncList> ReadUdtQosParam(ByteSpan buffer, P& param) { return ReadParamAndList(buffer, true, param); }

std::optional<VideoEncList> ReadSubMediaQosParam(ByteSpan buffer, P& param) {
  return ReadParamAndList(buffer, false, param);
}

void ReadSubVideoQosParam(ByteSpan buffer, P& param) {
  CBIPackReader reader(buffer);
  ReadFields(reader, kSubVideoFields, param);
}

// Only the first byte counts: 1 is on, any other value is off.
std::optional<bool> ReadUdtSwitch(ByteSpan buffer) {
  if (buffer.empty()) return std::nullopt;
  return buffer[0] == 1;
}

}  // namespace veltro
