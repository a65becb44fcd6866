#include "examples/video_recorder.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/files.h"

namespace veltro {
namespace {

TEST(VideoRecorderTest, WritesAY4mFileAndCountsItsPictures) {
  const test::TempDir folder;
  std::vector<uint8_t> data(4 * 2 * 3 / 2, 'p');
  const av::VideoFrame frame{.identifier = "a b",
                             .desc = {.color_format = av::COLOR_FORMAT_I420, .width = 4, .height = 2},
                             .data_size = static_cast<uint32_t>(data.size()),
                             .data = data.data()};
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

}  // namespace
}  // namespace veltro
