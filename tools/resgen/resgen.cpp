/*
 * Renders the plug-in's shipped pictures from panorama scenes and writes them with libpng, the
 * JPEG codec and stb's HDR writer. RenderBlock supersamples a linear-light block and averages it,
 * ToSrgb codes it to bytes, and each writer draws its overlays on the result before writing one
 * file. The icon, banner and sky HDR all show the example row titled Versailles, which is found at
 * compile time. Generate creates OUTDIR/hdr first, then runs the writers in a fixed order joined
 * by &&, so the first failure stops the rest and leaves its reason in error.
 */
#include "resgen.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string_view>

#include <png.h>
#include <stb_image_write.h>

#include <nlohmann/json.hpp>

#include "jpeg_codec.h"
#include "orvanta_examples.h"
#include "panorama.h"

namespace resgen {
namespace {

namespace fs = std::filesystem;

// The row of the example whose panorama the icon, the banner and the sample HDR show.
constexpr size_t RowTitled(std::string_view title) {
  // Linear search that returns kExampleCount when no row has the title, which the static_assert
  // below turns into a compile error.
  size_t row = 0;
  while (row < orvanta::kExampleCount && title != orvanta::kExamples[row].title) ++row;
  return row;
}
constexpr size_t kSampleRow = RowTitled("Versailles");
static_assert(kSampleRow < orvanta::kExampleCount, "the example table has no row titled Versailles");
constexpr const char* kVersailles = orvanta::kExamples[kSampleRow].panorama.id;

// Linear RGB of the block u in [u0, u1), v in [v0, v1), averaged over ss x ss samples per pixel.
std::vector<float> RenderBlock(const std::string& id, int w, int h, double u0, double u1, double v0, double v1, int ss) {
  const panorama::Scene scene(id);
  // Each output pixel gets ss x ss samples; for w = 200 and ss = 2 over u 0..1, sw is 400 and du
  // is 1/400.
  const int sw = w * ss, sh = h * ss;
  const double du = (u1 - u0) / sw, dv = (v1 - v0) / sh;
  std::vector<float> fine(static_cast<size_t>(sw) * sh * 3);
  // Offsetting by half a step puts samples at the centres of the fine cells, so none falls exactly
  // on u0 or v0.
  scene.RenderLinear(u0 + 0.5 * du, v0 + 0.5 * dv, du, dv, sw, sh, fine.data());
  std::vector<float> out(static_cast<size_t>(w) * h * 3, 0.0f);
  const float norm = 1.0f / static_cast<float>(ss * ss);
  // Fine sample (x, y) adds 1/(ss*ss) of itself to pixel (x/ss, y/ss), so each pixel is the mean
  // of its samples, taken in linear light before any sRGB coding.
  for (int y = 0; y < sh; ++y)
    for (int x = 0; x < sw; ++x)
      for (int c = 0; c < 3; ++c)
        out[(static_cast<size_t>(y / ss) * w + x / ss) * 3 + c] += fine[(static_cast<size_t>(y) * sw + x) * 3 + c] * norm;
  return out;
}

std::vector<uint8_t> ToSrgb(const std::vector<float>& linear) {
  std::vector<uint8_t> out(linear.size());
  // Works channel by channel; values outside [0, 1], the sun included, are clipped by
  // LinearToSrgb8.
  std::transform(linear.begin(), linear.end(), out.begin(), panorama::LinearToSrgb8);
  return out;
}

bool WriteFile(const fs::path& path, const std::string& bytes, std::string& error) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A stream that failed to open or to write is left failed, so the result of flush reports both
  // cases.
  if (!out.flush()) {
    error = "cannot write " + path.string();
    return false;
  }
  return true;
}

bool WritePng(const fs::path& path, const std::vector<uint8_t>& pixels, int w, int h, bool alpha, std::string& error) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(w);
  image.height = static_cast<png_uint_32>(h);
  image.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  // Row stride 0 lets libpng derive contiguous rows from width and format; on failure libpng
  // leaves its reason in image.message.
  if (!png_image_write_to_file(&image, path.string().c_str(), 0, pixels.data(), 0, nullptr)) {
    error = "cannot write " + path.string() + ": " + image.message;
    return false;
  }
  return true;
}

