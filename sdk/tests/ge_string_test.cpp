// GeString as a value: encodings in and out, clipping of positions and counts, number texts.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "ge_string.h"

namespace {

// Builds a GeString directly from code points, so a case can hold values no decoder produces, such
// as a lone surrogate.
GeString U(const std::u32string& chars) {
  GeString s;
  s.chars = chars;
  return s;
}

GeString Utf8(const char* text) { return StringFromUtf8(text); }

// A length of -1 reads up to the NUL; any other length takes exactly that many bytes.
struct SetTextCase {
  std::string bytes;
  int32_t length;
  int32_t encoding;
  std::u32string expected;
};

// Latin-1 maps each byte to the same code point, and ASCII turns any byte above 0x7F into '?'. Bad
// UTF-8 gives one U+FFFD per byte not in a valid sequence. A cut-short three-byte form of two
// bytes gives two, an overlong form two, a surrogate three, and a form above U+10FFFF four. A
// length ending inside a sequence is decoded as cut short.
TEST(GeStringTest, SetTextDecodesEachEncoding) {
  const std::vector<SetTextCase> cases = {
      {"abc", -1, GE_ENCODING_LATIN1, U"abc"},
      {"abc", 2, GE_ENCODING_LATIN1, U"ab"},
      {"\xE8\xEB", -1, GE_ENCODING_LATIN1, U"\u00E8\u00EB"},
      {"a\xE8z", -1, GE_ENCODING_ASCII, U"a?z"},
      {"\xC3\xA8\xE2\x82\xAC", -1, GE_ENCODING_UTF8, U"\u00E8\u20AC"},
      {"\xF0\x9F\x8C\x85", -1, GE_ENCODING_UTF8, U"\U0001F305"},
      {"a\xFFz", -1, GE_ENCODING_UTF8, U"a\uFFFDz"},
      {"\xE2\x82", -1, GE_ENCODING_UTF8, U"\uFFFD\uFFFD"},                // cut short at the end
      {"\xE2\x82z", -1, GE_ENCODING_UTF8, U"\uFFFD\uFFFDz"},              // cut short before ASCII
      {"\xC0\xAF", -1, GE_ENCODING_UTF8, U"\uFFFD\uFFFD"},                // overlong '/'
      {"\xED\xA0\x80", -1, GE_ENCODING_UTF8, U"\uFFFD\uFFFD\uFFFD"},      // a surrogate
      {"\xF4\x90\x80\x80", -1, GE_ENCODING_UTF8, U"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\xC3\xA8", 1, GE_ENCODING_UTF8, U"\uFFFD"},                       // length ends mid-sequence
      {"", -1, GE_ENCODING_UTF8, U""},
  };
  for (const auto& c : cases) {
    GeString s;
    SetText(s, c.bytes.c_str(), c.length, c.encoding);
    EXPECT_EQ(s.chars, c.expected) << "bytes \"" << c.bytes << "\" length " << c.length << " encoding "
                                   << c.encoding;
  }
}

// Null input clears the old contents rather than keeping them.
TEST(GeStringTest, SetTextOfNullIsEmpty) {
  GeString s = U(U"old");
  SetText(s, nullptr, -1, GE_ENCODING_UTF8);
  EXPECT_TRUE(s.chars.empty());
  EXPECT_EQ(Length(StringFromUtf8(nullptr)), 0);
}

struct EncodeCase {
  std::u32string chars;
  int32_t encoding;
  std::string expected;
};

// EncodedLength counts bytes without the NUL and must match what CopyToBuffer writes. Latin-1
// writes '?' for code points above 0xFF, ASCII for those above 0x7F. The buffer has one byte extra
// for the NUL and is filled with 'X' first, so a missing terminator would show.
TEST(GeStringTest, EncodedLengthAndCopyToBufferAgree) {
  const std::vector<EncodeCase> cases = {
      {U"a\u00E9\u20AC", GE_ENCODING_LATIN1, "a\xE9?"},
      {U"a\u00E9\u20AC", GE_ENCODING_ASCII, "a??"},
      {U"a\u00E9\u20AC", GE_ENCODING_UTF8, "a\xC3\xA9\xE2\x82\xAC"},
      {U"\U0001F305", GE_ENCODING_UTF8, "\xF0\x9F\x8C\x85"},
      {U"", GE_ENCODING_UTF8, ""},
  };
  for (const auto& c : cases) {
    const GeString s = U(c.chars);
    EXPECT_EQ(EncodedLength(s, c.encoding), static_cast<int32_t>(c.expected.size()))
        << "encoding " << c.encoding << " expected \"" << c.expected << "\"";
    std::vector<char> buffer(c.expected.size() + 1, 'X');
    CopyToBuffer(s, buffer.data(), static_cast<int32_t>(buffer.size()), c.encoding);
    EXPECT_EQ(std::string(buffer.data()), c.expected) << "encoding " << c.encoding;
  }
}

struct ShortBufferCase {
  int32_t size;
  std::string expected;  // what the buffer holds up to its NUL
};

TEST(GeStringTest, CopyToBufferStaysWithinSizeAndKeepsSequencesWhole) {
  // Each size includes the NUL, and a sequence that does not fit whole is left out. At size 3 only
  // "a" fits, because "é" would need 1+2+1 = 4 bytes. Size 6 holds "aé" and the NUL, while the
  // three-byte euro sign needs size 7.
  const GeString s = U(U"a\u00E9\u20AC");  // UTF-8: 1 + 2 + 3 bytes
  const std::vector<ShortBufferCase> cases = {
      {1, ""}, {2, "a"}, {3, "a"}, {4, "a\xC3\xA9"}, {6, "a\xC3\xA9"}, {7, "a\xC3\xA9\xE2\x82\xAC"},
  };
  for (const auto& c : cases) {
    char buffer[16];
    std::memset(buffer, 'X', sizeof buffer);
    CopyToBuffer(s, buffer, c.size, GE_ENCODING_UTF8);
    EXPECT_EQ(std::string(buffer), c.expected) << "size " << c.size;
    // Every byte at or past size must keep its 'X'.
    for (int32_t i = c.size; i < static_cast<int32_t>(sizeof buffer); ++i)
      EXPECT_EQ(buffer[i], 'X') << "size " << c.size << " wrote byte " << i;
  }
  // With size 0, not even the NUL is written.
  char untouched = 'X';
  CopyToBuffer(s, &untouched, 0, GE_ENCODING_UTF8);
  EXPECT_EQ(untouched, 'X');
  CopyToBuffer(s, nullptr, 8, GE_ENCODING_UTF8);  // nothing to write into: no crash
}

// The texts include one-, two-, three- and four-byte sequences and the empty text.
TEST(GeStringTest, Utf8RoundTripsEveryPlane) {
  for (const char* text : {"plain", "caf\xC3\xA9", "\xE2\x82\xAC 5", "\xF0\x9F\x8C\x85 sky", ""}) {
    EXPECT_EQ(ToUtf8(StringFromUtf8(text)), text) << text;
  }
  EXPECT_EQ(ToUtf8(U(U"\xD800")), "\xEF\xBF\xBD") << "a lone surrogate goes out as U+FFFD";
}

struct SubstringCase {
  int32_t start;
  int32_t count;
  std::u32string expected;
};

// A negative start or count, or a start at or past the end, gives empty text and is not clamped. A
// count running past the end stops at the end, and INT32_MAX for both start and count still gives
// empty.
TEST(GeStringTest, SubstringClipsToTheText) {
  const GeString text = U(U"hello");
  const std::vector<SubstringCase> cases = {
      {1, 3, U"ell"}, {3, 10, U"lo"}, {0, INT32_MAX, U"hello"}, {0, 0, U""}, {5, 1, U""},
      {6, 1, U""},    {-1, 2, U""},   {0, -1, U""},            {INT32_MAX, INT32_MAX, U""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Substring(text, c.start, c.count).chars, c.expected) << "start " << c.start << " count " << c.count;
  }
}

struct FindCase {
  std::u32string pattern;
  int32_t start;
  bool found;
  int32_t position;  // -7 when untouched
};

// Unlike Substring, a negative start is clamped to 0 here. A start past the last place a match
// could begin gives false. position is written only on a match, which the -7 sentinel checks.
// Pattern "c" from 5 matches at 5, so a match may end exactly at the end of the text.
TEST(GeStringTest, FindTextSearchesFromStart) {
  const GeString text = U(U"abcabc");
  const std::vector<FindCase> cases = {
      {U"bc", 0, true, 1}, {U"bc", 2, true, 4}, {U"bc", -5, true, 1}, {U"bc", 5, false, -7},
      {U"bc", 100, false, -7}, {U"zz", 0, false, -7}, {U"abcabcd", 0, false, -7}, {U"c", 5, true, 5},
  };
  for (const auto& c : cases) {
    int32_t position = -7;
    EXPECT_EQ(FindText(text, U(c.pattern), &position, c.start), c.found)
        << "pattern " << ToUtf8(U(c.pattern)) << " start " << c.start;
    EXPECT_EQ(position, c.position) << "pattern " << ToUtf8(U(c.pattern)) << " start " << c.start;
  }
}

struct InsertCase {
  int32_t position;
  int32_t start;
  int32_t count;
  std::u32string expected;
};

// The position is clamped into 0..length, so -4 becomes 0 and 10 becomes 3. start and count pick a
// slice of the inserted text: "XY" from 1 gives "Y", count -1 runs to its end, 99 is clipped, and
// start 3 is past the end and inserts nothing.
TEST(GeStringTest, InsertAtClampsThePosition) {
  const std::vector<InsertCase> cases = {
      {1, -1, -1, U"aXYbc"}, {0, -1, -1, U"XYabc"}, {3, -1, -1, U"abcXY"}, {10, -1, -1, U"abcXY"},
      {-4, -1, -1, U"XYabc"}, {1, 1, 1, U"aYbc"},   {1, 0, 1, U"aXbc"},    {1, 1, -1, U"aYbc"},
      {1, 0, 99, U"aXYbc"},  {1, 3, 1, U"abc"},
  };
  for (const auto& c : cases) {
    GeString text = U(U"abc");
    InsertAt(text, c.position, U(U"XY"), c.start, c.count);
    EXPECT_EQ(text.chars, c.expected) << "position " << c.position << " start " << c.start << " count " << c.count;
  }
}

struct EraseCase {
  int32_t position;
  int32_t count;
  std::u32string expected;
};

// The erased range is clipped to the text: position -2 with count 3 covers -2..0, so only "h"
// goes. A position at or past the end, or a negative count, changes nothing. An INT32_MAX count
// from 1 stops at the end.
TEST(GeStringTest, EraseAtClips) {
  const std::vector<EraseCase> cases = {
      {1, 2, U"hlo"}, {3, 10, U"hel"}, {-2, 3, U"ello"}, {10, 1, U"hello"},
      {5, 1, U"hello"}, {1, -1, U"hello"}, {0, 5, U""}, {1, INT32_MAX, U"h"},
  };
  for (const auto& c : cases) {
    GeString text = U(U"hello");
    EraseAt(text, c.position, c.count);
    EXPECT_EQ(text.chars, c.expected) << "position " << c.position << " count " << c.count;
  }
}

// Ordering is by code point: "é" is U+00E9 and sorts after 'z' (U+007A). With an equal prefix, the
// longer text sorts after.
TEST(GeStringTest, CompareToOrdersByCharacter) {
  EXPECT_EQ(CompareTo(Utf8("abc"), Utf8("abc")), 0);
  EXPECT_EQ(CompareTo(Utf8(""), Utf8("")), 0);
  EXPECT_LT(CompareTo(Utf8("abc"), Utf8("abd")), 0);
  EXPECT_GT(CompareTo(Utf8("abc"), Utf8("ab")), 0);
  EXPECT_GT(CompareTo(Utf8("\xC3\xA9"), Utf8("z")), 0);
}

// The destination's old text is replaced, not appended to.
TEST(GeStringTest, CopyIntoReplacesTheDestination) {
  GeString destination = Utf8("old text");
  CopyInto(Utf8("new"), destination);
  EXPECT_EQ(ToUtf8(destination), "new");
}

// INT64_MIN is included because its magnitude has no positive int64_t counterpart.
TEST(GeStringTest, FromIntIsDecimal) {
  const std::vector<std::pair<int64_t, std::string>> cases = {
      {0, "0"}, {-42, "-42"}, {13312, "13312"},
      {INT64_MAX, "9223372036854775807"}, {INT64_MIN, "-9223372036854775808"},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(ToUtf8(FromInt(value)), expected) << value;
}

struct FloatCase {
  double value;
  int32_t before;
  int32_t after;
  bool exponent;
  char32_t lead;
  std::string expected;
};

// With before and after at -1, trailing zeros and a bare point are dropped ("95", "0"). after 0
// also drops the point. before pads the integer part to that many digits with lead, and the sign
// goes ahead of zero padding ("-007.5"). exponent gives scientific form with after digits, as in
// "1.23e+03".
TEST(GeStringTest, FromFloatTexts) {
  const std::vector<FloatCase> cases = {
      {95.0 / 26.0, -1, -1, false, '0', "3.6538461538461537"},
      {95.0, -1, -1, false, '0', "95"},
      {0.0, -1, -1, false, '0', "0"},
      {0.1, -1, -1, false, '0', "0.1"},
      {-2.5, -1, -1, false, '0', "-2.5"},
      {3.14159, -1, 2, false, '0', "3.14"},
      {2.0, -1, 0, false, '0', "2"},
      {7.5, 3, 1, false, '0', "007.5"},
      {-7.5, 3, 1, false, '0', "-007.5"},
      {7.5, 3, 1, false, ' ', "  7.5"},
      {1234.5, -1, 2, true, '0', "1.23e+03"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToUtf8(FromFloat(c.value, c.before, c.after, c.exponent, c.lead)), c.expected)
        << "value " << c.value << " before " << c.before << " after " << c.after << " exponent " << c.exponent;
  }
}

}  // namespace
