#include <gtest/gtest.h>
#include <signal.h>
#include <stb/stb_image.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "host_imaging.h"
#include "test_images.h"

namespace {

using hostimg::Bitmap;
using hostimg::SaveRadianceHdr;
using hostimg_test::Bytes;

class HdrSaveTest : public ::testing::Test {
 protected:
  // Checks the saved file with stb_image: every channel within one mantissa step of the linear value of
  // the source byte. Reports the first pixel that is off.
  void ExpectReadBackMatches(const std::string& path, const Bitmap& bitmap, const std::string& what) {
    int w = 0, h = 0, comp = 0;
    std::unique_ptr<float, void (*)(void*)> data(stbi_loadf(path.c_str(), &w, &h, &comp, 3), stbi_image_free);
    ASSERT_TRUE(data) << what << ": stb_image says " << stbi_failure_reason();
    ASSERT_EQ(w, bitmap.Width()) << what;
    ASSERT_EQ(h, bitmap.Height()) << what;
    for (int y = 0; y < h; ++y) {
      const uint8_t* row = bitmap.Row(y);
      for (int x = 0; x < w; ++x) {
        const uint8_t* p = row + x * 3;
        const double linear[3] = {hostimg_test::SrgbToLinear(p[0]), hostimg_test::SrgbToLinear(p[1]),
                                  hostimg_test::SrgbToLinear(p[2])};
        const double step = hostimg_test::MantissaStep(std::max({linear[0], linear[1], linear[2]}));
        for (int c = 0; c < 3; ++c) {
          const double got =
              data.get()[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 3 +
                         static_cast<size_t>(c)];
          ASSERT_LE(std::abs(got - linear[c]), step * 1.0001)
              << what << ": pixel " << x << "," << y << " channel " << c << " byte " << int(p[c]);
        }
      }
    }
  }

  hostimg_test::TempDir dir_;
};

TEST_F(HdrSaveTest, EveryByteValueInEveryChannelRoundTrips) {
  constexpr int kRows = 5;
  Bytes rgb;
  for (int y = 0; y < kRows; ++y)
    for (int v = 0; v < 256; ++v) {
      switch (y) {
        case 0:
          rgb.insert(rgb.end(), {uint8_t(v), uint8_t(v), uint8_t(v)});
          break;
        case 1:
          rgb.insert(rgb.end(), {uint8_t(v), uint8_t(255 - v), uint8_t(v * 7 + 3)});
          break;
        case 2:
          rgb.insert(rgb.end(), {uint8_t(v * 3), uint8_t(v), uint8_t(255 - v)});
          break;
        case 3:
          rgb.insert(rgb.end(), {uint8_t(v), 0, 0});
          break;  // one channel at a time:
        default:
          rgb.insert(rgb.end(), {0, uint8_t(v), 255});
          break;  // the small ones next to a large one
      }
    }
  const Bitmap bitmap = hostimg_test::MakeBitmap(256, kRows, rgb);
  const std::string path = dir_.File("values.hdr");
  std::string error;
  ASSERT_TRUE(SaveRadianceHdr(bitmap, path, error)) << error;
  EXPECT_TRUE(error.empty());
  ExpectReadBackMatches(path, bitmap, "all values");

  const hostimg_test::RgbeLayout layout = hostimg_test::ParseRgbe(hostimg_test::ReadBytes(path));
  ASSERT_EQ(layout.problem, "");
  EXPECT_EQ(layout.header, "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 5 +X 256\n");
  // Black is all zero, exponent included.
  EXPECT_EQ(Bytes(layout.pixels.begin(), layout.pixels.begin() + 4), Bytes(4, 0));
  // White: 1.0 = 128 * 2^(129 - 136).
  EXPECT_EQ(Bytes(layout.pixels.begin() + 255 * 4, layout.pixels.begin() + 256 * 4),
            (Bytes{128, 128, 128, 129}));
}

// RLE for widths 8..32767, flat scanlines otherwise, each well formed for a strict reader.
TEST_F(HdrSaveTest, WidthsChooseRleOrFlatScanlines) {
  for (int width : {1, 7, 8, 9, 300, 32767, 32768}) {
    constexpr int kHeight = 3;
    hostimg_test::Noise noise(static_cast<uint32_t>(width));
    Bytes rgb;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < width; ++x) {
        // Noise with stretches of one colour, so both runs and literals occur.
        const bool flat = (x / 50) % 2 == 1;
        for (int c = 0; c < 3; ++c) rgb.push_back(flat ? uint8_t(40 * c + y) : noise.Next());
      }
    const Bitmap bitmap = hostimg_test::MakeBitmap(width, kHeight, rgb);
    const std::string path = dir_.File("w" + std::to_string(width) + ".hdr");
    std::string error;
    ASSERT_TRUE(SaveRadianceHdr(bitmap, path, error)) << "width " << width << ": " << error;

    const hostimg_test::RgbeLayout layout = hostimg_test::ParseRgbe(hostimg_test::ReadBytes(path));
    ASSERT_EQ(layout.problem, "") << "width " << width;
    EXPECT_EQ(layout.header, "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 3 +X " + std::to_string(width) + "\n");
    const bool rle = width >= 8 && width <= 32767;
    EXPECT_EQ(layout.rleScanlines, rle ? kHeight : 0) << "width " << width;
    EXPECT_EQ(layout.flatScanlines, rle ? 0 : kHeight) << "width " << width;
    ExpectReadBackMatches(path, bitmap, "width " + std::to_string(width));
  }
}

