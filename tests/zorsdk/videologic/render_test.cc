/*
 * Follows decoded pictures from a stream index to a member's render, through conversion and
 * scaling, and tests the same conversion as clients call it. CStreamIndexTable ties an index to a
 * member, CRenderTable ties a member to its display, and CFrameAdapter makes the picture in the
 * format and size asked for. The threaded tests pin down the order that callers depend on: once a
 * removal returns, the old display gets nothing more. The conversion tests check that results stay
 * in their own adapter's buffers and that refused frames yield no data.
 */
#include <veltro/av/error.h>

#include <future>
#include <thread>

#include "tests/support/failing_malloc.h"
#include "tests/support/media.h"
#include "tests/zorsdk/videologic/video_member.h"

namespace veltro::test {
namespace {

using testing::Each;
using testing::ElementsAre;
using testing::IsEmpty;

constexpr uint64_t kAnn = 1001;
// Needs more than 32 bits, so code that cut the number down would mistake it for 2.
constexpr uint64_t kBob = 0x1'0000'0002;

TEST(StreamIndexTableTest, KeepsIndexesAndHandsNoneOutTwice) {
  CStreamIndexTable table;
  // Index 0 means "none", both for the number 0 and for a lookup that fails, so real indexes start
  // at 1.
  EXPECT_EQ(table.Add(0), 0u);
  for (const uint32_t index : {1, 2, 3}) EXPECT_EQ(table.Add(kBob + index), index);
  EXPECT_EQ(table.Add(kBob + 2), 2u);

  for (const uint64_t uin : {kBob + 2, kBob + 1, kAnn, uint64_t{0}}) table.Remove(uin);
  for (const uint32_t index : {0, 1, 2, 4}) EXPECT_EQ(table.GetUin(index), 0u) << index;
  // Indexes 1 and 2 are free by now, yet the new member gets 4. Reusing one would hand it frames
  // still on their way to the member that left.
  EXPECT_EQ(table.Add(kAnn), 4u);
  EXPECT_EQ(table.CopyMap(), (CStreamIndexTable::Map{{kAnn, 4}, {kBob + 3, 3}}));

  table.Clear();
  EXPECT_EQ(table.Find(kAnn), 0u);
  EXPECT_EQ(table.GetUin(3), 0u);
}

TEST(RenderTest, APictureComesAsAskedForOrNotAtAll) {
  const struct {
    const char* name;
    tagSIZE frame;
    std::optional<tagSIZE> wanted;
    bool rgb24;
    tagSIZE delivered;  // 0 by 0: dropped
    size_t bytes;
  } cases[] = {
      {"as decoded", {64, 48}, std::nullopt, false, {64, 48}, 4608},
      {"no size asked", {64, 48}, tagSIZE{0, 0}, true, {64, 48}, 9216},
      {"negative", {64, 48}, tagSIZE{-8, -8}, false, {64, 48}, 4608},
      {"scaled", {64, 48}, tagSIZE{32, 96}, true, {32, 96}, 9216},
      {"rounded up", {64, 48}, tagSIZE{3, 5}, false, {4, 6}, 36},
      {"one side asked", {64, 48}, tagSIZE{1, 0}, false, {4, 4}, 24},
      {"too large to scale, and need not be", {2562, 4}, std::nullopt, false, {2562, 4}, 15372},
      {"odd, and left so", {5, 3}, tagSIZE{0, 0}, false, {5, 3}, 27},
      {"odd", {63, 47}, std::nullopt, false, {}, 0},
      {"from too large", {2562, 4}, tagSIZE{64, 48}, false, {}, 0},
      {"to too large", {64, 48}, tagSIZE{2562, 48}, false, {}, 0},
      {"to absurd", {64, 48}, tagSIZE{INT32_MAX, INT32_MAX}, true, {}, 0},
  };
  // An I420 picture takes width * height * 3 / 2 bytes, so 64x48 gives 4608, and RGB24 takes 3 per
  // pixel. A requested size is rounded up to even sides of at least 4: 3x5 becomes 4x6, and 1x0
  // becomes 4x4. The 5x3 frame, left unscaled, needs 15 + 2 * (3 * 2) = 27 bytes, as its chroma
  // sides round up.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Display display(c.wanted, c.rgb24);
    CRenderTable table(VideoKind::kCamera);
    table.SetRender(kAnn, &display);
    const CBIBuffer grey(20000, 128);  // longer than any of the frames
    table.Render(kAnn, {grey, c.frame, kFrameI420}, 0, 0);

    const auto pictures = display.pictures.Take();
    // Has to stop the test on a mismatch, because the first picture is read below.
    ASSERT_EQ(pictures.size(), c.bytes == 0 ? 0u : 1u);
    if (pictures.empty()) continue;
    EXPECT_EQ(pictures[0].size, c.delivered);
    // Luma runs from 16 to 235, so a grey of 128 becomes (128 - 16) * 255 / 219, about 130, in
    // RGB.
    EXPECT_EQ(pictures[0].data, CBIBuffer(c.bytes, c.rgb24 ? 130 : 128));
  }
}

TEST(RenderTest, EveryFormatKeepsItsColourThroughConversionAndScaling) {
  // Appends to the bytes it is given, so nested calls read from the inside out: luma, then u, then
  // v makes I420, and swapping the two makes YV12.
  const auto repeat = [](CBIBuffer unit, int times, CBIBuffer bytes = {}) {
    while (times-- > 0) bytes.insert(bytes.end(), unit.begin(), unit.end());
    return bytes;
  };
  constexpr uint8_t y = 81, u = 90, v = 240;  // red
  const CBIBuffer luma(64, y);
  const std::pair<uint32_t, CBIBuffer> frames[] = {
      {kFrameRGB24, repeat({0, 0, 255}, 64)},
      {kFrameI420, repeat({v}, 16, repeat({u}, 16, luma))},
      {kFrameYV12, repeat({u}, 16, repeat({v}, 16, luma))},
      {kFrameYUY2, repeat({y, u, y, v}, 32)},
      {kFrameUYVY, repeat({u, y, v, y}, 32)},
      {kFrameYUYV, repeat({y, u, y, v}, 32)},
      {kFrameRGB32, repeat({0, 0, 255, 0}, 64)},
      {kFrameNV12, repeat({u, v}, 16, luma)},
  };
  CFrameAdapter adapter;
  for (const auto& [format, data] : frames) {
    SCOPED_TRACE(format);
    // Both sizes have 64 pixels of a single colour, so the same reference bytes serve for either.
    // The 40 dB leave room for rounding in the conversion.
    for (const tagSIZE size : {tagSIZE{8, 8}, tagSIZE{16, 4}}) {
      EXPECT_GT(Psnr(adapter.Adapt({data, {8, 8}, format}, size, true).value().data, frames[0].second), 40);
      EXPECT_GT(Psnr(adapter.Adapt({data, {8, 8}, format}, size, false).value().data, frames[1].second), 40);
    }
    // One byte too few is refused in every format.
    EXPECT_FALSE(adapter.Adapt({ByteSpan(data).first(data.size() - 1), {8, 8}, format}, {}, false));
  }
  // The RGB32 bytes are the longest of all, so it is the unknown format 7 that is refused here and
  // not the length.
  EXPECT_FALSE(adapter.Adapt({frames[6].second, {8, 8}, 7}, {}, false));

  const tagVideoFrame rgb{frames[0].second, {8, 8}, kFrameRGB24};
  // The format already matches, but a forced conversion still has to give bytes at another
  // address.
  const ByteSpan copy = adapter.ConvertFrame(rgb, kFrameRGB24, /*force=*/true).data;
  EXPECT_NE(copy.data(), rgb.data.data());
  EXPECT_EQ(ToBuffer(copy), frames[0].second);
}

TEST(RenderTest, DecodedFramesFindTheirMemberByIndex) {
  Display display;
  VideoMember viewer(1);
  viewer->SetVideoRender(kAnn, &display);
  viewer->SetVideoRender(kBob, &display);
  viewer->SetVideoRender(kAnn, nullptr);
  viewer->SetExternalCaptureMode(true);
  EXPECT_EQ(viewer->GetStreamIndex(kAnn), 0u);
  ASSERT_EQ(viewer->GetStreamIndex(kBob), 2u);

  const CBIBuffer nv12 = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 21, 31, 22, 32, 23, 33, 24, 34};
  // 0 is no index, 1 went with Ann's render and 3 was never handed out.
  for (const uint32_t index : {0, 1, 3}) EXPECT_FALSE(viewer->OnRecvRemoteFrame(index, kAvoxColorNV12, nv12, 4, 4, 0));
  EXPECT_FALSE(viewer->OnRecvRemoteFrame(2, 1, nv12, 4, 4, 0));
  // 4x6 in I420 needs 36 bytes and the buffer holds 24.
  EXPECT_FALSE(viewer->OnRecvRemoteFrame(2, kAvoxColorI420, nv12, 4, 6, 0));
  EXPECT_TRUE(viewer->OnRecvRemoteFrame(2, kAvoxColorNV12, nv12, 4, 4, 7));

