/*
 * Tests for Bitmap. They check that Init zero-fills tightly packed RGB rows and clears the bitmap
 * on any bad size. They check that ReadRun and WriteRun accept only runs wholly inside one row and
 * change nothing otherwise. They also check that an empty bitmap has no rows or runs and that a
 * move leaves the source empty.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "host_imaging.h"
#include "test_images.h"

namespace {

using hostimg::Bitmap;
using hostimg_test::Bytes;
// Extremes of int32_t, used to probe overflow in size and position checks.
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

TEST(BitmapTest, InitGivesBlackPixelsOfTheRequestedSize) {
  Bitmap bitmap;
  EXPECT_TRUE(bitmap.Empty());
  ASSERT_TRUE(bitmap.Init(5, 3));
  EXPECT_FALSE(bitmap.Empty());
  EXPECT_EQ(bitmap.Width(), 5);
  EXPECT_EQ(bitmap.Height(), 3);
  for (int32_t y = 0; y < 3; ++y) {
    ASSERT_NE(bitmap.Row(y), nullptr);
    // A row is 5 pixels of 3 bytes, so 15 bytes, all zero after Init.
    EXPECT_EQ(Bytes(bitmap.Row(y), bitmap.Row(y) + 15), Bytes(15, 0)) << "row " << y;
  }
  // Rows are tightly packed, top to bottom.
  EXPECT_EQ(bitmap.Row(1) - bitmap.Row(0), 15);
}

TEST(BitmapTest, InitRejectsBadSizesAndLeavesTheBitmapEmpty) {
  struct Case {
    int32_t width, height;
  };
  // The last case fails on allocation rather than on the check; each Init follows a successful
  // Init(4, 4), so the test proves that a failing Init also throws away earlier pixels.
  const Case cases[] = {{0, 1},  {1, 0},    {0, 0},    {-1, 5},
                        {5, -1}, {kMin, 1}, {1, kMin}, {kMax, kMax} /* no memory for that */};
  for (const Case& c : cases) {
    Bitmap bitmap;
    ASSERT_TRUE(bitmap.Init(4, 4));
    EXPECT_FALSE(bitmap.Init(c.width, c.height)) << c.width << "x" << c.height;
    EXPECT_TRUE(bitmap.Empty()) << c.width << "x" << c.height;
    EXPECT_EQ(bitmap.Width(), 0) << c.width << "x" << c.height;
    EXPECT_EQ(bitmap.Height(), 0) << c.width << "x" << c.height;
    EXPECT_EQ(bitmap.Row(0), nullptr) << c.width << "x" << c.height;
  }
}

TEST(BitmapTest, RunsRoundTripAndLandWhereRowSaysTheyAre) {
  Bitmap bitmap;
  ASSERT_TRUE(bitmap.Init(10, 4));
  const Bytes run = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  // x 7, y 2, count 3 covers bytes 21..29 of row 2: 7 * 3 = 21, and 3 pixels are 9 bytes.
  ASSERT_TRUE(bitmap.WriteRun(7, 2, 3, run.data()));
  Bytes back(9, 0xEE);
  ASSERT_TRUE(bitmap.ReadRun(7, 2, 3, back.data()));
  EXPECT_EQ(back, run);
  EXPECT_EQ(Bytes(bitmap.Row(2) + 21, bitmap.Row(2) + 30), run);
  // Everything before the run and every other row stays zero.
  EXPECT_EQ(Bytes(bitmap.Row(2), bitmap.Row(2) + 21), Bytes(21, 0));
  EXPECT_EQ(Bytes(bitmap.Row(3), bitmap.Row(3) + 30), Bytes(30, 0));
  // Row bounds its y, giving nullptr for -1 and for the height.
  EXPECT_EQ(bitmap.Row(-1), nullptr);
  EXPECT_EQ(bitmap.Row(4), nullptr);
}

