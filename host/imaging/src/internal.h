// Pieces shared by the loader, the RGBE writer and the preview; not part of the library's interface.
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host_imaging.h"

namespace hostimg {
namespace detail {

// Lets the decoders write straight into a bitmap's rows.
struct BitmapAccess {
  static uint8_t* MutableRow(Bitmap& bitmap, int32_t y) {
    return bitmap.pixels_.get() + static_cast<size_t>(y) * bitmap.Stride();
  }
};

// "strerror" that is safe on any thread.
std::string ErrnoText(int err);

// A file written through a temporary file in the same folder and renamed over `path` by Finish().
// Output is buffered (1 MB writes). The first failure is kept: later calls do nothing and return false,
// and the temporary file is removed when the object goes without a successful Finish(). Single thread.
class AtomicFile {
 public:
  static constexpr size_t kBufferSize = size_t{1} << 20;

  AtomicFile() = default;
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  bool Open(const std::string& path);
  bool Write(const void* data, size_t size);
  // Room for at least `size` bytes at the end of the buffer (flushing first if needed); nullptr after a
  // failure. `size` must not exceed kBufferSize. Follow with Advance(bytesUsed).
  uint8_t* Reserve(size_t size);
  void Advance(size_t size) { used_ += size; }
  // Flushes, syncs, closes and renames into place.
  bool Finish();
  // Why the first failure happened, naming the file.
  const std::string& Error() const { return error_; }
  bool Failed() const { return !error_.empty(); }

 private:
  bool Flush();
  bool Fail(const std::string& what, int err);
  void Discard();

  std::string path_;
  std::string tempPath_;
  int fd_ = -1;
  std::vector<uint8_t> buffer_;
  size_t used_ = 0;
  std::string error_;
};

// sRGB transfer curves, for values in [0, 1].
inline double SrgbToLinear(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }
inline double LinearToSrgb(double v) {
  if (v <= 0.0) return 0.0;
  if (v >= 1.0) return 1.0;
  return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
}

}  // namespace detail
}  // namespace hostimg