  const CBIBuffer i420 = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 21, 22, 23, 24, 31, 32, 33, 34};
  // NV12 interleaves its chroma as 21, 31, 22, 32, and the display gets it split into 21 to 24 and
  // 31 to 34. A single picture also shows that the refused calls delivered nothing.
  EXPECT_THAT(display.pictures.Take(),
              ElementsAre(testing::FieldsAre(kBob, VideoKind::kCamera, tagSIZE{4, 4}, 7, kVideoSrcCamera, i420)));
}

TEST(RenderTest, AFrameThatOutlastsItsMembersRenderDoesNotReachTheNextMembers) {
  const CBIBuffer picture = MovingPicture(32, 24, 0);
  for (const bool clear : {false, true}) {
    Display display;
    VideoMember viewer(1);
    viewer->SetVideoRender(kAnn, &display);
    // Stands for a frame that was queued while Ann still had a render. Bob's render is set before
    // that frame arrives, so a recycled index would show her picture as his.
    const uint32_t queued_under = viewer->GetStreamIndex(kAnn);
    clear ? viewer->ClearVideoRender() : viewer->SetVideoRender(kAnn, nullptr);
    viewer->SetVideoRender(kBob, &display);
    EXPECT_FALSE(viewer->OnRecvRemoteFrame(queued_under, kAvoxColorI420, picture, 32, 24, 0));
    EXPECT_THAT(display.pictures.all(), IsEmpty());
  }
}