// Coverage of a pixel by a rounded rectangle, from 4 x 4 samples.
float RoundedCoverage(int px, int py, double x0, double y0, double x1, double y1, double radius) {
  // The clamp finds the nearest point of the rectangle shrunk by radius; a sample within radius of
  // it is inside, which rounds the corners. With rectangle 1..63, pixel (0, 0) has every sample
  // left of x0, so its coverage is 0.
  int inside = 0;
  for (int sy = 0; sy < 4; ++sy) {
    for (int sx = 0; sx < 4; ++sx) {
      const double x = px + (sx + 0.5) / 4.0, y = py + (sy + 0.5) / 4.0;
      const double cx = std::clamp(x, x0 + radius, x1 - radius), cy = std::clamp(y, y0 + radius, y1 - radius);
      if (x >= x0 && x <= x1 && y >= y0 && y <= y1 && std::hypot(x - cx, y - cy) <= radius) ++inside;
    }
  }
  return inside / 16.0f;
}

uint8_t Blend(uint8_t base, double over, double alpha) {
  // With alpha in [0, 1] the mix stays within 0..255 before rounding.
  return static_cast<uint8_t>(std::lround(base * (1.0 - alpha) + over * alpha));
}

// A tile of panorama in a rounded frame, split by a light tile grid.
bool WriteIcon(const fs::path& path, std::string& error) {
  constexpr int kSize = 64;
  // A 64 x 64 slice of u 0.08..0.36 around the horizon, v 0.28..0.72, with 3 x 3 samples per
  // pixel.
  const std::vector<uint8_t> strip = ToSrgb(RenderBlock(kVersailles, kSize, kSize, 0.08, 0.36, 0.28, 0.72, 3));
  std::vector<uint8_t> rgba(static_cast<size_t>(kSize) * kSize * 4);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const size_t i = static_cast<size_t>(y) * kSize + x;
      uint8_t r = strip[i * 3], g = strip[i * 3 + 1], b = strip[i * 3 + 2];
      // One-pixel lines at x = 22 and 42 and y = 32, lightened 55% towards white.
      const bool grid = x == 22 || x == 42 || y == 32;
      if (grid) {
        r = Blend(r, 255, 0.55);
        g = Blend(g, 255, 0.55);
        b = Blend(b, 255, 0.55);
      }
      const float outer = RoundedCoverage(x, y, 1, 1, 63, 63, 12);
      const float inner = RoundedCoverage(x, y, 3, 3, 61, 61, 10);
      // A dark rim between the two rounded rectangles.
      const double rim = outer - inner;
      r = Blend(r, 30, rim / std::max(outer, 1e-3f));
      g = Blend(g, 40, rim / std::max(outer, 1e-3f));
      b = Blend(b, 60, rim / std::max(outer, 1e-3f));
      rgba[i * 4] = r;
      rgba[i * 4 + 1] = g;
      rgba[i * 4 + 2] = b;
      // Alpha is the outer coverage, so everything outside the rounded frame is transparent and
      // its edge is antialiased.
      rgba[i * 4 + 3] = static_cast<uint8_t>(std::lround(outer * 255.0f));
    }
  }
  return WritePng(path, rgba, kSize, kSize, true, error);
}

// A panorama strip with a tile grid fading out to the right and a small globe emblem on a dark panel.
bool WriteBanner(const fs::path& path, std::string& error) {
  constexpr int kW = 600, kH = 100;
  // The full horizon across 600 pixels and the middle third of v around the horizon, with 2 x 2
  // samples.
  const std::vector<uint8_t> strip = ToSrgb(RenderBlock(kVersailles, kW, kH, 0.0, 1.0, 1.0 / 3.0, 2.0 / 3.0, 2));
  std::vector<uint8_t> rgb(strip);
  const double cx = 50, cy = 50, radius = 34;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      uint8_t* p = &rgb[(static_cast<size_t>(y) * kW + x) * 3];
      // 75% dark panel up to x = 90, fading linearly to none at x = 210; at x = 150 it is 0.5 *
      // 0.75 = 0.375.
      const double panel = std::clamp(1.0 - (x - 90.0) / 120.0, 0.0, 1.0) * 0.75;
      for (int c = 0; c < 3; ++c) p[c] = Blend(p[c], c == 2 ? 40 : 20, panel);
      // Grid lines every 50 pixels and along row 50, only right of x = 100, lightened by 0.45
      // there and fading to 0 at x = 600.
      if ((x % 50 == 0 || y == 50) && x > 100) {
        const double fade = 0.45 * std::clamp(1.0 - (x - 100.0) / 500.0, 0.0, 1.0);
        for (int c = 0; c < 3; ++c) p[c] = Blend(p[c], 255, fade);
      }
      // Globe: a ring, the equator and two meridians, drawn as soft lines.
      const double dx = x + 0.5 - cx, dy = y + 0.5 - cy, d = std::hypot(dx, dy);
      // The ring is full strength at distance radius and fades to nothing 1.5 pixels away.
      double line = std::max(0.0, 1.0 - std::fabs(d - radius) / 1.5);
      if (d < radius) {
        line = std::max(line, 1.0 - std::fabs(dy) / 1.2);
        for (double k : {0.35, 0.75}) {
          // Each meridian is an ellipse whose half-width is k * radius at the equator and narrows
          // towards the poles like the circle itself; fabs(dx) draws both sides.
          const double ex = radius * k * std::sqrt(std::max(0.0, 1.0 - dy * dy / (radius * radius)));
          line = std::max(line, 1.0 - std::fabs(std::fabs(dx) - ex) / 1.2);
        }
        for (int c = 0; c < 3; ++c) p[c] = Blend(p[c], c == 0 ? 40 : (c == 1 ? 90 : 160), 0.35);
      }
      line = std::clamp(line, 0.0, 1.0);
      p[0] = Blend(p[0], 250, line);
      p[1] = Blend(p[1], 210, line);
      p[2] = Blend(p[2], 120, line);
    }
  }
  return WritePng(path, rgb, kW, kH, false, error);
}

