// GeString and GePath: plain values, no host calls, so they work before a load and on any thread.
#include "ge_string.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <system_error>

namespace {

// Stands in for every malformed UTF-8 byte and every code point that cannot be encoded.
constexpr char32_t kReplacement = 0xFFFD;

// Sizes beyond INT32_MAX report INT32_MAX instead of wrapping negative.
int32_t ClampToInt32(size_t n) {
  return n > static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(n);
}

// One well-formed UTF-8 sequence at text[i..end), or 0 bytes when there is none (overlong forms,
// surrogates and values above U+10FFFF are not well-formed).
size_t DecodeUtf8At(const unsigned char* text, size_t i, size_t end, char32_t& out) {
  const unsigned char b0 = text[i];
  if (b0 < 0x80) {
    out = b0;
    return 1;
  }
  size_t length;
  char32_t value;
  char32_t minimum;
  // The lead byte fixes the sequence length and the smallest value that length may encode. For
  // example, C3 gives length 2, starting value 0x03 and minimum 0x80.
  if ((b0 & 0xE0) == 0xC0) {
    length = 2, value = b0 & 0x1F, minimum = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, value = b0 & 0x0F, minimum = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, value = b0 & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is malformed, so no read goes past end.
  if (end - i < length) return 0;
  for (size_t k = 1; k < length; ++k) {
    const unsigned char b = text[i + k];
    if ((b & 0xC0) != 0x80) return 0;
    // Continuing C3 A9: (0x03 << 6) | 0x29 gives 0xE9.
    value = (value << 6) | (b & 0x3F);
  }
  // This rejects overlong forms such as C0 80, which decodes to 0, below the minimum 0x80. It also
  // rejects UTF-16 surrogates and values past U+10FFFF.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  out = value;
  return length;
}

void AppendUtf8(std::string& out, char32_t c) {
  // Values that UTF-8 cannot carry are written as U+FFFD, so the output is always well-formed.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// The bytes of one character in an 8-bit or UTF-8 encoding.
std::string EncodeChar(char32_t c, int32_t encoding) {
  if (encoding == GE_ENCODING_UTF8) {
    std::string out;
    AppendUtf8(out, c);
    return out;
  }
  // Any encoding other than UTF-8 and ASCII is treated as 8-bit with limit 0xFF. Characters above
  // the limit become a single '?', so each character is one byte.
  const char32_t limit = encoding == GE_ENCODING_ASCII ? 0x7F : 0xFF;
  return std::string(1, c > limit ? '?' : static_cast<char>(static_cast<unsigned char>(c)));
}

// Each byte is widened to one code point; only used for the ASCII output of number formatting.
GeString FromAscii(const std::string& text) {
  GeString s;
  s.chars.assign(text.begin(), text.end());
  return s;
}

}  // namespace

void SetText(GeString& s, const char* text, int32_t length, int32_t encoding) {
  // Clearing first means null text yields an empty string rather than leaving the old contents.
  s.chars.clear();
  if (text == nullptr) return;
  const size_t n = length < 0 ? std::strlen(text) : static_cast<size_t>(length);
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  if (encoding == GE_ENCODING_UTF8) {
    for (size_t i = 0; i < n;) {
      char32_t c = 0;
      const size_t used = DecodeUtf8At(bytes, i, n, c);
      // Only one byte is skipped per failure. E2 82 41 gives two U+FFFD, then 'A', because the
      // resync happens byte by byte.
      if (used == 0) {
        s.chars.push_back(kReplacement);
        ++i;
      } else {
        s.chars.push_back(c);
        i += used;
      }
    }
    return;
  }
  s.chars.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const unsigned char b = bytes[i];
    // Each byte maps to the code point of the same value, except that ASCII turns bytes 0x80 and
    // above into '?'.
    s.chars.push_back(encoding == GE_ENCODING_ASCII && b >= 0x80 ? U'?' : static_cast<char32_t>(b));
  }
}

void CopyInto(const GeString& source, GeString& destination) { destination.chars = source.chars; }

int32_t Length(const GeString& s) { return ClampToInt32(s.chars.size()); }

bool FindText(const GeString& text, const GeString& pattern, int32_t* position, int32_t start) {
  // A negative start searches from 0. A start equal to the size is still searched, so an empty
  // pattern is found at the end.
  const size_t from = start < 0 ? 0 : static_cast<size_t>(start);
  if (from > text.chars.size()) return false;
  const size_t found = text.chars.find(pattern.chars, from);
  if (found == std::u32string::npos) return false;
  if (position != nullptr) *position = ClampToInt32(found);
  return true;
}

GeString Substring(const GeString& text, int32_t start, int32_t count) {
  GeString out;
  // A count running past the end is cut by substr to what remains.
  if (count < 0 || start < 0 || static_cast<size_t>(start) > text.chars.size()) return out;
  out.chars = text.chars.substr(static_cast<size_t>(start), static_cast<size_t>(count));
  return out;
}

void EraseAt(GeString& text, int32_t position, int32_t count) {
  if (count <= 0) return;
  // The arithmetic is done in int64_t so that position + count cannot overflow. Position -2 with
  // count 5 erases characters 0 to 2.
  const int64_t size = static_cast<int64_t>(text.chars.size());
  const int64_t first = std::max<int64_t>(position, 0);
  const int64_t last = std::min<int64_t>(static_cast<int64_t>(position) + count, size);
  if (first >= last) return;
  text.chars.erase(static_cast<size_t>(first), static_cast<size_t>(last - first));
}

void InsertAt(GeString& text, int32_t position, const GeString& other, int32_t start, int32_t count) {
  const size_t from = start < 0 ? 0 : static_cast<size_t>(start);
  if (from > other.chars.size()) return;
  // A negative count inserts all of other from start onwards.
  const size_t n = count < 0 ? std::u32string::npos : static_cast<size_t>(count);
  // The insert position is clamped into the text, so out-of-range positions insert at the front or
  // end.
  const int64_t at = std::clamp<int64_t>(position, 0, static_cast<int64_t>(text.chars.size()));
  text.chars.insert(static_cast<size_t>(at), other.chars, from, n);
}

int32_t CompareTo(const GeString& a, const GeString& b) {
  // Comparison is by code point value, and the result is folded to -1, 0 or 1.
  const int c = a.chars.compare(b.chars);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

GeString FromInt(int64_t value) { return FromAscii(std::to_string(value)); }

GeString FromFloat(double value, int32_t before, int32_t after, bool exponent, char32_t lead) {
  char buffer[512];
  std::to_chars_result r;
  if (exponent) {
    // Precision is capped at 100, so the 512-byte buffer has room for the scientific form.
    r = after >= 0 ? std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, std::min(after, 100))
                   : std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  } else if (after >= 0) {
    r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, std::min(after, 100));
  } else {
    r = std::to_chars(buffer, buffer + sizeof buffer, value);
  }
  // Any formatting failure gives an empty string.
  if (r.ec != std::errc()) return GeString();
  GeString out = FromAscii(std::string(buffer, r.ptr));
  if (before > 0) {
    // Pad the integer digits; zeros go after a sign, other padding before it.
    const bool negative = !out.chars.empty() && out.chars[0] == U'-';
    const size_t digitsStart = negative ? 1 : 0;
    size_t digitsEnd = out.chars.find_first_of(U".e", digitsStart);
    if (digitsEnd == std::u32string::npos) digitsEnd = out.chars.size();
    const size_t digits = digitsEnd - digitsStart;
    if (digits < static_cast<size_t>(before)) {
      const size_t pad = static_cast<size_t>(before) - digits;
      // With before 3, "-3.5" becomes "-003.5" for lead '0' and "  -3.5" for a space.
      out.chars.insert(lead == U'0' ? digitsStart : 0, pad, lead);
    }
  }
  return out;
}

