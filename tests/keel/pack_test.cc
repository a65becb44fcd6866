/*
 * Checks the binary writer and reader, the text conversions and the sequence numbers against exact
 * values. The writer and reader keep a state that turns false at the first failure, so callers can
 * check once at the end. Integers are big-endian unless told otherwise.
 */
#include "keel/pack.h"

#include <gmock/gmock.h>

#include "keel/seq_mgr.h"
#include "keel/text.h"
#include "tests/support/bytes.h"

namespace veltro {
namespace {

using test::Hex;

TEST(Pack, WritesIntegersRunsAndPrefixedBytes) {
  CBIPack pack;
  pack.Adduint16(0);
  pack.Adduint32(0x01020304, kLittleEndian);
  pack.Adduint64(0x0102030405060708);
  pack.AddStrLenByte("hi");
  pack.AddTLV(9, Hex("AA"));
  // Writes the count as two bytes, then the items: 0002 05 06.
  pack.AddRun<uint16_t>(std::vector<uint8_t>{5, 6}, [&](uint8_t item) { pack.Adduint8(item); });
  pack.Setuint16(0xBEEF, 0);
  EXPECT_TRUE(pack.ok());
  EXPECT_EQ(ToBuffer(pack.bytes()), Hex("BEEF 04030201 0102030405060708 026869 00090001AA 00020506"));

  // One byte of length holds at most 255.
  pack.AddBufLenByte(CBIBuffer(256));
  EXPECT_FALSE(pack.ok());
}

TEST(Pack, AShortReadConsumesNothingAndLeavesTheValue) {
  const CBIBuffer bytes = Hex("0001 0005 AA");
  CBIPackReader reader(bytes);
  uint64_t wide = 7;
  uint16_t tag = 7;
  CBIBuffer value = Hex("77");
  EXPECT_FALSE(reader.Getuint64(wide));
  EXPECT_FALSE(reader.GetTLV(tag, value));
  // Reads a length of 0x00010005, far more than the five bytes there.
  EXPECT_FALSE(reader.GetBufLenDword(value));
  EXPECT_FALSE(reader.GetBuf(value, UINT64_MAX));
  EXPECT_EQ(std::tie(wide, tag, value), std::tuple(7u, 7, Hex("77")));

  // Still at the start after four failures: 00 01 read as little-endian is 0x0100.
  EXPECT_TRUE(reader.Getuint16(tag, kLittleEndian));
  EXPECT_EQ(tag, 0x0100);
  EXPECT_FALSE(reader.ok());
}

TEST(Pack, ARunCutShortKeepsItsWholeItems) {
  // The count claims over four billion items; two and a half follow.
  const CBIBuffer bytes = Hex("FFFFFFFF 0001 0002 00");
  CBIPackReader reader(bytes);
  std::vector<uint16_t> items;
  EXPECT_FALSE(reader.GetRun<uint32_t>(items, [&](uint16_t& item) { reader.Getuint16(item); }));
  EXPECT_THAT(items, testing::ElementsAre(1, 2));
}

TEST(Text, ConvertsAndReplacesWhatIsMalformed) {
  EXPECT_EQ(bi_utf82utf16("a\u4E2D\U0001F600"), u"a\u4E2D\U0001F600");
  EXPECT_EQ(bi_utf162utf8(std::u16string{u'a', 0xD800, u'b'}), "a\uFFFDb");
  // E4 opens a three-byte sequence that the end cuts off.
  EXPECT_EQ(kl::ValidUtf8("a\xFFz\xE4"), "a\uFFFDz\uFFFD");
  EXPECT_EQ(kl::GbkToUtf8("\xD6\xD0!\xD6"), "\u4E2D!\uFFFD");
  EXPECT_EQ(kl::Utf8ToGbk("\u4E2D\u0E01"), "\xD6\xD0?");
  EXPECT_EQ(kl::ValidUtf8(std::string(1000, 'x')), std::string(1000, 'x'));
}

TEST(SeqMgr, KnowsRecentNumbersOfEachCommandAndTakesThemAgainAfterAWrap) {
  CBICSSeqMgr sequences;
  // 70000 passes the 65536 values of a 16-bit number, so early numbers return and must count as
  // new.
  for (int i = 0; i < 70000; ++i) ASSERT_FALSE(sequences.IsCmdSeqRecved(0x16, sequences.GetNextSendSeq(0x15))) << i;
  const uint16_t last = sequences.GetNextSendSeq(0x15) - 1;
  EXPECT_TRUE(sequences.IsCmdSeqRecved(0x16, last));
  EXPECT_FALSE(sequences.HasCmdSeqRecved(0x19, last));
  // IsCmdSeqRecved records the number it is asked about; HasCmdSeqRecved just looks.
  EXPECT_FALSE(sequences.IsCmdSeqRecved(0x19, last)) << "asking does not record";
  EXPECT_TRUE(sequences.HasCmdSeqRecved(0x19, last));
}

}  // namespace
}  // namespace veltro
