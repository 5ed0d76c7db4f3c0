/*
 * Tests that WritePreviewPng turns a Radiance HDR file into a smaller 8-bit PNG. Each test puts
 * its input in the fixture's scratch folder, written by SaveRadianceHdr from a bitmap, by stb's
 * HDR writer, or as raw bytes. It then calls WritePreviewPng and decodes the result with stb_image
 * into a Png to check its size and pixels. The failure cases also check that an error text is
 * filled in and that no output file appears.
 */
#include <gtest/gtest.h>
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <memory>
#include <string>
#include <vector>

#include "host_imaging.h"
#include "test_images.h"

namespace {

using hostimg::Bitmap;
using hostimg::SaveRadianceHdr;
using hostimg::WritePreviewPng;
using hostimg_test::Bytes;

// A decoded preview as tightly packed RGB. At indexes (y*width+x)*3+c, so At(2,1,0) in a 4-wide
// image reads byte 18.
struct Png {
  int width = 0, height = 0;
  Bytes rgb;
  int At(int x, int y, int c) const { return rgb[static_cast<size_t>((y * width + x) * 3 + c)]; }
};

Png LoadPng(const std::string& path) {
  Png png;
  int comp = 0;
  // Three channels are requested whatever the file holds, so At's stride of 3 fits. The unique_ptr
  // frees the pixels through stbi_image_free on every path.
  std::unique_ptr<stbi_uc, void (*)(void*)> data(stbi_load(path.c_str(), &png.width, &png.height, &comp, 3),
                                                 stbi_image_free);
  // When decoding fails, the Png stays 0x0 with no bytes, so the size assertions fail instead of
  // At reading out of range.
  if (data) png.rgb.assign(data.get(), data.get() + png.width * png.height * 3);
  return png;
}

class PreviewTest : public ::testing::Test {
 protected:
  // EXPECT rather than ASSERT, so a failed save still returns the path and the test goes on to
  // fail at the preview call.
  std::string SaveHdr(const std::string& name, const Bitmap& bitmap) {
    const std::string path = dir_.File(name);
    std::string error;
    EXPECT_TRUE(SaveRadianceHdr(bitmap, path, error)) << error;
    return path;
  }
  // A fresh folder per test, which lets the broken-input test compare the folder's whole listing.
  hostimg_test::TempDir dir_;
};

// Left half a red ramp that brightens to the right, right half blue; 600x300 shrinks to 64x32.
TEST_F(PreviewTest, ShrinksAndKeepsOrderAndColour) {
  constexpr int kWidth = 600, kHeight = 300;
  Bytes rgb;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      // The ramp is x*255/299: x=0 gives 0 and x=299 gives 255. In the 64-wide preview, the red
      // half covers about columns 0 to 31 and the blue half columns 32 to 63.
      if (x < kWidth / 2)
        rgb.insert(rgb.end(), {uint8_t(x * 255 / (kWidth / 2 - 1)), 0, 0});
      else
        rgb.insert(rgb.end(), {0, 0, 180});
    }
  const std::string hdr = SaveHdr("image.hdr", hostimg_test::MakeBitmap(kWidth, kHeight, rgb));
  const std::string png = dir_.File("preview.png");
  std::string error;
  // A 600x300 source capped at 64 wide keeps its 2:1 shape, hence the expected 64x32.
  ASSERT_TRUE(WritePreviewPng(hdr, png, 64, error)) << error;
  EXPECT_TRUE(error.empty());
  const Png preview = LoadPng(png);
  ASSERT_EQ(preview.width, 64);
  ASSERT_EQ(preview.height, 32);
  // On the middle row, red must never drop from one column to the next across the ramp half.
  for (int x = 1; x < 32; ++x) EXPECT_GE(preview.At(x, 16, 0), preview.At(x - 1, 16, 0)) << "x " << x;
  EXPECT_LT(preview.At(0, 16, 0), preview.At(31, 16, 0));
  EXPECT_GT(preview.At(31, 16, 0), 200) << "the brightest pixels come out near white";
  // Column 50 lies in the blue half, so only blue may show there.
  EXPECT_GT(preview.At(50, 16, 2), 50);
  EXPECT_EQ(preview.At(50, 16, 0), 0);
  EXPECT_EQ(preview.At(50, 16, 1), 0);
}

TEST_F(PreviewTest, SizesFollowTheSource) {
  struct Case {
    int width, height, maxWidth;
    int previewWidth, previewHeight;
  };
  // Expected sizes keep the aspect ratio. For example, 7x3 capped at 4 gives 4x2, and 300x1000
  // capped at 30 gives 30x100. The 32768x2 source would scale to a height below 1 but must still
  // give 1.
  const Case cases[] = {
      {20, 10, 100, 20, 10},        // never enlarged
      {7, 3, 4, 4, 2},              // flat scanlines
      {32768, 2, 128, 128, 1},      // flat scanlines wider than RLE allows; height at least 1
      {300, 1000, 30, 30, 100},     // tall
      {32767, 4, 32767, 32767, 4},  // RLE, full size
  };
  for (const Case& c : cases) {
    // Seeding with the width gives each case different pixels that are the same on every run.
    hostimg_test::Noise noise(static_cast<uint32_t>(c.width));
    Bytes rgb(static_cast<size_t>(c.width) * static_cast<size_t>(c.height) * 3);
    for (auto& b : rgb) b = noise.Next();
    // Every case reuses in.hdr and out.png, overwriting the previous case's files.
    const std::string hdr = SaveHdr("in.hdr", hostimg_test::MakeBitmap(c.width, c.height, rgb));
    std::string error;
    ASSERT_TRUE(WritePreviewPng(hdr, dir_.File("out.png"), c.maxWidth, error))
        << c.width << "x" << c.height << ": " << error;
    const Png preview = LoadPng(dir_.File("out.png"));
    EXPECT_EQ(preview.width, c.previewWidth) << c.width << "x" << c.height;
    EXPECT_EQ(preview.height, c.previewHeight) << c.width << "x" << c.height;
  }
}