TEST(RenderTest, SendersThatNobodyWatchesAreBoundedAndDisplaceNoOther) {
  Display display;
  CRenderTable table(VideoKind::kSecondStream);
  // Admitted before it has a render, so the check below also shows that gaining one doesn't change
  // its index.
  const uint32_t index = table.AdmitSender(kAnn);
  table.SetRender(kAnn, &display);
  for (uint64_t uin = 1; uin <= 100; ++uin) table.AdmitSender(uin);
  // The one on top of the limit is Ann, who is watched and doesn't count towards it. Among the
  // others the earliest make way: 1 is gone and 100 is still there.
  EXPECT_EQ(table.indexes().CopyMap().size(), CRenderTable::kMaxUnwatchedSenders + 1);
  EXPECT_EQ(table.AdmitSender(kAnn), index);
  EXPECT_EQ(table.indexes().Find(1), 0u);
  EXPECT_NE(table.indexes().Find(100), 0u);
}

TEST(RenderTest, RemovalWaitsForThePictureInFlight) {
  Display successor;
  const std::function<void(CRenderTable&)> removals[] = {
      [](CRenderTable& table) { table.SetRender(kAnn, nullptr); },
      [&](CRenderTable& table) { table.SetRender(kAnn, &successor); },
      [](CRenderTable& table) { table.Clear(); },
  };
  const CBIBuffer picture = MovingPicture(32, 24, 0);
  for (const auto& remove : removals) {
    CRenderTable table(VideoKind::kSecondStream);
    CKLEvent entered, resume;
    Display display;
    // Holds the decoder thread inside the display's callback, so that the removal is sure to start
    // while a picture is in flight.
    display.on_check = [&] {
      entered.Post();
      resume.Wait();
    };
    table.SetRender(kAnn, &display);
    // Declared after the table, the events and the display, so it is joined before any of them is
    // destroyed.
    std::jthread decoder([&] { table.Render(kAnn, {picture, {32, 24}, kFrameI420}, 0, 0); });
    entered.Wait();

    // The launch policy matters: a deferred task would never start, and wait_for would report that
    // instead of a timeout. Counting right after the removal shows that the picture had arrived by
    // the time it returned.
    auto removal = std::async(std::launch::async, [&] {
      remove(table);
      return display.pictures.size();
    });
    EXPECT_EQ(removal.wait_for(30ms), std::future_status::timeout);
    resume.Post();
    EXPECT_EQ(removal.get(), 1u);
    // The old display must stay at one picture. Only the removal that puts the successor in its
    // place leaves anyone to receive this one, hence the single picture counted after the loop.
    table.Render(kAnn, {picture, {32, 24}, kFrameI420}, 0, 0);
    EXPECT_EQ(display.pictures.size(), 1u);
  }
  EXPECT_EQ(successor.pictures.size(), 1u);
}