int32_t EncodedLength(const GeString& s, int32_t encoding) {
  // Every non-UTF-8 encoding is one byte per character, so the count is just the length.
  if (encoding != GE_ENCODING_UTF8) return Length(s);
  size_t bytes = 0;
  for (char32_t c : s.chars) bytes += EncodeChar(c, encoding).size();
  return ClampToInt32(bytes);
}

void CopyToBuffer(const GeString& s, char* buffer, int32_t size, int32_t encoding) {
  if (buffer == nullptr || size <= 0) return;
  const size_t room = static_cast<size_t>(size) - 1;  // one byte stays for the NUL
  size_t used = 0;
  for (char32_t c : s.chars) {
    const std::string bytes = EncodeChar(c, encoding);
    // A character that does not fit whole is dropped along with everything after it, so a UTF-8
    // sequence is never split.
    if (used + bytes.size() > room) break;
    std::memcpy(buffer + used, bytes.data(), bytes.size());
    used += bytes.size();
  }
  // Whenever size is positive the result is NUL-terminated, even if nothing fit.
  buffer[used] = '\0';
}

GeString StringFromUtf8(const char* utf8) {
  GeString s;
  SetText(s, utf8, -1, GE_ENCODING_UTF8);
  return s;
}

std::string ToUtf8(const GeString& s) {
  std::string out;
  // The reservation is only a lower bound, since characters above 0x7F take two to four bytes.
  out.reserve(s.chars.size());
  for (char32_t c : s.chars) AppendUtf8(out, c);
  return out;
}

