/*
 * Checks the text that the quality figures are formatted into, by comparing it with literal
 * strings. The figures are built by hand or gathered from null sources, so no session, engine or
 * server runs here. Whole blocks are compared once; the other tests match only the part that an
 * edge case changes.
 */
#include "zorsdk/session/quality_tips.h"

#include <gmock/gmock.h>

namespace veltro {
namespace {

// Neighbouring figures mostly differ, so two fields swapped in the initializers or the format
// change the text. The sender's id 0x500000001 needs more than 32 bits: cut short, it would print
// as 1.
TEST(QualityTips, EveryFigureIsInItsPlace) {
  const QualityFigures figures{
      .common = {{1, 2, 1234, 105, 3, 4, 7, 200, 5, 6, true, true, 11, 12, 13, 14, {0x0A000102, 8000, true}}},
      .audio = {{.settings = {48000, 4103, 1, 32000, 20, 15, 16, 17, 0, 900, 0, 0, 0, 0, 0, 0, 18, 19, 250, 21},
                 .received = {300, 7, 22, 0, 0, 23, 24, 0, 25, 0, 1}}},
      .video = {{.capture_size = {640, 480},
                 .sent = {30, 31, 32, {320, 240, 5, 15, 400}, {160, 120, 2, 10, 90}, 33, 34, 35, 36, 37, 38, 39},
                 .received = {{0x500000001, {1234.9f, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51}}}}}};
  // Shares come in hundredths of a percent and are cut, not rounded: 1234.9 prints as 12.34%. The
  // audio loss is worked out from counts, 7 of 300 being 2.33%.
  EXPECT_EQ(FormatTip(figures),
            "\r\nCommon:\r\n"
            "Send: 1kbps @ 2pkt @ 12.34% 1.05(u)\r\n"
            "Recv: 3kbps @ 4pkt @ 0.07% 2.00(d)\r\n"
            "CPU:0.05% RTT:6\r\n"
            "\rUDTSend: @ 0.11% 0.12(u)\r\n"
            "\rUDTRecv: @ 0.13% 0.14(d)\r\n"
            "\rSvrInfo: IP:10.0.1.2:8000 bTcp:1\r\n"
            "Audio:\r\n"
            "Codec:4103 SampleRate:48000 bitR:32000 packMS:20 NM:16+17 MTU:900 INFEC:15 JC:21 [18,19] DS:50\r\n"
            "Quality: 25, Valid: 1\r\n"
            "Pkg: 300(total) 2.33% LossCnt: 22 Flow: 23 Jitter: 24\r\n"
            "\rMainVideoSend:\r\n"
            "Cap: 640x480 @ 30fps FEC: 31(I) 32(SP)\r\n"
            "Big: 5 320x240 400kbps @ 15fps\r\n"
            "Sml: 2 160x120 90kbps @ 10fps\r\n"
            "AvgQua: 35(a) 33(v) 34(m)\r\n"
            "STnSB: 36 @ 37 @ 38 Loss: 39\r\n"
            "MainVideoRecv:\r\n"
            "Uin:21474836481\r\n"
            "BR: 41kbps(R) 42kbps(Dec) Loss: 12.34% Jitter: 40\r\n"
            "FPS: 43fps size:44x45 type:46 Pkg:47 Delay:48\r\n"
            "AvgQua:49 Free:51\r\n"
            "VideoQuality: 0:49   1:50\r\n");
}

TEST(QualityTips, WhatIsMissingIsLeftOut) {
  EXPECT_EQ(FormatTip(GatherFigures(nullptr, nullptr, nullptr)), "");
  // A block that is present but all zero is still printed, unlike an absent one.
  EXPECT_THAT(FormatTip({.common = tagRoomNetStat{}}),
              testing::EndsWith("RTT:0\r\n\rSvrInfo: IP:0.0.0.0:0 bTcp:0\r\n"));
  // No packets must give 0.00% and not a division by zero; a cValid of 2 prints as 0.
  EXPECT_THAT(FormatTip({.audio = {{.received = {.cValid = 2}}}}),
              testing::HasSubstr("Valid: 0\r\nPkg: 0(total) 0.00%"));
}

TEST(QualityTips, AShareOfManyPacketsDoesNotOverflow) {
  // 60,000,000 times 100 already exceeds 32 bits, so the share needs wider arithmetic.
  EXPECT_THAT(AudioBlock({.received = {.dwPackets = 4'000'000'000, .dwLost = 60'000'000}}),
              testing::HasSubstr("(total) 1.50%"));
}

}  // namespace
}  // namespace veltro
