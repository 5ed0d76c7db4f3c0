/*
 * Checks CkString's byte-level behaviour: assigning and appending plain and multi-byte text,
 * ignoring null input, decimal output of AppendInt at both int32 limits, ByteAt's zero for indexes
 * out of range, and that heap copies made by CopyCkString do not share storage.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "ck_string.h"

namespace {

TEST(CkStringTest, AssignsAndAppendsBytes) {
  CkString s;
  EXPECT_STREQ(s.TextPointer(), "");
  EXPECT_EQ(s.ByteLength(), 0);

  s.AssignCkText("tile");
  s.AppendText("_");
  CkString other;
  other.AssignCkText("x\xC3\xA9");
  s.AppendCkString(other);
  EXPECT_STREQ(s.TextPointer(), "tile_x\xC3\xA9");
  EXPECT_EQ(s.ByteLength(), 8);  // bytes, not characters

  // A null append is ignored, so the length stays at the 8 bytes counted above.
  s.AppendText(nullptr);
  EXPECT_EQ(s.ByteLength(), 8);
  other.AssignCkString(s);
  EXPECT_STREQ(other.TextPointer(), "tile_x\xC3\xA9");
  s.AssignCkText(nullptr);
  EXPECT_STREQ(s.TextPointer(), "");
}

TEST(CkStringTest, AppendIntWritesPlainDecimal) {
  const struct {
    int32_t value;
    const char* expected;
  } cases[] = {
      {0, "0"}, {7, "7"}, {10, "10"}, {-1, "-1"}, {2147483647, "2147483647"}, {INT32_MIN, "-2147483648"},
  };
  for (const auto& c : cases) {
    CkString s;
    s.AssignCkText("n=");
    s.AppendInt(c.value);
    EXPECT_EQ(std::string(s.TextPointer()), std::string("n=") + c.expected) << "value " << c.value;
  }
}

TEST(CkStringTest, ByteAtIsZeroOutsideTheString) {
  CkString s;
  // The second byte is above 0x7F, so it is compared as unsigned to avoid sign extension of char.
  s.AssignCkText("a\xFF");
  EXPECT_EQ(s.ByteAt(0), 'a');
  EXPECT_EQ(static_cast<unsigned char>(s.ByteAt(1)), 0xFF);
  EXPECT_EQ(s.ByteAt(2), 0);
  EXPECT_EQ(s.ByteAt(-1), 0);
  // INT32_MAX is beyond any length, so ByteAt's upper bound check returns 0 without reading.
  EXPECT_EQ(s.ByteAt(INT32_MAX), 0);
}

TEST(CkStringTest, HeapCopiesAreIndependent) {
  // A unique_ptr with FreeCkString as deleter pairs each NewCkString or CopyCkString with exactly
  // one free.
  std::unique_ptr<CkString, decltype(&FreeCkString)> original(NewCkString(), &FreeCkString);
  original->AssignCkText("first");
  std::unique_ptr<CkString, decltype(&FreeCkString)> copy(CopyCkString(*original), &FreeCkString);
  original->AppendText("+more");
  EXPECT_STREQ(copy->TextPointer(), "first");
  EXPECT_STREQ(original->TextPointer(), "first+more");
  // Freeing null must do nothing, since FreeCkString just deletes its argument.
  FreeCkString(nullptr);
}

}  // namespace