// A file from another writer, with light far above 1.0: the bright spot comes out white and the dim
// surround stays visible.
TEST_F(PreviewTest, ReadsHighDynamicRangeFromAnotherWriter) {
  constexpr int kWidth = 40, kHeight = 20;
  // A dim 0.05 surround with a 4x4 square of 500.0 at x 18..21, y 8..11.
  std::vector<float> light(kWidth * kHeight * 3, 0.05f);
  for (int y = 8; y < 12; ++y)
    for (int x = 18; x < 22; ++x)
      for (int c = 0; c < 3; ++c) light[static_cast<size_t>((y * kWidth + x) * 3 + c)] = 500.0f;
  const std::string hdr = dir_.File("stb.hdr");
  // stbi_write_hdr returns 0 on failure.
  ASSERT_NE(stbi_write_hdr(hdr.c_str(), kWidth, kHeight, 3, light.data()), 0);
  std::string error;
  ASSERT_TRUE(WritePreviewPng(hdr, dir_.File("out.png"), kWidth, error)) << error;
  const Png preview = LoadPng(dir_.File("out.png"));
  ASSERT_EQ(preview.width, kWidth);
  // Pixel (20,10) lies inside the bright square.
  EXPECT_EQ(preview.At(20, 10, 0), 255);
  // Pixel (2,2) lies in the dim surround: it must be visibly above black yet not saturated.
  EXPECT_GT(preview.At(2, 2, 0), 20);
  EXPECT_LT(preview.At(2, 2, 0), 250);
}

TEST_F(PreviewTest, BrokenInputIsAnErrorAndWritesNothing) {
  // A valid 64x16 file of uniform grey 90, whose bytes seed the broken variants below.
  const std::string good = SaveHdr("good.hdr", hostimg_test::MakeBitmap(64, 16, Bytes(64 * 16 * 3, 90)));
  const Bytes bytes = hostimg_test::ReadBytes(good);
  const std::string goodHeader = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n";
  auto text = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
  // Puts a hand-written header in front of the last 64 bytes of the good file. The header checks
  // are exercised, but the body is far too short for the rows a header may claim.
  auto withBody = [&](const std::string& header) {
    Bytes b = text(header);
    b.insert(b.end(), bytes.end() - 64, bytes.end());
    return b;
  };
  hostimg_test::Noise noise(9);
  Bytes garbage(2000);
  for (auto& b : garbage) b = noise.Next();
  Bytes badRun = bytes;
  // The index skips the header, the resolution line and the four-byte scanline start. This assumes
  // the saved file begins with exactly those two lines and an RLE scanline. It lands on the first
  // count byte of the first channel.
  badRun[goodHeader.size() + std::string("-Y 16 +X 64\n").size() + 4] = 200;  // a run of 72 in a 64-wide row

  struct Case {
    const char* name;
    Bytes content;
    int maxWidth;
  };
  const std::vector<Case> cases = {
      {"random bytes", garbage, 32},
      {"empty", {}, 32},
      {"cut in half", Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2)),
       32},
      {"header only", text(goodHeader + "-Y 16 +X 64\n"), 32},
      {"other pixel format", withBody("#?RADIANCE\nFORMAT=32-bit_rle_xyze\n\n-Y 16 +X 64\n"), 32},
      {"other orientation", withBody(goodHeader + "+X 64 -Y 16\n"), 32},
      {"zero size", withBody(goodHeader + "-Y 0 +X 64\n"), 32},
      {"more rows than the file holds", withBody(goodHeader + "-Y 2000000000 +X 64\n"), 32},
      {"wider than the file holds", withBody(goodHeader + "-Y 100000 +X 2000000000\n"), 32},
      {"run past the scanline", badRun, 32},
      {"preview width zero", bytes, 0},
  };
  for (const Case& c : cases) {
    const std::string hdr = dir_.File("in.hdr");
    hostimg_test::WriteBytes(hdr, c.content);
    std::string error;
    EXPECT_FALSE(WritePreviewPng(hdr, dir_.File("out.png"), c.maxWidth, error)) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
    // After each failure, the sorted listing must show only the two inputs: out.png must not
    // exist, not even in part.
    EXPECT_EQ(dir_.Names(), (std::vector<std::string>{"good.hdr", "in.hdr"})) << c.name << ": " << error;
  }
  std::string error;
  // A missing input and, below, a missing output folder must both surface the system's "No such
  // file" text.
  EXPECT_FALSE(WritePreviewPng(dir_.File("missing.hdr"), dir_.File("out.png"), 32, error));
  EXPECT_NE(error.find("No such file"), std::string::npos) << error;
  EXPECT_FALSE(WritePreviewPng(good, dir_.File("no/folder/out.png"), 32, error));
  EXPECT_NE(error.find("No such file"), std::string::npos) << error;
}

}  // namespace