bool WriteThumbnails(const fs::path& dir, std::string& error) {
  constexpr int kW = 200, kH = 100;
  for (const Thumbnail& t : Thumbnails()) {
    // The whole panorama, v 0..1, at 200 x 100, the 2:1 shape of an equirectangular image; an
    // empty string from the encoder means failure.
    const std::vector<uint8_t> rgb = ToSrgb(RenderBlock(t.id, kW, kH, 0.0, 1.0, 0.0, 1.0, 2));
    const std::string jpeg = panorama::EncodeJpeg(rgb.data(), kW, kH, 88);
    if (jpeg.empty()) {
      error = "cannot encode " + t.file;
      return false;
    }
    if (!WriteFile(dir / t.file, jpeg, error)) return false;
  }
  return true;
}

bool WriteSkyHdr(const fs::path& path, std::string& error) {
  constexpr int kW = 1024, kH = 512;
  // Kept as linear floats, so the sun stays above 1.0 in the Radiance HDR file instead of being
  // clipped.
  const std::vector<float> linear = RenderBlock(kVersailles, kW, kH, 0.0, 1.0, 0.0, 1.0, 2);
  if (!stbi_write_hdr(path.string().c_str(), kW, kH, 3, linear.data())) {
    error = "cannot write " + path.string();
    return false;
  }
  return true;
}

}  // namespace

const std::vector<Thumbnail>& Thumbnails() {
  // Built once on first use, in the example table's order, pairing each row's thumbnail name with
  // its panorama id.
  static const std::vector<Thumbnail> list = [] {
    std::vector<Thumbnail> v;
    for (const orvanta::Example& e : orvanta::kExamples) v.push_back({e.thumbnail, e.panorama.id});
    return v;
  }();
  return list;
}

std::string SkyRigScene() {
  // ordered_json keeps the keys in the order the host writes them.
  const nlohmann::ordered_json scene = nlohmann::ordered_json::parse(R"({
    "format": "orvanta-scene", "version": 1,
    "objects": [{"name": "HDRI Sky", "type": "sky", "material": "OV_HDRI"}],
    "materials": [{"name": "OV_HDRI", "channels": [{"id": 1, "shader": {"type": 5833, "name": "Xbitmap",
                   "parameters": {"1000": ""}}}]}]})");
  // Indented by 2 with a trailing newline; the bytes must stay stable because the committed file
  // is compared byte for byte.
  return scene.dump(2) + "\n";
}

bool Generate(const std::string& outDir, std::string& error) {
  const fs::path root(outDir);
  std::error_code ec;
  // Also creates root; directories that already exist leave ec clear.
  fs::create_directories(root / "hdr", ec);
  if (ec) {
    error = "cannot create " + (root / "hdr").string() + ": " + ec.message();
    return false;
  }
  // Each writer sets error only on failure, and && stops at the first false, so error names that
  // step.
  return WriteIcon(root / "tilesIcon.png", error) && WriteBanner(root / "banner.png", error) &&
         WriteThumbnails(root / "hdr", error) && WriteSkyHdr(root / "Versailles.hdr", error) &&
         WriteFile(root / "HDRISKY_object.c4d", SkyRigScene(), error);
}

}  // namespace resgen