// A run that does not lie wholly inside one row is refused by both calls, and neither the bitmap nor the
// caller's buffer changes.
TEST(BitmapTest, RunsOutsideTheBitmapAreRefusedAndTouchNothing) {
  struct Case {
    const char* name;
    int32_t x, y, count;
    bool inside;
  };
  // "past row end by one" ends at 5 + 6 = 11 > 10; "x + count overflows" wraps in int32_t, so a
  // plain x + count <= width check would accept it.
  const Case cases[] = {
      {"whole first row", 0, 0, 10, true},    {"last pixel", 9, 3, 1, true},
      {"middle to row end", 3, 2, 7, true},   {"x negative", -1, 0, 1, false},
      {"y negative", 0, -1, 1, false},        {"x at width", 10, 0, 1, false},
      {"y at height", 0, 4, 1, false},        {"past row end by one", 5, 0, 6, false},
      {"longer than a row", 0, 0, 11, false}, {"zero count", 0, 0, 0, false},
      {"negative count", 5, 0, -1, false},    {"x + count overflows", 1, 0, kMax, false},
      {"x huge", kMax, 0, 1, false},          {"x most negative", kMin, 0, 1, false},
      {"y huge", 0, kMax, 1, false},          {"count most negative", 0, 0, kMin, false},
  };
  for (const Case& c : cases) {
    Bitmap bitmap;
    ASSERT_TRUE(bitmap.Init(10, 4));
    // Seeded the same in every case, so each case starts from identical pixels.
    hostimg_test::Noise noise(7);
    for (int32_t y = 0; y < 4; ++y) {
      Bytes row(30);
      for (auto& b : row) b = noise.Next();
      ASSERT_TRUE(bitmap.WriteRun(0, y, 10, row.data()));
    }
    // 120 bytes is all 4 rows of 30, read from Row(0) because rows are contiguous.
    auto snapshot = [&] { return Bytes(bitmap.Row(0), bitmap.Row(0) + 120); };
    const Bytes before = snapshot();

    // 192 bytes is far more than any inside run (at most 10 pixels, 30 bytes); the 0xAB fill shows
    // whether a refused read wrote anything.
    Bytes buffer(64 * 3, 0xAB);
    EXPECT_EQ(bitmap.ReadRun(c.x, c.y, c.count, buffer.data()), c.inside) << c.name;
    if (!c.inside) {
      EXPECT_EQ(buffer, Bytes(64 * 3, 0xAB)) << c.name;
    }

    const Bytes source(64 * 3, 0x55);
    EXPECT_EQ(bitmap.WriteRun(c.x, c.y, c.count, source.data()), c.inside) << c.name;
    if (!c.inside) {
      EXPECT_EQ(snapshot(), before) << c.name;
    }

    // A null buffer is refused even for runs that lie inside the bitmap.
    EXPECT_FALSE(bitmap.ReadRun(c.x, c.y, c.count, nullptr)) << c.name << " (null buffer)";
    EXPECT_FALSE(bitmap.WriteRun(c.x, c.y, c.count, nullptr)) << c.name << " (null buffer)";
  }
}

TEST(BitmapTest, AnEmptyBitmapHasNoRuns) {
  Bitmap bitmap;
  uint8_t rgb[3] = {1, 2, 3};
  EXPECT_FALSE(bitmap.ReadRun(0, 0, 1, rgb));
  EXPECT_FALSE(bitmap.WriteRun(0, 0, 1, rgb));
  EXPECT_EQ(bitmap.Row(0), nullptr);
}

TEST(BitmapTest, MovingHandsOverThePixels) {
  Bitmap a;
  ASSERT_TRUE(a.Init(2, 2));
  const uint8_t rgb[3] = {9, 8, 7};
  ASSERT_TRUE(a.WriteRun(1, 1, 1, rgb));
  Bitmap b = std::move(a);
  EXPECT_TRUE(a.Empty());  // NOLINT(bugprone-use-after-move): a moved-from bitmap is empty by contract
  EXPECT_EQ(a.Width(), 0);
  EXPECT_EQ(b.Width(), 2);
  uint8_t back[3] = {};
  ASSERT_TRUE(b.ReadRun(1, 1, 1, back));
  EXPECT_EQ(Bytes(back, back + 3), Bytes(rgb, rgb + 3));
}

}  // namespace