// Long stretches of one value are cut into runs of at most 127, varied stretches into literal chunks of
// at most 128, and repeats too short to pay for a run stay inside literals.
TEST_F(HdrSaveTest, LongRunsAndLongLiteralsAreSplit) {
  constexpr int kWidth = 1000;
  hostimg_test::Noise noise(11);
  Bytes rgb;
  for (int x = 0; x < kWidth; ++x) rgb.insert(rgb.end(), {200, 100, 50});  // one value: runs only
  for (int x = 0; x < kWidth; ++x)  // no two neighbours alike in any component: literals only
    rgb.insert(rgb.end(),
               {uint8_t(128 + (x % 2) * 64 + x % 61), uint8_t(x % 2 ? 90 : 30), uint8_t(x % 3 * 70)});
  for (int x = 0; x < kWidth; ++x) {  // pairs and triples among noise, then a long stretch
    const uint8_t v = x >= 700 ? 77 : x % 10 < 3 ? uint8_t(x / 10) : noise.Next();
    rgb.insert(rgb.end(), {v, v, v});
  }
  const Bitmap bitmap = hostimg_test::MakeBitmap(kWidth, 3, rgb);
  const std::string path = dir_.File("runs.hdr");
  std::string error;
  ASSERT_TRUE(SaveRadianceHdr(bitmap, path, error)) << error;
  const Bytes file = hostimg_test::ReadBytes(path);
  const hostimg_test::RgbeLayout layout = hostimg_test::ParseRgbe(file);
  ASSERT_EQ(layout.problem, "");
  EXPECT_EQ(layout.longestRun, 127);
  EXPECT_EQ(layout.longestLiteral, 128);
  // The first scanline: the marker with the width (1000 = 0x03E8), then for each component seven runs of
  // 127 and one of 111, two bytes each.
  const size_t at = layout.header.size();
  ASSERT_GE(file.size(), at + 4 + 4 * 16);
  EXPECT_EQ(Bytes(file.begin() + at, file.begin() + at + 4), (Bytes{2, 2, 0x03, 0xE8}));
  for (size_t c = 0; c < 4; ++c)
    for (size_t run = 0; run < 8; ++run)
      EXPECT_EQ(file[at + 4 + c * 16 + run * 2], run < 7 ? 128 + 127 : 128 + 111)
          << "component " << c << " run " << run;
  ExpectReadBackMatches(path, bitmap, "runs and literals");
}

