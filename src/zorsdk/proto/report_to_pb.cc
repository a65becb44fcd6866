// The hello's quality reports and its extension of the packet head, in their protobuf form.

#include "group_video_access.pb.h"
#include "zorsdk/proto/pb_convert.h"

namespace veltro {
namespace {

// The two halves of the uin stay separate on the wire, the low one in value1.
void ChannelInfoToPb(const OXReportDef& channel, pb::ChannelInfo& message) {
  message.set_value1(channel.dwUinLow);
  message.set_value2(channel.dwUinHigh);
  message.set_value3(channel.dwLost);
  message.set_value4(channel.dwJitter);
  message.set_value5(channel.dwPackets);
  message.set_value6(channel.dwDelay);
  message.set_value7(channel.dwConcealed);
}

// Copies number to number without scaling. The report's own value1 is described as the sum of the
// encoders' value7, so renumbering here would break that relation for whoever reads the message.
void VideoEncStateToPb(const tagVideoSendStat& stat, pb::VideoEncState& message) {
  message.set_value1(stat.value1);
  message.set_value2(stat.value2);
  message.set_value3(stat.value3);
  message.set_value4(stat.value4);
  message.set_value5(stat.value5);
  message.set_value6(stat.value6);
  message.set_value7(stat.value7);
  message.set_value8(stat.value8);
  message.set_value9(stat.value9);
}

// The first field is id1, so the numbered values start at 2. Values 5, 6 and 11 are the ones whose
// sums the enclosing report carries in its value2, value3 and value6.
void VideoDecStateToPb(const tagVideoRecvStat& stat, pb::VideoDecState& message) {
  message.set_id1(stat.id1);
  message.set_value2(stat.value2);
  message.set_value3(stat.value3);
  message.set_value4(stat.value4);
  message.set_value5(stat.value5);
  message.set_value6(stat.value6);
  message.set_value7(stat.value7);
  message.set_value8(stat.value8);
  message.set_value9(stat.value9);
  message.set_value10(stat.value10);
  message.set_value11(stat.value11);
  message.set_value12(stat.value12);
  message.set_value13(stat.value13);
  message.set_value14(stat.value14);
  message.set_value15(stat.value15);
  message.set_value16(stat.value16);
  message.set_value17(stat.value17);
  message.set_value18(stat.value18);
  message.set_value19(stat.value19);
}

}  // namespace

void AudioReportStateToPb(const tagAudioReportState& report, pb::AudioReportState& message) {
  message.set_value1(report.value1);
  message.set_value2(report.value2);
  message.set_value3(report.value3);
  message.set_value4(report.value4);
  message.set_value5(report.value5);
  message.set_value6(report.value6);
  message.set_value7(report.value7);
  message.set_value8(report.value8);
  message.set_value9(report.value9);
  message.set_value10(report.value10);
  // add_channels() appends an element and returns a pointer to it, which is filled in place.
  // Converting twice into the same message would therefore double the channels, while the numbers
  // above would just be overwritten. An empty vector adds nothing.
  for (const OXReportDef& channel : report.vecChannels) ChannelInfoToPb(channel, *message.add_channels());
}

// Expects a message without list entries, since both loops append to what is there. Encoder and
// decoder entries keep the order of their vectors.
void VideoReportStateToPb(const tagVideoReportState& report, pb::VideoReportState& message) {
  for (const tagVideoSendStat& stat : report.vecEncStates) VideoEncStateToPb(stat, *message.add_enc_states());
  for (const tagVideoRecvStat& stat : report.vecDecStates) VideoDecStateToPb(stat, *message.add_dec_states());
  // The totals are taken from the record as they are and not recomputed from the lists, so the
  // caller has to fill both consistently.
  message.set_value1(report.value1);
  message.set_value2(report.value2);
  message.set_value3(report.value3);
  message.set_value4(report.value4);
  message.set_value5(report.value5);
  message.set_value6(report.value6);
  message.set_value7(report.value7);
  message.set_value8(report.value8);
}

void SimpleBodyExtToPb(const tagSimpleBodyExt& extension, pb::SimpleBodyExt& message) {
  // Only a value that is engaged is set, and an engaged 0 counts: {0, nothing, 7} sends value1 = 0
  // and value3 = 7 and leaves value2 out. An absent value does not clear a field that the message
  // already had.
  if (extension.value1) message.set_value1(*extension.value1);
  if (extension.value2) message.set_value2(*extension.value2);
  if (extension.value3) message.set_value3(*extension.value3);
}

}  // namespace veltro
