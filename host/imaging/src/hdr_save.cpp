// Radiance RGBE writer. Streams a scanline at a time into the file's 1 MB buffer; the only scratch memory
// is one scanline in planar form.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "internal.h"
#include "rgbe.h"

namespace hostimg {
namespace detail {
namespace {

// For each sRGB byte v, the tables hold its linear value, a power-of-two scale and the matching
// exponent byte. For a linear value of 0.5, frexp gives e = 0, so the scale is 2^8 and the
// mantissa is 128, exponent 128; decode[128] = 2^-8 turns 128 back into 0.5.
RgbeTables MakeTables() {
  RgbeTables t{};
  for (int v = 0; v < 256; ++v) t.linear[v] = static_cast<float>(SrgbToLinear(v / 255.0));
  // Black gets a zero scale and a zero exponent.
  t.scale[0] = 0.0f;
  t.exponent[0] = 0;
  for (int v = 1; v < 256; ++v) {
    int e = 0;
    std::frexp(static_cast<double>(t.linear[v]), &e);
    // A power of two, so linear * scale is exact and the largest channel's mantissa stays below 256.
    t.scale[v] = static_cast<float>(std::ldexp(1.0, 8 - e));
    t.exponent[v] = static_cast<uint8_t>(e + 128);
  }
  t.decode[0] = 0.0f;
  // decode[e] is 2^(e − 128 − 8): the exponent bias and the 8-bit mantissa. Exponent 0 decodes to
  // black.
  for (int e = 1; e < 256; ++e) t.decode[e] = static_cast<float>(std::ldexp(1.0, e - 136));
  return t;
}

constexpr size_t kMinRun = 4;
constexpr size_t kMaxRun = 127;
constexpr size_t kMaxLiteral = 128;

}  // namespace

const RgbeTables& Rgbe() {
  // Built once on first use; C++ makes this static's initialisation safe across threads.
  static const RgbeTables tables = MakeTables();
  return tables;
}

namespace {

// First j >= from where plane[j..j+3] are equal, or n. Eight bytes at a time: byte k of `pairs` is zero
// where plane[j+k] == plane[j+k+1], and three such zeros in a row mark a run of four.
size_t FindRun(const uint8_t* plane, size_t from, size_t n) {
  // Byte k of runs can be set only for k from 0 to 5, because the shifts bring zeros into the top
  // bytes. So each pass fully checks six starting positions, and j advances by 6. The lowest set
  // byte is the earliest start on little-endian.
  size_t j = from;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  while (j + 9 <= n) {
    uint64_t a = 0, b = 0;
    std::memcpy(&a, plane + j, 8);
    std::memcpy(&b, plane + j + 1, 8);
    const uint64_t pairs = a ^ b;
    const uint64_t zero = ~(((pairs & kLow7) + kLow7) | pairs | kLow7);  // 0x80 in each zero byte, exactly
    const uint64_t runs = zero & (zero >> 8) & (zero >> 16);
    if (runs != 0) return j + static_cast<size_t>(__builtin_ctzll(runs)) / 8;
    j += 6;
  }
#endif
  // Finishes the tail, and on other byte orders does all the work, one position at a time.
  for (; j + kMinRun <= n; ++j)
    if (plane[j] == plane[j + 1] && plane[j] == plane[j + 2] && plane[j] == plane[j + 3]) return j;
  return n;
}

}  // namespace

// The output is literal chunks of at most 128 bytes, each a count byte followed by the data, and
// runs of 4 to 127 coded as 128 + length and the value. For "ABCCCCCD" it gives 2 A B, 133 C, 1 D:
// seven bytes.
size_t EncodePlane(const uint8_t* plane, size_t n, uint8_t* out) {
  uint8_t* o = out;
  size_t i = 0;  // first byte not yet written
  while (i < n) {
    // Repeats shorter than kMinRun cost less as literals.
    const size_t runStart = FindRun(plane, i, n);
    while (i < runStart) {
      const size_t chunk = std::min(kMaxLiteral, runStart - i);
      *o++ = static_cast<uint8_t>(chunk);
      std::memcpy(o, plane + i, chunk);
      o += chunk;
      i += chunk;
    }
    if (runStart < n) {
      const uint8_t value = plane[runStart];
      // kMaxRun caps a run at 127, so its code byte is at most 255.
      const size_t limit = std::min(n, runStart + kMaxRun);
      // FindRun guarantees four equal bytes, so the scan for more starts after them.
      size_t end = runStart + kMinRun;
      while (end < limit && plane[end] == value) ++end;
      *o++ = static_cast<uint8_t>(128 + (end - runStart));
      *o++ = value;
      i = end;
    }
  }
  return static_cast<size_t>(o - out);
}

namespace {

void WriteRleScanline(const RgbeTables& t, const uint8_t* rgb, size_t width, uint8_t* planes,
                      AtomicFile& file) {
  uint8_t* r = planes;
  uint8_t* g = planes + width;
  uint8_t* b = planes + 2 * width;
  uint8_t* e = planes + 3 * width;
  for (size_t x = 0; x < width; ++x, rgb += 3) {
    uint8_t rgbe[4];
    EncodeRgbe(t, rgb[0], rgb[1], rgb[2], rgbe);
    r[x] = rgbe[0];
    g[x] = rgbe[1];
    b[x] = rgbe[2];
    e[x] = rgbe[3];
  }
  // Room for the worst-case coding is reserved, so the planes are coded straight into the file's
  // buffer, and Advance commits only the bytes used. A failed Reserve leaves the file failed,
  // which ends Save's loop.
  uint8_t* out = file.Reserve(4 + 4 * MaxEncodedPlane(width));
  if (!out) return;
  uint8_t* o = out;
  *o++ = 2;
  *o++ = 2;
  *o++ = static_cast<uint8_t>(width >> 8);
  *o++ = static_cast<uint8_t>(width & 0xFF);
  for (int c = 0; c < 4; ++c) o += EncodePlane(planes + c * width, width, o);
  file.Advance(static_cast<size_t>(o - out));
}

void WriteFlatScanline(const RgbeTables& t, const uint8_t* rgb, size_t width, AtomicFile& file) {
  // Each chunk of pixels at 4 bytes each fills at most the whole file buffer.
  constexpr size_t kChunk = AtomicFile::kBufferSize / 4;
  for (size_t x = 0; x < width;) {
    const size_t n = std::min(kChunk, width - x);
    uint8_t* out = file.Reserve(n * 4);
    if (!out) return;
    for (size_t i = 0; i < n; ++i, rgb += 3) EncodeRgbe(t, rgb[0], rgb[1], rgb[2], out + i * 4);
    file.Advance(n * 4);
    x += n;
  }
}

bool Save(const Bitmap& bitmap, const std::string& path, std::string& error) {
  if (bitmap.Empty()) {
    error = "cannot save an empty bitmap as '" + path + "'";
    return false;
  }
  const RgbeTables& tables = Rgbe();
  const int32_t width = bitmap.Width();
  const int32_t height = bitmap.Height();
  const bool rle = width >= kMinRleWidth && width <= kMaxRleWidth;
  // The planar scratch is needed only for run-length scanlines.
  std::vector<uint8_t> planes(rle ? static_cast<size_t>(width) * 4 : 0);

  AtomicFile file;
  if (!file.Open(path)) {
    error = file.Error();
    return false;
  }
  char header[128];
  const int headerSize = std::snprintf(header, sizeof header,
                                       "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y %d +X %d\n", height, width);
  // The result is not checked here: a failure stays in the file, stops the loop below and makes
  // Finish fail.
  file.Write(header, static_cast<size_t>(headerSize));
  for (int32_t y = 0; y < height && !file.Failed(); ++y) {
    if (rle)
      WriteRleScanline(tables, bitmap.Row(y), static_cast<size_t>(width), planes.data(), file);
    else
      WriteFlatScanline(tables, bitmap.Row(y), static_cast<size_t>(width), file);
  }
  if (!file.Finish()) {
    error = file.Error();
    return false;
  }
  return true;
}

}  // namespace
}  // namespace detail

bool SaveRadianceHdr(const Bitmap& bitmap, const std::string& path, std::string& error) {
  // Cleared first. An allocation failure becomes an error text instead of an exception.
  error.clear();
  try {
    return detail::Save(bitmap, path, error);
  } catch (const std::bad_alloc&) {
    error = "cannot save '" + path + "': out of memory";
    return false;
  }
}

}  // namespace hostimg