// Repeats of every length from 1 to 9 at every offset among noise: each of four or more becomes a run,
// shorter ones stay in literals, and every value comes back.
TEST_F(HdrSaveTest, EveryRepeatOfFourOrMoreIsARun) {
  constexpr int kWidth = 3000;
  hostimg_test::Noise noise(21);
  Bytes rgb;
  int x = 0, length = 1;
  while (x < kWidth) {
    const uint8_t v = noise.Next();
    for (int i = 0; i < length && x < kWidth; ++i, ++x) rgb.insert(rgb.end(), {v, uint8_t(v / 2), 255});
    for (int i = 0, gap = x % 11; i < gap && x < kWidth; ++i, ++x)
      rgb.insert(rgb.end(), {noise.Next(), noise.Next(), noise.Next()});
    length = length % 9 + 1;
  }
  const Bitmap bitmap = hostimg_test::MakeBitmap(kWidth, 1, rgb);
  const std::string path = dir_.File("repeats.hdr");
  std::string error;
  ASSERT_TRUE(SaveRadianceHdr(bitmap, path, error)) << error;
  const hostimg_test::RgbeLayout layout = hostimg_test::ParseRgbe(hostimg_test::ReadBytes(path));
  ASSERT_EQ(layout.problem, "");
  EXPECT_EQ(layout.repeatsInLiterals, 0);
  ExpectReadBackMatches(path, bitmap, "repeats");
}

TEST_F(HdrSaveTest, ReplacesAnExistingFileAndLeavesNothingElse) {
  const std::string path = dir_.File("out.hdr");
  hostimg_test::WriteBytes(path, Bytes{'o', 'l', 'd'});
  const Bitmap bitmap = hostimg_test::MakeBitmap(9, 2, Bytes(9 * 2 * 3, 99));
  std::string error;
  ASSERT_TRUE(SaveRadianceHdr(bitmap, path, error)) << error;
  EXPECT_EQ(hostimg_test::ParseRgbe(hostimg_test::ReadBytes(path)).problem, "");
  EXPECT_EQ(dir_.Names(), std::vector<std::string>{"out.hdr"});
}

// The file size limit makes a write fail part way (EFBIG, SIGXFSZ ignored); that happens in a child
// process so the limit does not reach the test runner.
TEST_F(HdrSaveTest, AFailedWriteKeepsTheOldFile) {
  const std::string path = dir_.File("keep.hdr");
  const Bytes old = {'o', 'l', 'd', ' ', 'c', 'o', 'n', 't', 'e', 'n', 't'};
  hostimg_test::WriteBytes(path, old);
  hostimg_test::Noise noise(5);
  Bytes rgb(600 * 600 * 3);
  for (auto& b : rgb) b = noise.Next();
  const Bitmap bitmap = hostimg_test::MakeBitmap(600, 600, rgb);  // about 1.4 MB as RGBE

  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{256 * 1024, 256 * 1024};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(10);
    std::string error;
    if (SaveRadianceHdr(bitmap, path, error)) _exit(11);
    if (error.find("File too large") == std::string::npos || error.find(path) == std::string::npos) _exit(12);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10: setrlimit failed, 11: the save succeeded, 12: wrong message";
  EXPECT_EQ(hostimg_test::ReadBytes(path), old);
  EXPECT_EQ(dir_.Names(), std::vector<std::string>{"keep.hdr"});
}

TEST_F(HdrSaveTest, FailuresSayWhyAndLeaveNothingBehind) {
  const Bitmap bitmap = hostimg_test::MakeBitmap(10, 2, Bytes(60, 128));
  ASSERT_EQ(mkdir(dir_.File("a-folder").c_str(), 0755), 0);
  struct Case {
    const char* name;
    std::string path;
    const char* says;
  };
  const Case cases[] = {
      {"missing folder", dir_.File("no/such/out.hdr"), "No such file"},
      {"target is a folder", dir_.File("a-folder"), "Is a directory"},
      {"empty path", "", "No such file"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(SaveRadianceHdr(bitmap, c.path, error)) << c.name;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
    EXPECT_EQ(dir_.Names(), std::vector<std::string>{"a-folder"}) << c.name;
  }
  std::string error;
  EXPECT_FALSE(SaveRadianceHdr(Bitmap(), dir_.File("empty.hdr"), error));
  EXPECT_NE(error.find("empty"), std::string::npos) << error;
  EXPECT_EQ(dir_.Names(), std::vector<std::string>{"a-folder"});
}

}  // namespace
