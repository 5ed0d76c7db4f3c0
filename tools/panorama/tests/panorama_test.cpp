/*
 * Checks that a scene renders the same picture for one id and a different one for another id, that
 * every catalogue scene meets itself across the u seam and carries a sun far above 1.0 while most
 * samples stay at or below it, that LinearToSrgb8 clips and codes the ends and the middle, and
 * that the JPEG codec keeps a flat colour and returns false on bad input.
 */
#include "panorama.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "catalogue.h"
#include "jpeg_codec.h"

namespace {

// Samples pixel centres: for w = 128 the first u is 0.5/128 and the last is 127.5/128, so the
// block covers the whole horizon without sampling u = 0 or 1 exactly.
std::vector<float> Render(const panorama::Scene& scene, int w, int h) {
  std::vector<float> out(static_cast<size_t>(w) * h * 3);
  scene.RenderLinear(0.5 / w, 0.5 / h, 1.0 / w, 1.0 / h, w, h, out.data());
  return out;
}

TEST(SceneTest, OneIdAlwaysRendersTheSamePicture) {
  const panorama::Scene a("test-ordinary"), b("test-ordinary");
  EXPECT_EQ(Render(a, 128, 64), Render(b, 128, 64));
}

TEST(SceneTest, DifferentIdsLookDifferent) {
  const std::vector<float> a = Render(panorama::Scene("test-ordinary"), 128, 64);
  const std::vector<float> b = Render(panorama::Scene("17LYVJMPu3wMRFiCW8pdGA"), 128, 64);
  double diff = 0;
  // Each value is capped at 1.0 so the sun, far above 1.0, cannot produce the difference on its
  // own; the mean difference per float must exceed 0.05.
  for (size_t i = 0; i < a.size(); ++i) diff += std::fabs(std::min(a[i], 1.0f) - std::min(b[i], 1.0f));
  EXPECT_GT(diff / a.size(), 0.05);
}

// u = 0 and u = 1 are the same meridian: the two sides of the seam must meet.
TEST(SceneTest, EveryStyleIsSeamlessAcrossUZero) {
  for (const imagery::CatalogueEntry& e : imagery::Catalogue()) {
    const panorama::Scene scene(e.id);
    constexpr int kRows = 256;
    std::vector<uint8_t> left(kRows * 3), right(kRows * 3);
    const double eps = 1e-5;
    // du is 0, so each call renders one column: this one at u just below 1 and the next just above
    // 0, only 2e-5 of the horizon apart.
    scene.RenderSrgb(1.0 - eps, 0.5 / kRows, 0, 1.0 / kRows, 1, kRows, left.data());
    scene.RenderSrgb(eps, 0.5 / kRows, 0, 1.0 / kRows, 1, kRows, right.data());
    int worst = 0;
    // Compared as sRGB bytes; the tolerance of 12 leaves room for the real change across that
    // small gap.
    for (size_t i = 0; i < left.size(); ++i) worst = std::max(worst, std::abs(int(left[i]) - int(right[i])));
    EXPECT_LE(worst, 12) << e.id;
  }
}

// Every scene carries a sun (indoors a lamp) far above 1.0 while the rest stays in the ordinary range.
TEST(SceneTest, EveryCatalogueSceneHasABrightSunAndAnOrdinaryRange) {
  for (const imagery::CatalogueEntry& e : imagery::Catalogue()) {
    const std::vector<float> px = Render(panorama::Scene(e.id), 1024, 512);
    const float brightest = *std::max_element(px.begin(), px.end());
    // Fewer than one float in a hundred may exceed 1.0, so the bright part stays a small sun or
    // lamp.
    const size_t over = static_cast<size_t>(std::count_if(px.begin(), px.end(), [](float v) { return v > 1.0f; }));
    EXPECT_GT(brightest, 10.0f) << e.id;
    EXPECT_LT(over, px.size() / 100) << e.id;
  }
}

TEST(SrgbTest, CodesTheEndsAndTheMiddle) {
  EXPECT_EQ(panorama::LinearToSrgb8(-1.0f), 0);
  EXPECT_EQ(panorama::LinearToSrgb8(0.0f), 0);
  // 0.2159 linear sits near the middle of the sRGB curve and codes to 128; -1 and 50 show clipping
  // at both ends.
  EXPECT_EQ(panorama::LinearToSrgb8(0.2159f), 128);
  EXPECT_EQ(panorama::LinearToSrgb8(1.0f), 255);
  EXPECT_EQ(panorama::LinearToSrgb8(50.0f), 255);
}

TEST(JpegCodecTest, BlockAlignedFlatSquareKeepsItsColour) {
  std::vector<uint8_t> rgb(64 * 64 * 3);
  // The varying pattern around the square gives the encoder real detail, so the test does not pass
  // only because the whole image is flat.
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>((i * 37) % 251);  // busy surroundings
  // The square spans x and y 8..23, whole 8 x 8 JPEG blocks, so no block mixes it with the busy
  // surroundings; each channel must come back within 6.
  for (int y = 8; y < 24; ++y)
    for (int x = 8; x < 24; ++x) {
      uint8_t* p = &rgb[(static_cast<size_t>(y) * 64 + x) * 3];
      p[0] = 96;
      p[1] = 152;
      p[2] = 200;
    }
  const std::string jpeg = panorama::EncodeJpeg(rgb.data(), 64, 64, 90);
  ASSERT_FALSE(jpeg.empty());
  std::vector<uint8_t> back;
  int w = 0, h = 0;
  ASSERT_TRUE(panorama::DecodeJpeg(jpeg.data(), jpeg.size(), back, w, h));
  ASSERT_EQ(w, 64);
  ASSERT_EQ(h, 64);
  for (int y = 8; y < 24; ++y)
    for (int x = 8; x < 24; ++x)
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(back[(static_cast<size_t>(y) * 64 + x) * 3 + c], rgb[(static_cast<size_t>(y) * 64 + x) * 3 + c], 6)
            << "pixel (" << x << "," << y << ") channel " << c;
}

// Garbage, a stream cut at half its length and a zero length must each return false, and the full
// stream must still decode afterwards.
TEST(JpegCodecTest, RefusesGarbageAndCutStreamsWithoutExiting) {
  std::vector<uint8_t> rgb(32 * 32 * 3, 128);
  const std::string jpeg = panorama::EncodeJpeg(rgb.data(), 32, 32, 90);
  std::vector<uint8_t> out;
  int w = 0, h = 0;
  const std::string garbage = "<html>not an image</html>";
  EXPECT_FALSE(panorama::DecodeJpeg(garbage.data(), garbage.size(), out, w, h));
  EXPECT_FALSE(panorama::DecodeJpeg(jpeg.data(), jpeg.size() / 2, out, w, h));
  EXPECT_FALSE(panorama::DecodeJpeg(jpeg.data(), 0, out, w, h));
  EXPECT_TRUE(panorama::DecodeJpeg(jpeg.data(), jpeg.size(), out, w, h));
}

}  // namespace
