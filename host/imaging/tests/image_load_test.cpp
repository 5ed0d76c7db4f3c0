/*
 * Tests LoadImageFile end to end. Each test writes PNG or JPEG bytes made by the test helpers into
 * a temporary folder and loads them back. Every PNG colour type and bit depth must become 8-bit
 * RGB with alpha dropped, and JPEG must come back within a small error. The format must come from
 * the content rather than the file name. Truncated, damaged or foreign content and bad paths must
 * give an error that names the problem and leaves the bitmap empty.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "host_imaging.h"
#include "test_images.h"

namespace {

using hostimg::Bitmap;
using hostimg::LoadImageFile;
using hostimg_test::Bytes;
using hostimg_test::PngFormat;
using RGB = std::array<int, 3>;

class ImageLoadTest : public ::testing::Test {
 protected:
  hostimg_test::TempDir dir_;
};

// Each channel is masked to 0..255; for example (2, 1) gives {41, 233, 39}.
RGB Pattern(int x, int y) { return {(x * 19 + y * 3) & 255, (255 - x * 11) & 255, ((y * 37) ^ x) & 255}; }

// No bounds check: callers keep x and y inside the bitmap.
RGB PixelAt(const Bitmap& bitmap, int x, int y) {
  const uint8_t* p = bitmap.Row(y) + x * 3;
  return {p[0], p[1], p[2]};
}

// Packs per-pixel samples into PNG rows: big-endian for 16 bits, most significant bits first below 8.
std::vector<Bytes> PackRows(int width, int height, int depth,
                            const std::function<std::vector<int>(int, int)>& samples) {
  std::vector<Bytes> rows;
  for (int y = 0; y < height; ++y) {
    Bytes row;
    // Reset for each row, so every row starts on a fresh byte and any unused trailing bits stay
    // zero, as PNG rows require.
    int bitsUsed = 0;
    for (int x = 0; x < width; ++x) {
      for (int s : samples(x, y)) {
        if (depth == 16) {
          row.push_back(static_cast<uint8_t>(s >> 8));
          row.push_back(static_cast<uint8_t>(s));
        } else if (depth == 8) {
          row.push_back(static_cast<uint8_t>(s));
        } else {
          // A new byte starts whenever the bit count reaches a byte boundary.
          if (bitsUsed % 8 == 0) row.push_back(0);
          // Fills from the high bits down; at depth 2, a sample of 3 with 2 bits already used is
          // shifted by 4, giving 0x30.
          row.back() |= static_cast<uint8_t>(s << (8 - depth - bitsUsed % 8));
          bitsUsed += depth;
        }
      }
    }
    rows.push_back(row);
  }
  return rows;
}

TEST_F(ImageLoadTest, PngColourTypesBecomeRgb) {
  constexpr int kWidth = 13, kHeight = 7;
  Bytes palette;
  // 256 entries of three bytes each; "palette 2" below uses only the first four.
  for (int i = 0; i < 256; ++i) {
    palette.push_back(static_cast<uint8_t>(i));
    palette.push_back(static_cast<uint8_t>(255 - i));
    palette.push_back(static_cast<uint8_t>(i * 7));
  }
  auto paletteColour = [&](int index) {
    return RGB{palette[index * 3], palette[index * 3 + 1], palette[index * 3 + 2]};
  };
  auto grey = [](int x, int y) { return (x * 20 + y * 9) & 255; };
  auto greyRgb = [&](int x, int y) { return RGB{grey(x, y), grey(x, y), grey(x, y)}; };
  auto index = [](int x, int y) { return (x * 5 + y * 31) & 255; };
  auto rgb = [](int x, int y) {
    const RGB p = Pattern(x, y);
    return std::vector<int>{p[0], p[1], p[2]};
  };

  struct Case {
    const char* name;
    PngFormat format;
    std::function<std::vector<int>(int, int)> samples;
    std::function<RGB(int, int)> expected;
  };
  // The expected colours are the 8-bit values, so any 16-bit sample must shrink to 8 bits and any
  // grey must spread to three equal channels.
  const Case cases[] = {
      {"RGB 8", {PNG_COLOR_TYPE_RGB, 8}, rgb, Pattern},
      {"RGB 8 interlaced", {PNG_COLOR_TYPE_RGB, 8, true}, rgb, Pattern},
      {"RGBA 8 (alpha dropped)",
       {PNG_COLOR_TYPE_RGB_ALPHA, 8},
       [](int x, int y) {
         const RGB p = Pattern(x, y);
         // Alpha varies by column but must not change the colour.
         return std::vector<int>{p[0], p[1], p[2], x * 17};
       },
       Pattern},
      {"RGB 16",
       {PNG_COLOR_TYPE_RGB, 16},
       [](int x, int y) {
         const RGB p = Pattern(x, y);
         // Multiplying by 257 repeats the byte in both halves (200 gives 0xC8C8), so truncation
         // and rounding both give back the 8-bit value.
         return std::vector<int>{p[0] * 257, p[1] * 257, p[2] * 257};
       },
       Pattern},
      {"grey 8",
       {PNG_COLOR_TYPE_GRAY, 8},
       [&](int x, int y) { return std::vector<int>{grey(x, y)}; },
       greyRgb},
      {"grey+alpha 8",
       {PNG_COLOR_TYPE_GRAY_ALPHA, 8},
       [&](int x, int y) {
         // An alpha of 3 is almost transparent, yet the expected pixel is the plain grey, so alpha
         // is dropped rather than blended with a background.
         return std::vector<int>{grey(x, y), 3};
       },
       greyRgb},
      {"grey 16",
       {PNG_COLOR_TYPE_GRAY, 16},
       [&](int x, int y) { return std::vector<int>{grey(x, y) * 257}; },
       greyRgb},
      {"grey 4",
       {PNG_COLOR_TYPE_GRAY, 4},
       [](int x, int y) { return std::vector<int>{(x + y) & 15}; },
       [](int x, int y) {
         // 4-bit grey scales by 17, so 0..15 map evenly onto 0..255 with 15 giving 255.
         const int v = ((x + y) & 15) * 17;
         return RGB{v, v, v};
       }},
      {"grey 1",
       {PNG_COLOR_TYPE_GRAY, 1},
       [](int x, int y) { return std::vector<int>{(x ^ y) & 1}; },
       [](int x, int y) {
         // 1-bit grey becomes 0 or 255.
         const int v = ((x ^ y) & 1) * 255;
         return RGB{v, v, v};
       }},
      {"palette 8",
       {PNG_COLOR_TYPE_PALETTE, 8, false, palette},
       [&](int x, int y) { return std::vector<int>{index(x, y)}; },
       [&](int x, int y) { return paletteColour(index(x, y)); }},
      {"palette 8 with tRNS (alpha dropped)",
       {PNG_COLOR_TYPE_PALETTE, 8, false, palette, Bytes{0, 64, 128, 255, 10}},
       [&](int x, int y) { return std::vector<int>{index(x, y)}; },
       [&](int x, int y) { return paletteColour(index(x, y)); }},
      {"palette 2",
       {PNG_COLOR_TYPE_PALETTE, 2, false, Bytes(palette.begin(), palette.begin() + 12)},
       [](int x, int y) { return std::vector<int>{(x + 2 * y) & 3}; },
       [&](int x, int y) { return paletteColour((x + 2 * y) & 3); }},
  };
  // Every case overwrites the same file, so one case's leftovers cannot be loaded by the next.
  for (const Case& c : cases) {
    const std::string path = dir_.File("image.png");
    hostimg_test::WriteBytes(
        path, hostimg_test::EncodePng(c.format, kWidth, kHeight,
                                      PackRows(kWidth, kHeight, c.format.bitDepth, c.samples)));
    Bitmap bitmap;
    std::string error;
    ASSERT_TRUE(LoadImageFile(path, bitmap, error)) << c.name << ": " << error;
    // A successful load leaves the error string untouched.
    EXPECT_TRUE(error.empty()) << c.name;
    ASSERT_EQ(bitmap.Width(), kWidth) << c.name;
    ASSERT_EQ(bitmap.Height(), kHeight) << c.name;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        ASSERT_EQ(PixelAt(bitmap, x, y), c.expected(x, y)) << c.name << " at " << x << "," << y;
  }
}

// A smooth image at quality 100 without chroma subsampling decodes to within a few levels.
TEST_F(ImageLoadTest, JpegDecodesCloseToTheOriginal) {
  // Dimensions that are not block multiples leave partial blocks at the right and bottom edges.
  constexpr int kWidth = 45, kHeight = 37;  // not multiples of the block size
  struct Case {
    const char* name;
    int components;
    bool progressive;
  };
  const Case cases[] = {{"RGB baseline", 3, false}, {"RGB progressive", 3, true}, {"grey", 1, false}};
  for (const Case& c : cases) {
    Bytes pixels;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        // Smooth ramps that stay in 0..255: x * 5 reaches 220, y * 6 reaches 216, and the third
        // channel runs from 56 to 216.
        const int v[3] = {x * 5, y * 6, 128 + (x - y) * 2};
        for (int k = 0; k < c.components; ++k) pixels.push_back(static_cast<uint8_t>(v[k]));
      }
    const std::string path = dir_.File("tile.jpg");
    hostimg_test::WriteBytes(
        path, hostimg_test::EncodeJpeg(pixels, kWidth, kHeight, c.components, 100, c.progressive));
    Bitmap bitmap;
    std::string error;
    ASSERT_TRUE(LoadImageFile(path, bitmap, error)) << c.name << ": " << error;
    ASSERT_EQ(bitmap.Width(), kWidth) << c.name;
    ASSERT_EQ(bitmap.Height(), kHeight) << c.name;
    int worst = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const RGB got = PixelAt(bitmap, x, y);
        // Index of the source pixel; for grey, channel 0 is compared against all three output
        // channels.
        const size_t at = static_cast<size_t>(y * kWidth + x) * static_cast<size_t>(c.components);
        for (int k = 0; k < 3; ++k) {
          const int want = pixels[at + static_cast<size_t>(c.components == 3 ? k : 0)];
          worst = std::max(worst, std::abs(got[static_cast<size_t>(k)] - want));
        }
      }
    // JPEG is lossy, so a difference of a few levels per channel is allowed.
    EXPECT_LE(worst, 4) << c.name;
  }
}

TEST_F(ImageLoadTest, FormatComesFromTheContentNotTheName) {
  const Bytes grey(8 * 8, 200);
  // A JPEG under a .png name; the two files that follow are a PNG named .jpg and a JPEG with no
  // suffix.
  hostimg_test::WriteBytes(dir_.File("really-a-jpeg.png"),
                           hostimg_test::EncodeJpeg(grey, 8, 8, 1, 90, false));
  hostimg_test::WriteBytes(
      dir_.File("really-a-png.jpg"),
      hostimg_test::EncodePng({PNG_COLOR_TYPE_GRAY, 8}, 8, 8, std::vector<Bytes>(8, Bytes(8, 200))));
  hostimg_test::WriteBytes(dir_.File("no-suffix"), hostimg_test::EncodeJpeg(grey, 8, 8, 1, 90, false));
  for (const char* name : {"really-a-jpeg.png", "really-a-png.jpg", "no-suffix"}) {
    Bitmap bitmap;
    std::string error;
    ASSERT_TRUE(LoadImageFile(dir_.File(name), bitmap, error)) << name << ": " << error;
    EXPECT_EQ(bitmap.Width(), 8) << name;
    // The tolerance of 2 covers JPEG loss on a flat grey of 200.
    EXPECT_NEAR(PixelAt(bitmap, 4, 4)[0], 200, 2) << name;
  }
}

// Every broken input is an error that names the file; the bitmap is empty afterwards even if it held an
// image before; and the process lives on (libjpeg's and libpng's own handlers would exit or abort).
TEST_F(ImageLoadTest, BrokenFilesAreErrors) {
  Bytes tile;
  // i / 192 is the row, since a 64-pixel row is 192 bytes.
  for (int i = 0; i < 64 * 64 * 3; ++i) tile.push_back(static_cast<uint8_t>(i * 7 + (i / 192) * 3));
  const Bytes jpeg = hostimg_test::EncodeJpeg(tile, 64, 64, 3, 90, false);
  const Bytes progressive = hostimg_test::EncodeJpeg(tile, 64, 64, 3, 90, true);
  std::vector<Bytes> pngRows;
  for (int y = 0; y < 64; ++y) pngRows.emplace_back(tile.begin() + y * 192, tile.begin() + (y + 1) * 192);
  const Bytes png = hostimg_test::EncodePng({PNG_COLOR_TYPE_RGB, 8}, 64, 64, pngRows);
  auto head = [](const Bytes& b, size_t n) {
    return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n));
  };
  Bytes badIdatCrc = png;
  // One bit flipped at the middle of the file; the case list expects the load to fail with a PNG
  // error.
  badIdatCrc[png.size() / 2] ^= 0x40;
  hostimg_test::Noise noise(3);
  Bytes garbage(4096);
  for (auto& b : garbage) b = noise.Next();
  // The first three bytes are the JPEG start marker, so the data is taken as a JPEG and must fail
  // inside the decoder rather than at format detection.
  Bytes jpegThenGarbage = head(jpeg, 3);
  jpegThenGarbage.insert(jpegThenGarbage.end(), garbage.begin(), garbage.end());
  // The eight-byte PNG signature followed by noise, so the failure happens inside the PNG decoder.
  Bytes pngThenGarbage = head(png, 8);
  pngThenGarbage.insert(pngThenGarbage.end(), garbage.begin(), garbage.end());

  struct Case {
    const char* name;
    Bytes content;
    const char* says;  // part of the message
  };
  // Each expected text need only appear somewhere in the message.
  const std::vector<Case> cases = {
      {"empty file", {}, "empty"},
      {"text", Bytes{'h', 'e', 'l', 'l', 'o', '\n'}, "neither a JPEG nor a PNG"},
      {"random bytes", garbage, "neither a JPEG nor a PNG"},
      {"JPEG cut at a quarter", head(jpeg, jpeg.size() / 4), "JPEG"},
      {"JPEG cut at 90%", head(jpeg, jpeg.size() * 9 / 10), "JPEG"},
      {"JPEG without its end marker", head(jpeg, jpeg.size() - 2), "JPEG"},
      {"progressive JPEG cut in half", head(progressive, progressive.size() / 2), "JPEG"},
      {"JPEG signature then garbage", jpegThenGarbage, "JPEG"},
      {"PNG cut in half", head(png, png.size() / 2), "PNG"},
      {"PNG without its IEND chunk", head(png, png.size() - 12), "PNG"},
      {"PNG with a damaged IDAT", badIdatCrc, "PNG"},
      {"PNG signature then garbage", pngThenGarbage, "PNG"},
  };
  for (const Case& c : cases) {
    const std::string path = dir_.File("broken");
    hostimg_test::WriteBytes(path, c.content);
    Bitmap bitmap;
    // The bitmap holds an image beforehand, to prove that a failed load empties it.
    ASSERT_TRUE(bitmap.Init(3, 3));
    std::string error;
    EXPECT_FALSE(LoadImageFile(path, bitmap, error)) << c.name;
    EXPECT_TRUE(bitmap.Empty()) << c.name;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
    // Every error must name the file that failed.
    EXPECT_NE(error.find(path), std::string::npos) << c.name << ": " << error;
  }

  // The untouched files themselves load.
  for (const Bytes* whole : {&jpeg, &progressive, &png}) {
    hostimg_test::WriteBytes(dir_.File("whole"), *whole);
    Bitmap bitmap;
    std::string error;
    EXPECT_TRUE(LoadImageFile(dir_.File("whole"), bitmap, error)) << error;
  }
}

TEST_F(ImageLoadTest, MissingFilesAndFoldersAreErrors) {
  struct Case {
    std::string path;
    const char* says;
  };
  // A folder and an empty path must fail with the system's error text, as missing files do.
  const Case cases[] = {{dir_.File("missing.jpg"), "No such file"},
                        {dir_.File("no/such/folder.png"), "No such file"},
                        {dir_.Path(), "Is a directory"},
                        {"", "No such file"}};
  for (const Case& c : cases) {
    Bitmap bitmap;
    std::string error;
    EXPECT_FALSE(LoadImageFile(c.path, bitmap, error)) << c.path;
    EXPECT_TRUE(bitmap.Empty()) << c.path;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.path << ": " << error;
  }
}

}  // namespace
