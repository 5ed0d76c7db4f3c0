// Helpers for the imaging tests: a scratch folder, file bytes, JPEG/PNG encoders that are independent of
// the code under test, and a strict reader of RGBE scanline structure.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host_imaging.h"
#include "orvanta_testing/temp_folder.h"

namespace hostimg_test {

using Bytes = std::vector<uint8_t>;

// A fresh folder, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  std::vector<std::string> Names() const;  // sorted

 private:
  orvanta_testing::TempFolder folder_{"imaging"};
  std::string path_ = folder_.path().string();
};

void WriteBytes(const std::string& path, const Bytes& bytes);
Bytes ReadBytes(const std::string& path);

// libjpeg at the given quality with 4:4:4 sampling; components is 3 (RGB) or 1 (grey).
Bytes EncodeJpeg(const Bytes& pixels, int width, int height, int components, int quality, bool progressive);

struct PngFormat {
  PngFormat(int type, int depth, bool adam7 = false, Bytes colours = {}, Bytes transparency = {})
      : colorType(type),
        bitDepth(depth),
        interlaced(adam7),
        palette(std::move(colours)),
        alphas(std::move(transparency)) {}
  int colorType;  // PNG_COLOR_TYPE_*
  int bitDepth;
  bool interlaced;
  Bytes palette;  // RGB triples, for palette images
  Bytes alphas;   // tRNS entries, for palette images
};
// `rows` are raw PNG rows in that format (packed bits, 16-bit big-endian).
Bytes EncodePng(const PngFormat& format, int width, int height, const std::vector<Bytes>& rows);

// Deterministic pseudo-random bytes.
class Noise {
 public:
  explicit Noise(uint32_t seed) : state_(seed * 2654435761u + 1) {}
  uint8_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return static_cast<uint8_t>(state_ >> 8);
  }

 private:
  uint32_t state_;
};

// The IEC sRGB curve, computed here rather than taken from the library.
double SrgbToLinear(uint8_t v);
// One mantissa step of RGBE for a pixel whose largest linear channel is `largest` (0 for black).
double MantissaStep(double largest);

// What a strict reader finds in an RGBE file.
struct RgbeLayout {
  std::string problem;  // empty when the file is well formed
  std::string header;   // up to and including the resolution line
  int width = 0, height = 0;
  int rleScanlines = 0, flatScanlines = 0;
  int longestRun = 0, longestLiteral = 0;
  int repeatsInLiterals = 0;  // four equal bytes inside a literal chunk: a run left uncoded
  Bytes pixels;               // decoded RGBE bytes, width*height*4
};
RgbeLayout ParseRgbe(const Bytes& file);

hostimg::Bitmap MakeBitmap(int width, int height, const Bytes& rgb);

}  // namespace hostimg_test
