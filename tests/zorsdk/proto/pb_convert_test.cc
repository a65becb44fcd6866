// The expected bytes are written out, so these tests pin the schemas' field numbers and types as well. Most records
// hold in each member the number of the field that it must travel in.

#include "zorsdk/proto/pb_convert.h"

#include <gtest/gtest.h>

#include <string>

#include "group_video_access.pb.h"
#include "keel/text.h"
#include "tests/support/bytes.h"

namespace veltro {
namespace {

using test::Hex;

// The varint fields `first` to `last` in hex, each holding its own number.
std::string Numbered(int first, int last) {
  std::string hex;
  for (int field = first; field <= last; ++field) {
    hex += kl::Format(" %02X %s %02X ", (field << 3) & 0xFF, field < 16 ? "" : "01", field);
  }
  return hex;
}

std::string Repeated(int count, const std::string& hex) { return count == 0 ? "" : hex + Repeated(count - 1, hex); }

CBIBuffer Wire(const google::protobuf::MessageLite& message) { return ToBuffer(AsBytes(message.SerializeAsString())); }

template <typename Message>
Message Parse(const std::string& hex) {
  const CBIBuffer bytes = Hex(hex);
  Message message;
  EXPECT_TRUE(message.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) << hex;
  return message;
}

template <typename Record, typename Message>
Message Convert(void (*convert)(const Record&, Message&), const Record& record) {
  Message message;
  convert(record, message);
  return message;
}

const std::string kEmptyCodecLimit = " 4A 10 08 00 10 00 18 00 20 00 28 00 30 00 38 00 40 00 ";

TEST(AbilityOptionToPb, SendsEveryLimitOfAFreshRecordAsZero) {
  const std::string general = "0A 1A 0A 0E 0A 00 10 00 18 00 20 00 28 00 30 00 38 00 10 00 18 00 20 00 2A 00 30 01 ";
  const std::string audio = "12 0A 08 00 10 00 18 00 22 00 2A 00 ";
  const std::string video = "1A CA 01 10 00 18 00 20 00 28 00 30 00 38 00 40 00" + Repeated(10, kEmptyCodecLimit) +
                            "5A 00 62 00 6A 00 72 00 ";
  EXPECT_EQ(Wire(Convert(AbilityOptionToPb, {})), Hex(general + audio + video + "22 00"));
}

TEST(AbilityOptionToPb, SendsTheGeneralLimitWithItsNamesInLowerCase) {
  const tagCPULimit cpu{2, 0x100000004, 3, 0x100000005, 6, 7, "Ab"};
  const auto message = Convert(AbilityOptionToPb, {.stGeneralLimit = {cpu, 2, 3, 4, "Windows", true}});
  EXPECT_EQ(Wire(message.general_limit()),
            Hex("0A 18 0A 02 61 62 10 02 18 03 20 84 80 80 80 10 28 85 80 80 80 10 30 06 38 07" + Numbered(2, 4) +
                "2A 07 77 69 6E 64 6F 77 73 30 02"));
}

TEST(AbilityOptionToPb, SendsTheAudioAndVideoLimits) {
  const tagCameraCapability camera{"Ab", {{640, 480, 15}, {1, 2, 3}}, 1};
  const auto message = Convert(AbilityOptionToPb, {
                                                      .stAudioLimit = {1, 2, 3, Hex("AA 88"), Hex("00 FF")},
                                                      .stVideoLimit = {camera,
                                                                       2,
                                                                       3,
                                                                       4,
                                                                       5,
                                                                       6,
                                                                       7,
                                                                       8,
                                                                       {{{1, 2, 3, 4, 5, 6, 7, 8}}},
                                                                       {{1, 2, 3, 4}},
                                                                       Hex("FF FF 00 00"),
                                                                       Hex("0C"),
                                                                       Hex("0D"),
                                                                       Hex("0E")},
                                                  });
  EXPECT_EQ(Wire(message.audio_limit()), Hex(Numbered(1, 3) + "22 02 AA 88 2A 02 00 FF"));
  EXPECT_EQ(Wire(message.video_limit()),
            Hex("0A 18 0A 02 41 62 12 08 08 80 05 10 E0 03 18 0F 12 06 08 01 10 02 18 03 18 01" + Numbered(2, 8) +
                "4A 10" + Numbered(1, 8) + Repeated(9, kEmptyCodecLimit) + "52 08" + Numbered(1, 4) +
                "5A 04 FF FF 00 00 62 01 0C 6A 01 0D 72 01 0E"));
}

TEST(AbilityOptionToPb, ProposesWhatIsGivenAndNothingElse) {
  constexpr uint32_t kNo = kParamNotGiven;
  const struct {
    const char* name;
    tagSpeciParam param;
    std::string wire;
  } cases[] = {
      {"datagram layer, without the timeline delta",
       {.pSpeciUDTParam = tagSpeciUDTParam{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 12, 13}},
       "0A 18" + Numbered(1, 12)},
      {"video",
       {.pSpeciVidParam = tagVideoParam{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}},
       "12 24" + Numbered(1, 17)},
      {"audio",
       {.pSpeciAudParam = tagAudParam{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}},
       "1A 1C" + Numbered(1, 14)},
      {"each value is judged by itself, and 0 is a value",
       {.pSpeciUDTParam = tagSpeciUDTParam{{kNo, 0, kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo}, 1}},
       "0A 04 10 00 60 01"},
      {"a record with nothing given is present and empty",
       {.pSpeciUDTParam = tagSpeciUDTParam{{kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo}, kNo}},
       "0A 00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Wire(Convert(AbilityOptionToPb, {.stSpeciParam = c.param}).speci_param()), Hex(c.wire)) << c.name;
  }
}

TEST(ReportToPb, SendsTheZerosOfFreshReports) {
  const std::string eight = "08 00 10 00 18 00 20 00 28 00 30 00 38 00 40 00";
  EXPECT_EQ(Wire(Convert(VideoReportStateToPb, {})), Hex(eight));
  EXPECT_EQ(Wire(Convert(AudioReportStateToPb, {})), Hex(eight + " 48 00 50 00"));
}

TEST(ReportToPb, SendsEveryAudioChannelInOrder) {
  const tagAudioReportState report{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, {{1, 2, 5, 3, 4, 6, 7}, {}}};
  EXPECT_EQ(Wire(Convert(AudioReportStateToPb, report)),
            Hex(Numbered(1, 10) + "5A 0E" + Numbered(1, 7) + "5A 0E 08 00 10 00 18 00 20 00 28 00 30 00 38 00"));
}

TEST(ReportToPb, SendsTheVideoStreamsWithoutTheUnreportedFigure) {
  const tagVideoSendStat sent{1, 2, 3, 4, 5, 6, 7, 8, 99, 9};
  const tagVideoRecvStat received{0x100000001, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
  EXPECT_EQ(Wire(Convert(VideoReportStateToPb, {1, 2, 3, 4, 5, 6, 7, 8, {sent, sent}, {received}})),
            Hex(Numbered(1, 8) + Repeated(2, "4A 12" + Numbered(1, 9)) + "52 2E 08 81 80 80 80 10" + Numbered(2, 19)));
}

TEST(SimpleBodyExtToPb, SendsOnlyTheValuesThatAreSet) {
  const auto head = [](const tagSimpleBodyExt& extension) {
    pb::AccessHead message;
    SimpleBodyExtToPb(extension, *message.mutable_simple_body_ext());
    return Wire(message);
  };
  EXPECT_EQ(head({}), Hex("FA 01 00"));
  EXPECT_EQ(head({.value2 = 0}), Hex("FA 01 02 10 00"));
  EXPECT_EQ(head({1, 2, 3}), Hex("FA 01 06" + Numbered(1, 3)));
}

TEST(PbToRecord, TellsAnAbsentAbilityResultFromAnEmptyOne) {
  const auto result = [](const char* hex) {
    return PbToAbilityOptionRes(Parse<pb::AbilityOptionRes>(hex)).videoLimitRes;
  };
  EXPECT_EQ(result(""), std::nullopt);
  EXPECT_EQ(result("0A 00"), 0u);
  EXPECT_EQ(result("0A 08 10 07 08 FF FF FF FF 0F"), 0xFFFFFFFFu);
}

TEST(PbToRecord, AMemberNeedsItsIdAndItsState) {
  const auto member = [](const char* hex) { return PbToAccountInfo(Parse<pb::AccountInfo>(hex)); };
  EXPECT_EQ(member("08 81 80 80 80 10 10 FF 03 18 82 02"), (tagUserInfo{0x100000001, 0xFF, 2}));
  EXPECT_EQ(member("08 07 10 00"), tagUserInfo{.uin = 7});
  EXPECT_EQ(member("08 07 18 02"), std::nullopt);
  EXPECT_EQ(member("10 01 18 02"), std::nullopt);
}

TEST(PbToRecord, APrivilegeNoticeNeedsBothValues) {
  const auto notice = [](const char* hex) { return PbToPrivilegeDiffNotify(Parse<pb::PrivilegeDiffNotifyReq>(hex)); };
  EXPECT_EQ(notice("08 00 10 09"), (tagPrivilegeDiffNotify{.diffType = 0, .privilege = 9}));
  EXPECT_EQ(notice("08 01"), std::nullopt);
  EXPECT_EQ(notice("10 01"), std::nullopt);
}

TEST(PbToRecord, AudioControlCarriesRecmBeforeRecn) {
  const auto control = [](const std::string& hex) { return PbToAudioControl(Parse<pb::AudioControl>(hex)); };
  EXPECT_EQ(control(Numbered(1, 20)),
            (tagAudioControl{1, 2, 3, 4, 5, 6, 8, 7, 9, 10, 1, 1, 1, 1, 1, 1, 17, 18, 19, 20}));

  using C = tagAudioControl;
  int field = 11;
  for (const auto flag : {&C::cAEC, &C::cAGC, &C::cNS, &C::cDTX, &C::cVAD, &C::cLostFeedback}) {
    tagAudioControl expected;
    expected.*flag = 1;
    EXPECT_EQ(control(Numbered(field, field)), expected) << "field " << field;
    ++field;
  }
}

TEST(PbToRecord, VideoControlCarriesHeightBeforeWidthForEachStreamPresent) {
  const auto control = [](const std::string& hex) { return PbToVideoControl(Parse<pb::VideoControl>(hex)); };
  constexpr tagViewStruct kView{1,  2,  4,  3,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                                16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30};
  EXPECT_EQ(control("12 4B" + Numbered(1, 30)), tagVideoControl{.smallStream = kView});
  EXPECT_EQ(control("0A 00 1A 02 28 0F"),
            (tagVideoControl{.bigStream = tagViewStruct{}, .subStream = tagViewStruct{.dwFps = 15}}));
}

TEST(PbToRecord, NetControlNeedsItsDatagramSettings) {
  const auto param = [](const std::string& hex) { return PbToUDTParam(Parse<pb::NetControl>(hex)); };
  EXPECT_EQ(param("0A 16" + Numbered(1, 11)), (tagUDTParam{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
  EXPECT_EQ(param("0A 00"), tagUDTParam{});
  EXPECT_EQ(param(""), std::nullopt);
}

TEST(Schema, AHeadCarriesANegativeResultAndGbkText) {
  const auto head =
      Parse<pb::GroupVideoHead>("08 01 12 16 08 05 10 8A 02 58 F8 FF FF FF FF FF FF FF FF 01 62 04 B4 ED CE F3");
  EXPECT_EQ(head.head_version(), 1u);
  EXPECT_EQ(head.access_head().seq(), 5u);
  EXPECT_EQ(head.access_head().cmd(), 0x10Au);
  EXPECT_EQ(head.access_head().value11(), -8);
  EXPECT_EQ(head.access_head().text12(), "\xB4\xED\xCE\xF3");
}

TEST(Schema, EachCommandHasItsFieldInTheBodies) {
  pb::GroupVideoBodyReq request;
  request.mutable_create_room_and_in_req()->mutable_ability_option();
  request.mutable_get_in_room_req();
  request.mutable_lost_data_upload_req()->mutable_audio_report_state();
  request.mutable_select_ability_req()->mutable_net_control();
  request.mutable_privilege_diff_notify_req()->set_value2(9);
  EXPECT_EQ(Wire(request), Hex("0A 02 0A 00  12 00  1A 03 D2 01 00  22 02 1A 00  4A 02 10 09"));

  pb::GroupVideoBodyRes reply;
  reply.mutable_create_room_and_in_res()->mutable_ability_option_res();
  reply.mutable_get_in_room_res()->add_accounts();
  reply.mutable_lost_data_upload_res()->set_data2("k");
  reply.mutable_select_ability_res();
  reply.mutable_privilege_diff_notify_res();
  EXPECT_EQ(Wire(reply), Hex("0A 02 52 00  12 02 32 00  1A 03 12 01 6B  22 00  4A 00"));
}

}  // namespace
}  // namespace veltro
