// Host text and path values, held by the module. Not thread-bound: each value belongs to whoever holds it.
#pragma once
#include <cstdint>
#include <string>

// Encodings of SetText, EncodedLength and CopyToBuffer.
//  0: 8-bit Latin-1, one byte a character (characters above 255 come out as '?').
//  1: 7-bit ASCII (characters above 127 come out as '?').
//  2: UTF-8. This is the encoding handed to the HTTP kit: ids and paths keep every character, and the kit
//     percent-encodes bytes above 127 in addresses.
constexpr int32_t GE_ENCODING_LATIN1 = 0;
constexpr int32_t GE_ENCODING_ASCII = 1;
constexpr int32_t GE_ENCODING_UTF8 = 2;

// A sequence of Unicode characters. Positions and counts are int32 character indexes from 0.
class GeString {
 public:
  GeString() = default;
  std::u32string chars;
};

void SetText(GeString& s, const char* text, int32_t length, int32_t encoding);  // length -1: up to the NUL
void CopyInto(const GeString& source, GeString& destination);
int32_t Length(const GeString& s);
// The first occurrence of pattern that begins at or after start; false (position untouched) when none.
bool FindText(const GeString& text, const GeString& pattern, int32_t* position, int32_t start);
// The count characters from start, clipped to the text; empty for a negative count. Reads nothing outside.
GeString Substring(const GeString& text, int32_t start, int32_t count);
void EraseAt(GeString& text, int32_t position, int32_t count);
// Inserts count characters of other from its index start (-1, -1: all of it); position == Length appends.
void InsertAt(GeString& text, int32_t position, const GeString& other, int32_t start, int32_t count);
int32_t CompareTo(const GeString& a, const GeString& b);  // 0 when equal, else <0 or >0
GeString FromInt(int64_t value);
// Decimal text of a double; before/after -1 pick the host's defaults; exponent forces e-notation;
// lead is the character padding up to `before` digits.
GeString FromFloat(double value, int32_t before, int32_t after, bool exponent, char32_t lead);
int32_t EncodedLength(const GeString& s, int32_t encoding);  // bytes, without a terminating NUL
// Writes at most size bytes including a terminating NUL (never splits a UTF-8 sequence).
void CopyToBuffer(const GeString& s, char* buffer, int32_t size, int32_t encoding);

// Conveniences for the layer and the host boundary (UTF-8 in and out).
GeString StringFromUtf8(const char* utf8);
std::string ToUtf8(const GeString& s);

// A file path: a folder part and a file-name part, each possibly empty, '/'-separated as text.
class GePath {
 public:
  GePath() = default;
  GeString folder;  // the folder, as text; "" when the path has none
  GeString name;    // the last component (file or folder name); "" when the path names a folder only
};

GePath NewPath();
GePath PathFromText(const char* text);  // UTF-8 text; the last component becomes the name
GePath PathFromString(const GeString& text);
GePath CopyPath(const GePath& path);
void AssignPath(GePath& destination, const GePath& source);
void FreePath(GePath& path);  // empties it
GeString ToText(const GePath& path);  // the whole path; a path with an empty name ends at its folder
GePath FolderPart(const GePath& path);  // the folder part, as a path of its own
void ReplaceFolder(GePath& path, const GePath& folder);  // the whole of `folder` becomes the folder part
void ReplaceFileName(GePath& path, const GePath& name);  // the whole of `name` becomes the file-name part
void ReplaceExtension(GePath& path, const char* suffix);  // sets the suffix, replacing one the name has
GePath Join(const GePath& path, const GePath& component);  // the whole path, plus one more component
