/*
 * Holds an RGB image of three bytes a pixel in one zero-filled block, and copies runs of pixels
 * into or out of a single row only after checking that the whole run lies inside the image.
 */
#include <cstring>

#include "host_imaging.h"

namespace hostimg {

bool Bitmap::Init(int32_t width, int32_t height) {
  // Emptied first, so a refused size or a failed allocation leaves an empty bitmap rather than the
  // old image.
  pixels_.reset();
  width_ = height_ = 0;
  if (width <= 0 || height <= 0) return false;
  // 3 * (2^31)^2 still fits in 64 bits; calloc itself refuses what the address space can't hold.
  const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
  auto* p = static_cast<uint8_t*>(std::calloc(bytes, 1));
  if (!p) return false;
  pixels_.reset(p);
  width_ = width;
  height_ = height;
  return true;
}

bool Bitmap::RunInside(int32_t x, int32_t y, int32_t count) const {
  // The last test cannot overflow because x is already known to lie in [0, width_): with width 10
  // and x 7, only counts 1 to 3 pass.
  return pixels_ && y >= 0 && y < height_ && x >= 0 && x < width_ && count > 0 && count <= width_ - x;
}

bool Bitmap::ReadRun(int32_t x, int32_t y, int32_t count, uint8_t* rgb) const {
  if (!rgb || !RunInside(x, y, count)) return false;
  std::memcpy(rgb, Row(y) + static_cast<size_t>(x) * 3, static_cast<size_t>(count) * 3);
  return true;
}

bool Bitmap::WriteRun(int32_t x, int32_t y, int32_t count, const uint8_t* rgb) {
  if (!rgb || !RunInside(x, y, count)) return false;
  std::memcpy(pixels_.get() + static_cast<size_t>(y) * Stride() + static_cast<size_t>(x) * 3, rgb,
              static_cast<size_t>(count) * 3);
  return true;
}

const uint8_t* Bitmap::Row(int32_t y) const {
  // Out-of-range rows give nullptr, as does an empty bitmap.
  if (!pixels_ || y < 0 || y >= height_) return nullptr;
  return pixels_.get() + static_cast<size_t>(y) * Stride();
}

}  // namespace hostimg
