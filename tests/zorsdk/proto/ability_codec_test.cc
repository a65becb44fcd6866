#include "zorsdk/proto/ability_codec.h"

#include <gtest/gtest.h>

#include "tests/support/bytes.h"

namespace veltro::ZorRoomLogic::CmdCodec {
namespace {

using test::Hex;

const std::string kMaskItems =
    "0002 0001 A2  0003 0001 A3  0004 0001 A4  0005 0004 A5000001  0006 0002 AA88  0007 0001 A7  0008 0001 A8  "
    "0009 0001 A9 ";

tagZorAbilityOption WithMasks(tagZorAbilityOption option) {
  option.bufVP8Enc = Hex("A2");
  option.bufH264Enc = Hex("A3");
  option.bufVP8Dec = Hex("A4");
  option.bufH264Dec = Hex("A5000001");
  option.bufStereoEnc = Hex("AA88");
  option.bufMonoEnc = Hex("A7");
  option.bufStereoDec = Hex("A8");
  option.bufMonoDec = Hex("A9");
  return option;
}

tagZorAbilityOption Decoded(ByteSpan block) {
  tagZorAbilityOption option;
  EXPECT_TRUE(CZorAbilityCodec().Decode(block, option));
  return option;
}

TEST(AbilityCodec, EncodesTheItemsWhoseFlagIsSet) {
  tagZorAbilityOption option = WithMasks({
      .stGeneralLimit = {.cExtra = 9, .cEnvType = 5},
      .cAudioCap = 3,
      .strText = "a\xC3\xA9",
      .bufQosParam = Hex("FF"),
      .cAudioSwitches = 0xFF,
      .bufUDTQosParam = Hex("FF"),
  });
  const struct {
    uint32_t flags;
    std::string block;
  } cases[] = {
      {0, "0000"},
      {0x0001, "0001  0001 0001 05"},
      {0x00AA, "0004  0002 0001 A2  0004 0001 A4  0006 0002 AA88  0008 0001 A8"},
      {0x04CC, "0005  0003 0001 A3  0004 0001 A4  0007 0001 A7  0008 0001 A8  000C 0003 61C3A9"},
      {0x02F0, "0005  0005 0004 A5000001  0006 0002 AA88  0007 0001 A7  0008 0001 A8  000A 0001 03"},
      {0x17FF, "000C  0001 0001 05 " + kMaskItems + "000A 0001 03  000C 0003 61C3A9  0010 0001 09"},
      {0x80002801, "0004  0001 0001 05"},  // flags without an item of their own are counted all the same
  };
  for (const auto& c : cases) {
    option.dwFlags = c.flags;
    CBIBuffer block;
    EXPECT_TRUE(CZorAbilityCodec().Encode(&option, block));
    EXPECT_EQ(block, Hex(c.block)) << "flags 0x" << std::hex << c.flags;
  }
}

TEST(AbilityCodec, AppendsToABodyAndKeepsEmptyItems) {
  CBIPack body;
  body.Adduint8(0xEE);
  EXPECT_TRUE(CZorAbilityCodec().EncodeBody({.dwFlags = EAOF_VP8ENC | EAOF_TEXT}, body));
  EXPECT_EQ(body.GetBufferOut(), Hex("EE  0002  0002 0000  000C 0000"));
}

TEST(AbilityCodec, RefusesAValueThatItsLengthFieldCannotHold) {
  tagZorAbilityOption option{.dwFlags = EAOF_TEXT, .strText = std::string(0xFFFF, 'x')};
  CBIBuffer block;
  EXPECT_TRUE(CZorAbilityCodec().Encode(&option, block));
  option.strText += 'x';
  EXPECT_FALSE(CZorAbilityCodec().Encode(&option, block));
}

TEST(AbilityCodec, DecodesEveryItemOfAServer) {
  const tagZorAbilityOption expected = WithMasks({
      .dwFlags = 0x29FE,
      .bufQosParam = Hex("0B0B"),
      .bufAudioFec = Hex("0D"),
      .dwAudioDuration = 0x128,
      .cAudioSwitches = 0x15,
      .bufUDTParam = Hex("12"),
      .bufSubVideoQosParam = Hex("13"),
      .bufSubMediaQosParam = Hex("14"),
      .byFlag21 = 21,
      .byFlag22 = 22,
      .bufUDTQosParam = Hex("19"),
  });
  EXPECT_EQ(Decoded(Hex("0012 " + kMaskItems +
                        "000B 0002 0B0B  000D 0001 0D  000E 0004 28010000  000F 0001 15  0012 0001 12  0013 0001 13  "
                        "0014 0001 14  0015 0001 15  0016 0001 16  0019 0001 19")),
            expected);
}

TEST(AbilityCodec, KeepsTheWholeItemsOfAnOddBlock) {
  const tagZorAbilityOption first_only{.dwFlags = EAOF_VP8ENC, .bufVP8Enc = Hex("A2")};
  const struct {
    const char* name;
    const char* block;
    tagZorAbilityOption expected;
  } cases[] = {
      {"no bytes", "", {}},
      {"half a count", "00", {}},
      {"count too low", "0000  0002 0001 A2", first_only},
      {"count too high", "FFFF  0002 0001 A2", first_only},
      {"cut in a tag", "0002  0002 0001 A2  00", first_only},
      {"cut in a length", "0002  0002 0001 A2  0003 00", first_only},
      {"a length beyond the bytes", "0002  0002 0001 A2  0003 FFFF 0004 0001 A4", first_only},
      {"unknown tags and the member's own are passed over",
       "0006  0001 0001 05  000A 0001 03  000C 0001 61  0010 0001 09  0111 0004 00030000  0002 0001 A2", first_only},
      {"the later of two items holds", "0002  0002 0002 FFFF  0002 0001 A2", first_only},
      {"an empty value still sets its flag", "0002  0003 0000  0019 0000", {.dwFlags = 0x2004}},
      {"a short number is 0 and does not reach into the next item",
       "0005  000E 0004 14000000  000E 0002 2800  000F 0001 3F  000F 0000  0015 0000  0016 0001 07",
       {.dwFlags = EAOF_AUDIOSWITCHES, .byFlag22 = 7}},
  };
  for (const auto& c : cases) EXPECT_EQ(Decoded(Hex(c.block)), c.expected) << c.name;
}

}  // namespace
}  // namespace veltro::ZorRoomLogic::CmdCodec
