#include "examples/video_recorder.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <vector>

#include "tests/support/files.h"

namespace veltro {
namespace {

constexpr size_t kPictureSize = 4 * 2 * 3 / 2;

// A picture of 4x2 from `identifier`.
av::VideoFrame Picture(const char* identifier, std::vector<uint8_t>& data) {
  return {.identifier = identifier,
          .desc = {.color_format = av::COLOR_FORMAT_I420, .width = 4, .height = 2},
          .data_size = static_cast<uint32_t>(data.size()),
          .data = data.data()};
}

TEST(VideoRecorderTest, WritesAY4mFileAndCountsItsPictures) {
  const test::TempDir folder;
  std::vector<uint8_t> data(kPictureSize, 'p');
  const av::VideoFrame frame = Picture("a b", data);
  VideoRecorder recorder(folder.path(), frame);
  EXPECT_EQ(recorder.Summary(), "0 pictures of 4x2");
  EXPECT_FALSE(recorder.Add(frame));
  EXPECT_EQ(recorder.Summary(), "1 picture of 4x2");
  EXPECT_FALSE(recorder.Add(frame));
  EXPECT_EQ(recorder.Summary(), "2 pictures of 4x2");
  EXPECT_EQ(recorder.path(), folder / "a%20b.y4m");
  const std::string picture = "FRAME\n" + std::string(data.size(), 'p');
  EXPECT_EQ(test::ReadFile(recorder.path()), "YUV4MPEG2 W4 H2 F15:1 Ip A1:1 C420jpeg\n" + picture + picture);
}

// As on a full disk: a file that cannot take its header is removed, as it would be no Y4M file, and one that can take
// no picture keeps its header alone; either way the pictures that came are told as none written.
TEST(VideoRecorderTest, AFileThatTakesNoPictureIsToldAsNoneWritten) {
  const std::string header = "YUV4MPEG2 W4 H2 F15:1 Ip A1:1 C420jpeg\n";
  const struct {
    rlim_t limit;
    const char* left;  // in the file, or null where it is removed
  } cases[] = {{10, nullptr}, {header.size() + 3, header.c_str()}};
  for (const auto& [limit, left] : cases) {
    SCOPED_TRACE(limit);
    const test::TempDir folder;
    std::vector<uint8_t> data(kPictureSize, 'p');
    const av::VideoFrame frame = Picture("ann", data);
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto old_handler = signal(SIGXFSZ, SIG_IGN);
    rlimit small = before;
    small.rlim_cur = limit;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    VideoRecorder recorder(folder.path(), frame);
    const bool stopped = recorder.Add(frame);
    EXPECT_FALSE(recorder.Add(frame));
    setrlimit(RLIMIT_FSIZE, &before);
    signal(SIGXFSZ, old_handler);

    EXPECT_EQ(stopped, left != nullptr);
    if (left) {
      EXPECT_EQ(test::ReadFile(folder / "ann.y4m"), left);
    } else {
      EXPECT_FALSE(std::filesystem::exists(folder / "ann.y4m"));
      EXPECT_EQ(recorder.unwritten(), folder / "ann.y4m");
    }
    EXPECT_EQ(recorder.failure(), std::errc::file_too_large);
    EXPECT_EQ(recorder.Summary(), "2 pictures of 4x2, none of which could be written");
  }
}

// A recording that stops after some pictures tells how many came, and how many of them its file holds.
TEST(VideoRecorderTest, OneThatStopsTellsHowManyPicturesCameAndHowManyWereWritten) {
  const std::string header = "YUV4MPEG2 W4 H2 F15:1 Ip A1:1 C420jpeg\n";
  const test::TempDir folder;
  std::vector<uint8_t> data(kPictureSize, 'p');
  const av::VideoFrame frame = Picture("ann", data);
  const std::string picture = "FRAME\n" + std::string(data.size(), 'p');
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  const auto old_handler = signal(SIGXFSZ, SIG_IGN);
  rlimit small = before;
  small.rlim_cur = header.size() + picture.size() + 3;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  VideoRecorder recorder(folder.path(), frame);
  const bool stops[] = {recorder.Add(frame), recorder.Add(frame), recorder.Add(frame)};
  setrlimit(RLIMIT_FSIZE, &before);
  signal(SIGXFSZ, old_handler);

  EXPECT_FALSE(stops[0]);
  EXPECT_TRUE(stops[1]);
  EXPECT_FALSE(stops[2]);
  EXPECT_EQ(test::ReadFile(folder / "ann.y4m"), header + picture);
  EXPECT_EQ(recorder.Written(), "1 picture of 4x2");
  EXPECT_EQ(recorder.Summary(), "3 pictures of 4x2, 1 of which could be written");
}

}  // namespace
}  // namespace veltro
