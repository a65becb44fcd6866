#include "zorsdk/session/quality_tips.h"

#include <cinttypes>

#include "keel/net.h"
#include "keel/text.h"

// The lone carriage returns and the uneven spaces belong to the text.
namespace veltro {
namespace {

std::string Hundredths(uint32_t value) { return kl::Format("%u.%02u", value / 100, value % 100); }

// "12.34% 0.56": a loss and the mean length of its runs.
std::string LossAndGap(uint16_t loss, uint16_t gap) { return Hundredths(loss) + "% " + Hundredths(gap); }

std::string StreamLine(const char* name, const tagVideoStreamQuality& stream) {
  return kl::Format("%s: %u %ux%u %ukbps @ %ufps\r\n", name, stream.dwCodecType, stream.dwWidth, stream.dwHeight,
                    stream.dwBitrate, stream.dwFps);
}

QualityFigures::Video GatherVideo(const IZorRoomLogic* room, IZorVideoLogic& video) {
  QualityFigures::Video figures;
  video.GetVideoSendQuality(figures.sent, &figures.capture_size);
  for (const tagZorUserInfo& member : room ? room->GetUserList() : UserList()) {
    if (!member.HasVideo()) continue;
    figures.received.emplace_back(member.uin, video.GetVideoRecvQuality(member.uin).value_or(tagVideoRecvQuality{}));
  }
  return figures;
}

}  // namespace

std::string CommonBlock(const tagRoomNetStat& net, const char* after_rtt, const std::string& line_break) {
  std::string text =
      kl::Format("\r\nCommon:\r\nSend: %ukbps @ %upkt @ %s(u)\r\nRecv: %ukbps @ %upkt @ %s(d)\r\nCPU:%s%% RTT:%u%s",
                 net.dwSendKbps, net.dwSendPacketRate, LossAndGap(net.wSendLoss, net.wSendGap).c_str(), net.dwRecvKbps,
                 net.dwRecvPacketRate, LossAndGap(net.wRecvLoss, net.wRecvGap).c_str(),
                 Hundredths(net.wCpuUsage).c_str(), net.dwRtt, after_rtt);
  if (net.bUdtSend) text += line_break + "UDTSend: @ " + LossAndGap(net.wUdtSendLoss, net.wUdtSendGap) + "(u)";
  if (net.bUdtRecv) text += line_break + "UDTRecv: @ " + LossAndGap(net.wUdtRecvLoss, net.wUdtRecvGap) + "(d)";
  return text + line_break +
         kl::Format("SvrInfo: IP:%s:%u bTcp:%u\r\n", klnet_iptostr(net.stServer.dwIp).c_str(), net.stServer.wPort,
                    net.stServer.bTcp);
}

std::string AudioBlock(const QualityFigures::Audio& audio) {
  const auto& [set, info] = audio;
  const uint64_t loss = info.dwPackets == 0 ? 0 : uint64_t{info.dwLost} * 10000 / info.dwPackets;
  return kl::Format(
             "Audio:\r\nCodec:%u SampleRate:%u bitR:%u packMS:%u NM:%u+%u MTU:%u INFEC:%u JC:%u [%u,%u] DS:%u\r\n",
             set.dwCodecType, set.dwSampleRate, set.dwBitrate, set.dwDuration, set.dwRECN, set.dwRECM, set.dwMTU,
             set.dwLoss, set.dwJitterMinDelay, set.dwJitterMaxDelayLow, set.dwJitterMaxDelayHigh,
             set.dwJitterScale % 100) +
         kl::Format("Quality: %u, Valid: %d\r\nPkg: %u(total) %s%% LossCnt: %u Flow: %u Jitter: %u\r\n", info.dwQuality,
                    info.cValid == 1, info.dwPackets, Hundredths(static_cast<uint32_t>(loss)).c_str(), info.dwLossCount,
                    info.dwFlow, info.dwJitter);
}

std::string SentVideoBlock(tagSIZE capture_size, const tagVideoSendQuality& sent) {
  return kl::Format("MainVideoSend:\r\nCap: %dx%d @ %ufps FEC: %u(I) %u(SP)\r\n", capture_size.cx, capture_size.cy,
                    sent.dwCaptureFps, sent.dwFecI, sent.dwFecSP) +
         StreamLine("Big", sent.oBigStream) + StreamLine("Sml", sent.oSmallStream) +
         kl::Format("AvgQua: %u(a) %u(v) %u(m)\r\nSTnSB: %u @ %u @ %u Loss: %u\r\n", sent.dwAvgQualityA,
                    sent.dwAvgQualityV, sent.dwAvgQualityM, sent.dwStreams, sent.dwTargetBitrate, sent.dwSentBitrate,
                    sent.dwLoss);
}

std::string ReceivedVideoBlock(uint64_t uin, const tagVideoRecvQuality& got) {
  return kl::Format("Uin:%" PRIu64
                    "\r\nBR: %ukbps(R) %ukbps(Dec) Loss: %s%% Jitter: %u\r\n"
                    "FPS: %ufps size:%ux%u type:%u Pkg:%u Delay:%u\r\n"
                    "AvgQua:%u Free:%u\r\nVideoQuality: 0:%u   1:%u\r\n",
                    uin, got.dwRecvBitrate, got.dwDecodeBitrate, Hundredths(static_cast<uint32_t>(got.fLoss)).c_str(),
                    got.dwJitter, got.dwFps, got.dwWidth, got.dwHeight, got.dwCodecType, got.dwPackets, got.dwDelay,
                    got.dwAvgQuality, got.dwFree, got.dwAvgQuality, got.dwQuality1);
}

QualityFigures GatherFigures(const IZorRoomLogic* room, IZorAudioLogic* audio, IZorVideoLogic* video) {
  QualityFigures figures;
  if (room) figures.common = room->GetNetStatistics();
  if (audio) {
    figures.audio = {audio->GetAudioQosParam().value_or(tagAudioQosParam{}),
                     audio->GetQualityInfo(false).value_or(tagAudioQualityInfo{})};
  }
  if (video) figures.video = GatherVideo(room, *video);
  return figures;
}

std::string FormatTip(const QualityFigures& figures) {
  std::string text;
  if (figures.common) text += CommonBlock(*figures.common, "", "\r\n\r");
  if (figures.audio) text += AudioBlock(*figures.audio);
  if (figures.video) {
    text += "\r" + SentVideoBlock(figures.video->capture_size, figures.video->sent) + "MainVideoRecv:\r\n";
    for (const auto& [uin, quality] : figures.video->received) text += ReceivedVideoBlock(uin, quality);
  }
  return text;
}

}  // namespace veltro
