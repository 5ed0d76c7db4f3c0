// Conversions shared by the wrappers (internal to the layer).
#pragma once
#include <string>

#include "ge_string.h"

// Converts a `char*` the host handed over and releases it with text_free; null gives "".
GeString TakeHostText(char* text);
// A path as the UTF-8 text the host's entries take.
std::string PathUtf8(const GePath& path);
