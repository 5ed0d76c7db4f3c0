// RGBE encoding of 8-bit sRGB pixels and decoding of RGBE bytes; shared by the writer and the preview.
#pragma once
#include <cstddef>
#include <cstdint>

namespace hostimg {
namespace detail {

constexpr int32_t kMinRleWidth = 8;
constexpr int32_t kMaxRleWidth = 32767;

struct RgbeTables {
  float linear[256];      // sRGB byte -> linear light
  float scale[256];       // keyed on a pixel's largest byte: mantissa = linear * scale, truncated
  uint8_t exponent[256];  // keyed the same way: the pixel's shared exponent byte
  float decode[256];      // exponent byte -> 2^(e-136); 0 for e == 0
};

// Built on first use, then read-only (safe from any thread).
const RgbeTables& Rgbe();

inline void EncodeRgbe(const RgbeTables& t, uint8_t r, uint8_t g, uint8_t b, uint8_t* rgbe) {
  uint8_t m = r > g ? r : g;
  if (b > m) m = b;
  const float s = t.scale[m];
  rgbe[0] = static_cast<uint8_t>(t.linear[r] * s);
  rgbe[1] = static_cast<uint8_t>(t.linear[g] * s);
  rgbe[2] = static_cast<uint8_t>(t.linear[b] * s);
  rgbe[3] = t.exponent[m];
}

// The middle of the mantissa step, as Radiance reads it, except that a zero mantissa stays zero: a
// channel that small beside the pixel's largest is most likely black, and a tone map would lift it.
inline float DecodeRgbe(const RgbeTables& t, uint8_t mantissa, uint8_t exponent) {
  return mantissa == 0 ? 0.0f : (static_cast<float>(mantissa) + 0.5f) * t.decode[exponent];
}

// New-style run-length coding of one component of a scanline: runs of 4..127 equal bytes as
// (128 + n, byte), everything else as literal chunks (n <= 128, bytes). `out` needs
// MaxEncodedPlane(n) bytes; returns the bytes written.
size_t EncodePlane(const uint8_t* plane, size_t n, uint8_t* out);
constexpr size_t MaxEncodedPlane(size_t n) { return n + n / 128 + 2; }

}  // namespace detail
}  // namespace hostimg
