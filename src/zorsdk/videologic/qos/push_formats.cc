#include "zorsdk/videologic/qos/push_formats.h"

#include <span>

namespace veltro {
namespace {

using P = tagLocalFlowCtrlParam;
using Field = uint16_t P::*;

constexpr Field kUdtQosFields[] = {&P::wGop,
                                   &P::wFecI,
                                   &P::wFecP,
                                   &P::wFecSP,
                                   &P::wQP,
                                   &P::wAscendLostRate,
                                   &P::wDescendLostRate,
                                   &P::wUdtUpLoss,
                                   &P::wUdtDownLoss,
                                   &P::wAdjustPeriod,
                                   &P::wDefaultRate,
                                   &P::wHighRate,
                                   &P::wLowRate,
                                   &P::wAscendDelay,
                                   &P::wDescendDelay,
                                   &P::wAscendRate,
                                   &P::wDescendRate,
                                   &P::w1stDescendRate,
                                   &P::w10AscendRate,
                                   &P::w5DescendRate,
                                   &P::codetype,
                                   &P::bitDef,
                                   &P::count};

constexpr Field kSubMediaFields[] = {&P::wGop,
                                     &P::wFecI,
                                     &P::wFecP,
                                     &P::wFecSP,
                                     &P::wQP,
                                     &P::wAscendLostRate,
                                     &P::wDescendLostRate,
                                     &P::wUdtUpLoss,
                                     &P::wUdtDownLoss,
                                     &P::wAdjustPeriod,
                                     &P::codetype,
                                     &P::bitDef,
                                     &P::count};

constexpr Field kSubVideoFields[] = {
    &P::wDefaultRate,  &P::wHighRate,     &P::wLowRate,    &P::wAdjustPeriod, &P::wAscendLostRate, &P::wDescendLostRate,
    &P::wAscendDelay,  &P::wDescendDelay, &P::wAscendRate, &P::wDescendRate,  &P::w1stDescendRate, &P::w10AscendRate,
    &P::w5DescendRate, &P::wGop,          &P::wFecI,       &P::wFecP,         &P::wFecSP,          &P::wQP};

CBIPackReader ReadFields(ByteSpan buffer, std::span<const Field> fields, P& param) {
  CBIPackReader reader(buffer);
  for (const Field field : fields) reader.Getuint16(param.*field, kLittleEndian);
  return reader;
}

std::optional<VideoEncList> ReadFieldsAndList(ByteSpan buffer, std::span<const Field> fields, P& param) {
  CBIPackReader reader = ReadFields(buffer, fields, param);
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

std::optional<VideoEncList> ReadUdtQosParam(ByteSpan buffer, P& param) {
  return ReadFieldsAndList(buffer, kUdtQosFields, param);
}

std::optional<VideoEncList> ReadSubMediaQosParam(ByteSpan buffer, P& param) {
  return ReadFieldsAndList(buffer, kSubMediaFields, param);
}

void ReadSubVideoQosParam(ByteSpan buffer, P& param) { ReadFields(buffer, kSubVideoFields, param); }

std::optional<bool> ReadUdtSwitch(ByteSpan buffer) {
  if (buffer.empty()) return std::nullopt;
  return buffer[0] == 1;
}

}  // namespace veltro