TEST(RenderTest, ARenderMayRemoveItselfFromInsideItsCall) {
  CRenderTable table(VideoKind::kCamera);
  Display display;
  // Runs on the thread that is delivering the picture, so a Clear that waited for that delivery
  // would wait for itself. The picture isn't delivered afterwards either.
  display.on_check = [&] { table.Clear(); };
  table.SetRender(kAnn, &display);
  table.Render(kAnn, {MovingPicture(32, 24, 0), {32, 24}, kFrameI420}, 0, 0);
  EXPECT_THAT(display.pictures.all(), IsEmpty());
}

TEST(ConvertFormatAndScaleTest, DescribesWhatItMadeAndRefusesTheRest) {
  using namespace av;
  // Refused rows leave out width and bytes, which makes them 0. A target with one side of 0 takes
  // the whole size of the source, so 0x24 gives 64x48 and 64 * 48 * 3 = 9216 bytes.
  const struct {
    const char* name;
    VideoFrameDesc source;
    uint32_t source_bytes;
    VideoFrameDesc target;
    int32_t result;
    uint32_t width, bytes;
  } cases[] = {
      {"scaled", {COLOR_FORMAT_I420, 64, 48}, 4608, {COLOR_FORMAT_RGB24, 32, 24}, AV_OK, 32, 2304},
      {"from RGB", {COLOR_FORMAT_RGB24, 32, 24}, 2304, {COLOR_FORMAT_I420, 64, 48}, AV_OK, 64, 4608},
      {"no size asked", {COLOR_FORMAT_I420, 64, 48}, 4608, {COLOR_FORMAT_RGB24, 0, 24}, AV_OK, 64, 9216},
      {"unknown source", {ColorFormat{1}, 64, 48}, 4608, {COLOR_FORMAT_I420, 64, 48}, AV_ERR_NOT_IMPLEMENTED},
      {"unknown target", {COLOR_FORMAT_I420, 64, 48}, 4608, {ColorFormat{1}, 64, 48}, AV_ERR_NOT_IMPLEMENTED},
      {"short", {COLOR_FORMAT_I420, 64, 48}, 4607, {COLOR_FORMAT_I420, 64, 48}, AV_ERR_INVALID_ARGUMENT},
      {"to odd", {COLOR_FORMAT_I420, 64, 48}, 4608, {COLOR_FORMAT_I420, 33, 24}, AV_ERR_INVALID_ARGUMENT},
      {"to too large", {COLOR_FORMAT_I420, 64, 48}, 4608, {COLOR_FORMAT_I420, 2562, 2}, AV_ERR_INVALID_ARGUMENT},
      {"to absurd", {COLOR_FORMAT_I420, 64, 48}, 4608, {COLOR_FORMAT_I420, 1u << 31, 2}, AV_ERR_INVALID_ARGUMENT},
  };
  CBIBuffer grey(4608, 128);
  CFrameAdapter adapter;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VideoFrame target{.desc = c.target};
    EXPECT_EQ(ConvertClientFrame(adapter, target, {.desc = c.source, .data_size = c.source_bytes, .data = grey.data()}),
              c.result);
    // Checked for failures as well: a refused conversion must leave the target's size at 0.
    ASSERT_EQ(target.data_size, c.bytes);
    if (c.result != AV_OK) continue;
    EXPECT_EQ(target.desc.width, c.width);
    // The range covers both directions: grey 128 becomes about 130 in RGB, and RGB 128 becomes a
    // luma of about 126.
    EXPECT_THAT(CBIBuffer(target.data, target.data + c.bytes),
                Each(testing::AllOf(testing::Ge(125), testing::Le(131))));
  }
}