// --- paths ---

namespace {

// Drops trailing '/' but keeps a lone root "/".
void TrimTrailingSlashes(std::u32string& text) {
  while (text.size() > 1 && text.back() == U'/') text.pop_back();
}

}  // namespace

GePath NewPath() { return GePath(); }

// The folder gets everything before the last '/' and the name everything after it. For example,
// "/a/b/" trims to "/a/b" and gives folder "/a" and name "b".
GePath PathFromString(const GeString& text) {
  GePath path;
  std::u32string whole = text.chars;
  TrimTrailingSlashes(whole);
  // A lone root, including "//" trimmed down, is a folder with no name.
  if (whole == U"/") {
    path.folder.chars = whole;
    return path;
  }
  const size_t slash = whole.rfind(U'/');
  if (slash == std::u32string::npos) {
    path.name.chars = whole;
    return path;
  }
  path.name.chars = whole.substr(slash + 1);
  // A slash at index 0 means the parent is the root, so "/x" gives folder "/".
  path.folder.chars = slash == 0 ? std::u32string(U"/") : whole.substr(0, slash);
  // Repeated slashes before the name are dropped, so "a//b" gives folder "a".
  TrimTrailingSlashes(path.folder.chars);
  return path;
}

GePath PathFromText(const char* text) { return PathFromString(StringFromUtf8(text)); }

GePath CopyPath(const GePath& path) { return path; }

void AssignPath(GePath& destination, const GePath& source) { destination = source; }

void FreePath(GePath& path) { path = GePath(); }

GeString ToText(const GePath& path) {
  if (path.folder.chars.empty()) return path.name;
  if (path.name.chars.empty()) return path.folder;
  GeString out = path.folder;
  // A root folder already ends in '/', so no second slash is added.
  if (out.chars.back() != U'/') out.chars.push_back(U'/');
  out.chars += path.name.chars;
  return out;
}

// The folder text is parsed again, so the folder of folder "/a/b" comes back as folder "/a" with
// name "b".
GePath FolderPart(const GePath& path) { return PathFromString(path.folder); }

// The whole text is stored, so folder or name may end up containing '/'.
void ReplaceFolder(GePath& path, const GePath& folder) { path.folder = ToText(folder); }

void ReplaceFileName(GePath& path, const GePath& name) { path.name = ToText(name); }

void ReplaceExtension(GePath& path, const char* suffix) {
  std::u32string& name = path.name.chars;
  if (name.empty()) return;
  const size_t slash = name.rfind(U'/');
  const size_t componentStart = slash == std::u32string::npos ? 0 : slash + 1;
  const size_t dot = name.rfind(U'.');
  // A dot counts only after the start of the last component. "x.tar.gz" becomes "x.tar", while
  // ".rc" and "a.b/c" keep theirs.
  if (dot != std::u32string::npos && dot > componentStart) name.erase(dot);
  const GeString added = StringFromUtf8(suffix);
  // An empty suffix just removes the extension.
  if (added.chars.empty()) return;
  name.push_back(U'.');
  name += added.chars;
}

// The whole of path becomes the folder and the component's text the name. For example, Join("/p",
// "res") gives folder "/p" and name "res".
GePath Join(const GePath& path, const GePath& component) {
  GePath out;
  out.folder = ToText(path);
  out.name = ToText(component);
  return out;
}
