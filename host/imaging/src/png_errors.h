// libpng's error callbacks, shared by the PNG reader and writer. An error keeps libpng's message and
// longjmps back to the setjmp of the call that began the work; warnings are not errors here.
#pragma once
#include <png.h>

#include <cstdio>

namespace hostimg {
namespace detail {

// The error pointer handed to libpng; the reader's and the writer's state derive from it.
struct PngErrorText {
  char message[256] = {};
};

[[noreturn]] inline void PngFail(png_structp png, png_const_charp message) {
  auto* text = static_cast<PngErrorText*>(png_get_error_ptr(png));
  std::snprintf(text->message, sizeof text->message, "%s", message);
  png_longjmp(png, 1);
}

inline void PngWarn(png_structp, png_const_charp) {}

}  // namespace detail
}  // namespace hostimg
