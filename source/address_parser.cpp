// The address parser and the small text helpers. GetPanoId runs on the host's GUI thread inside the create
// action; FormatInt also on the worker thread. None of them keeps state.
#include "address_parser.h"

#include "service_hosts.h"

GeString Literal(const char* text) {
  GeString s;
  SetText(s, text, -1, GE_ENCODING_LATIN1);
  return s;
}

void Append(GeString& text, const GeString& more) { InsertAt(text, Length(text), more, -1, -1); }

void Append(GeString& text, const char* more) { Append(text, Literal(more)); }

namespace {

bool Find(const GeString& text, const char* pattern, int32_t& position, int32_t start) {
  return FindText(text, Literal(pattern), &position, start);
}

// The id between a start marker at p1 (skip characters after it) and an end marker at p2. A count below
// zero (the end marker overlapping the skipped characters) cuts nothing.
GeString Cut(const GeString& address, int32_t p1, int32_t skip, int32_t p2) {
  const int32_t count = p2 - p1 - skip;
  if (count < 0) return GeString();
  return Substring(address, p1 + skip, count);
}

constexpr int32_t kStartMarkerLength = 3;  // "!1s"
constexpr int32_t kPanoIdSkip = 9;         // "panoid" and its encoded equals sign

}  // namespace

int32_t GetPanoId(GeString url, GeString& pano, int32_t debug, int32_t& YN3e) {
  YN3e = 0;
  int32_t p1 = 0;
  int32_t p2 = 0;

  if (Find(url, orvanta::kUserContentWord, p1, 0)) {
    if (!Find(url, "!1s", p1, 0)) {
      Diagnose(debug, "Error getting Pano user content: ");
      return 0;
    }
    if (!Find(url, "!2e", p2, p1)) return 0;
    GeString id = Cut(url, p1, kStartMarkerLength, p2);
    Diagnose(debug, "Pano user content: ", p1, " - ", p2, " - ", id);
    int32_t slash = 0;
    if (!Find(id, "%2F", slash, 0)) {
      Diagnose(debug, "Photos are not supported.");
      return 0;
    }
    ReplaceAll(id, Literal("%2F"), Literal("/"));
    Diagnose(debug, "Pano user content without slashes: ", id);
    CopyInto(id, pano);
    return 1;
  }

  if (Find(url, "panoid", p1, 0)) {
    if (!Find(url, "%26", p2, p1)) {
      Diagnose(debug, "Error getting pano id.");
      return 0;
    }
    GeString id = Cut(url, p1, kPanoIdSkip, p2);
    CopyInto(id, pano);
    Diagnose(debug, "Pano id: ", id);
    return 1;
  }

  if (!Find(url, "!1s", p1, 0)) {
    Diagnose(debug, "error getting pano related content 1e");
    return 0;
  }
  // A "!2e" anywhere after "!1s" wins; "!3e" only counts when there is none.
  if (Find(url, "!2e", p2, p1)) {
    GeString id = Cut(url, p1, kStartMarkerLength, p2);
    CopyInto(id, pano);
    Diagnose(debug, "Pano related id: ", id);
    return 1;
  }
  if (Find(url, "!3e", p2, p1)) {
    GeString id = Cut(url, p1, kStartMarkerLength, p2);
    CopyInto(id, pano);
    Diagnose(debug, "3e Pano related id: ", id);
    YN3e = 1;
    return 1;
  }
  Diagnose(debug, "error getting pano related content 2e/3e");
  return 0;
}

void ReplaceAll(GeString& text, const GeString& pattern, const GeString& replacement) {
  // The search resumes at the insertion point, so an empty pattern or a replacement holding the pattern
  // would never end: such a call changes nothing.
  int32_t position = 0;
  if (Length(pattern) == 0 || FindText(replacement, pattern, &position, 0)) return;
  if (!FindText(text, pattern, &position, 0)) return;
  do {
    EraseAt(text, position, Length(pattern));
    InsertAt(text, position, replacement, -1, -1);
  } while (FindText(text, pattern, &position, position));
}

GeString FormatInt(int32_t value) {
  GeString out;
  CopyInto(FromInt(static_cast<int64_t>(value)), out);
  return out;
}

int32_t ListFolder(GePath path) {
  GePath folder = FolderPart(path);
  GeFolderScan* scan = NewFolderScan();
  if (scan == nullptr) return 1;
  BeginScan(scan, folder, 0);
  while (NextEntry(scan)) {
    GeString line = EntryIsFolder(scan) ? Literal("Folder: ") : GeString();
    Append(line, EntryName(scan));
    GeConsolePrint(line);
  }
  FreeFolderScan(scan);
  return 1;
}