TEST(ConvertFormatAndScaleTest, CopiesNothingNeedlesslyAndKeepsAdaptersApart) {
  CBIBuffer picture = MovingPicture(64, 48, 0), other = MovingPicture(64, 48, 9);
  CFrameAdapter adapter;
  const av::VideoFrame source{.desc = {av::COLOR_FORMAT_I420, 64, 48}, .data_size = 4608, .data = picture.data()};
  av::VideoFrame target{.desc = source.desc};
  ASSERT_EQ(ConvertClientFrame(adapter, target, source), av::AV_OK);
  // With format and size already right, the target points at the source's own bytes, so it is
  // valid only as long as they are.
  EXPECT_EQ(target.data, picture.data());

  target.desc = {av::COLOR_FORMAT_RGB24, 32, 24};
  ASSERT_EQ(ConvertClientFrame(adapter, target, source), av::AV_OK);
  // Copied, because the target points into a buffer that a later conversion could overwrite. The
  // other thread converts a different picture with its own adapter, and it has finished before the
  // comparison.
  const CBIBuffer made(target.data, target.data + target.data_size);
  std::jthread([&] {
    CFrameAdapter its_own;
    av::VideoFrame elsewhere{.desc = target.desc};
    ConvertClientFrame(its_own, elsewhere, {.desc = source.desc, .data_size = 4608, .data = other.data()});
  }).join();
  EXPECT_EQ(CBIBuffer(target.data, target.data + target.data_size), made);
}

// A caller's thread may have no memory to spare: a conversion asks for none beyond its buffers, such as the C library's
// record of a thread-local's destructor, whose refusal would end the process.
TEST(ConvertFormatAndScaleTest, AsksForNoMemoryBeyondItsBuffers) {
  if (kWhyNoFailingMalloc) GTEST_SKIP() << kWhyNoFailingMalloc;
  CBIBuffer picture = MovingPicture(64, 48, 0);
  const av::VideoFrame source{.desc = {av::COLOR_FORMAT_I420, 64, 48}, .data_size = 4608, .data = picture.data()};
  CFrameAdapter adapter;
  av::VideoFrame made{.desc = {av::COLOR_FORMAT_RGB24, 32, 24}};
  // Makes the adapter's buffers while memory can still be had.
  ASSERT_EQ(ConvertClientFrame(adapter, made, source), av::AV_OK);
  const CBIBuffer expected(made.data, made.data + made.data_size);

  av::VideoFrame same{.desc = source.desc}, scaled{.desc = made.desc};
  int32_t same_result = -1, scaled_result = -1;
  // A new thread has no thread-local state yet, so anything that the conversion set up for each
  // thread would have to ask for memory here and be refused. The refusals end with the lambda, and
  // the results are checked only after that.
  std::thread([&] {
    const MallocsFail fail(1, Refusal::kThatAndEveryLater);
    same_result = ConvertClientFrame(adapter, same, source);
    scaled_result = ConvertClientFrame(adapter, scaled, source);  // into the buffers that the first conversion made
  }).join();
  EXPECT_EQ(same_result, av::AV_OK);
  EXPECT_EQ(same.data, picture.data());
  ASSERT_EQ(scaled_result, av::AV_OK);
  EXPECT_EQ(CBIBuffer(scaled.data, scaled.data + scaled.data_size), expected);
}

}  // namespace
}  // namespace veltro::test
