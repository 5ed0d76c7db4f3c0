// The pasted web-map address -> panorama id, and small text helpers shared by the plug-in.
#pragma once
#include <cstdint>
#include "ge_sdk.h"

// 1 when an id was cut into pano (which may be empty), else 0 with pano untouched. YN3e is 1 only for the
// "!3e" ending of the related form. Lines go to the console only while debug is non-zero.
int32_t GetPanoId(GeString url, GeString& pano, int32_t debug, int32_t& YN3e);
// Replaces every pattern in text. The pattern must not be empty and the replacement must not contain it.
void ReplaceAll(GeString& text, const GeString& pattern, const GeString& replacement);
GeString FormatInt(int32_t value);
// A literal as host text (Latin-1, encoding 0), and appending to host text; every console line and box
// text of the plug-in is put together with these.
GeString Literal(const char* text);
void Append(GeString& text, const GeString& more);
void Append(GeString& text, const char* more);
inline void Append(GeString& text, int32_t number) { Append(text, FormatInt(number)); }

// The plug-in's diagnostics: one console line joined from texts, host texts and numbers (in decimal),
// printed only while `debug` is on; nothing is joined otherwise. Every diagnostic line of the plug-in goes
// through here (kit text through the overload beside PrintCkString).
template <typename... Parts>
void Diagnose(bool debug, const Parts&... parts) {
  if (!debug) return;
  GeString line;
  (Append(line, parts), ...);
  GeConsolePrint(line);
}
// Prints the entries of the folder that holds path, one console line each; always 1.
int32_t ListFolder(GePath path);
