/*
 * Builds the shared helpers for the imaging tests, and this unit also carries the stb image
 * implementations. Files go through orvanta_testing, and a failed write throws. JPEG and PNG
 * inputs are encoded in memory with libjpeg and libpng directly. SrgbToLinear and MantissaStep
 * give reference values for colour and RGBE precision. ParseRgbe walks an RGBE file with strict
 * rules and records both its decoded pixels and how its scanlines were coded. MakeBitmap copies
 * packed RGB rows into a hostimg::Bitmap.
 */
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
// The order matters: jpeglib.h needs stdio's FILE first.
#include <cstdio>
#include <jpeglib.h>
#include <png.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "test_images.h"

#include "orvanta_testing/files.h"

// Under AddressSanitizer an impossible allocation aborts by default; the tests of the no-memory path need
// the null that the C library gives. Unused in other builds.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace hostimg_test {

// path_ is initialised from folder_, which is declared before it. An empty path means the folder
// could not be made.
TempDir::TempDir() {
  if (path_.empty()) throw std::runtime_error("cannot make a temporary folder");
}

// Only file names are kept, sorted so comparisons do not depend on directory order.
std::vector<std::string> TempDir::Names() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_))
    names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
  if (!orvanta_testing::WriteFile(path, std::string(bytes.begin(), bytes.end())))
    throw std::runtime_error("cannot write " + path);
}

Bytes ReadBytes(const std::string& path) {
  const std::string bytes = orvanta_testing::ReadFile(path);
  return Bytes(bytes.begin(), bytes.end());
}

Bytes EncodeJpeg(const Bytes& pixels, int width, int height, int components, int quality, bool progressive) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);  // test inputs are well formed; the default handler is fine here
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // libjpeg allocates and grows the output buffer itself. It is copied out after compression and
  // then released with free.
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = components;
  cinfo.in_color_space = components == 3 ? JCS_RGB : JCS_GRAYSCALE;
  // jpeg_set_defaults reads in_color_space, so it must follow that assignment. The quality and
  // sampling settings after it override its defaults.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  // 1x1 sampling on every component gives 4:4:4, with no chroma subsampling.
  for (int c = 0; c < cinfo.num_components; ++c) {
    cinfo.comp_info[c].h_samp_factor = 1;
    cinfo.comp_info[c].v_samp_factor = 1;
  }
  if (progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    // Row n starts at n*width*components bytes. The cast is there because the API takes non-const
    // row pointers.
    JSAMPROW row = const_cast<JSAMPROW>(pixels.data() + static_cast<size_t>(cinfo.next_scanline) *
                                                            static_cast<size_t>(width * components));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  // The bytes are copied before the compressor is destroyed and the buffer freed.
  Bytes out(buffer, buffer + size);
  jpeg_destroy_compress(&cinfo);
  std::free(buffer);
  return out;
}

namespace {
// libpng's write callback: the I/O pointer is the Bytes registered by png_set_write_fn, so output
// accumulates in memory.
void AppendPng(png_structp png, png_bytep data, size_t size) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + size);
}
// Nothing is buffered outside the vector, so flushing has nothing to do.
void FlushPng(png_structp) {}
}  // namespace

Bytes EncodePng(const PngFormat& format, int width, int height, const std::vector<Bytes>& rows) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, AppendPng, FlushPng);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), format.bitDepth,
               format.colorType, format.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> palette;
  // Only whole RGB triples become entries, so a 7-byte palette yields 2 colours.
  for (size_t i = 0; i + 2 < format.palette.size(); i += 3)
    palette.push_back(png_color{format.palette[i], format.palette[i + 1], format.palette[i + 2]});
  if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  if (!format.alphas.empty())
    png_set_tRNS(png, info, format.alphas.data(), static_cast<int>(format.alphas.size()), nullptr);
  png_write_info(png, info);
  std::vector<png_bytep> pointers;
  // One pointer per row; `rows` must hold `height` rows. png_write_image runs the Adam7 passes
  // itself when interlacing is set.
  for (const Bytes& row : rows) pointers.push_back(const_cast<png_bytep>(row.data()));
  png_write_image(png, pointers.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// The piecewise sRGB curve. 255 maps to 1.0, and 10 maps to 0.0392/12.92, about 0.00304.
double SrgbToLinear(uint8_t v) {
  const double c = v / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// frexp writes largest as m*2^e with m in [0.5,1), and RGBE keeps an 8-bit mantissa at that
// exponent. For example, 1.0 is 0.5*2^1, giving a step of 2^-7 = 0.0078125.
double MantissaStep(double largest) {
  if (largest <= 0.0) return 0.0;
  int e = 0;
  std::frexp(largest, &e);
  return std::ldexp(1.0, e - 8);
}

namespace {

// The newline is consumed but not stored. A final line without one returns false, and a '\r' stays
// in the line.
bool ReadLine(const Bytes& file, size_t& pos, std::string& line) {
  line.clear();
  while (pos < file.size()) {
    const char c = static_cast<char>(file[pos++]);
    if (c == '\n') return true;
    line.push_back(c);
  }
  return false;
}

// Returns the same layout, so callers see the fields filled before the failure alongside the
// reason.
RgbeLayout& Failed(RgbeLayout& r, std::string why) {
  r.problem = std::move(why);
  return r;
}

}  // namespace

RgbeLayout ParseRgbe(const Bytes& file) {
  RgbeLayout r;
  size_t pos = 0;
  std::string line;
  // rfind at position 0 is a prefix test for "#?".
  if (!ReadLine(file, pos, line) || line.rfind("#?", 0) != 0) return Failed(r, "no #? line");
  bool sawFormat = false;
  // Header lines run until a blank line. Only the exact FORMAT line counts, and other lines are
  // ignored.
  for (;;) {
    if (!ReadLine(file, pos, line)) return Failed(r, "header ends early");
    if (line.empty()) break;
    if (line == "FORMAT=32-bit_rle_rgbe") sawFormat = true;
  }
  if (!sawFormat) return Failed(r, "no FORMAT line");
  // Only the "-Y h +X w" orientation is accepted.
  if (!ReadLine(file, pos, line) || std::sscanf(line.c_str(), "-Y %d +X %d", &r.height, &r.width) != 2)
    return Failed(r, "bad resolution line");
  r.header.assign(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(pos));
  const size_t w = static_cast<size_t>(r.width);
  // RLE is possible only for widths 8..32767. A row in that range must be RLE, and any other width
  // must be flat.
  const bool rleWidth = r.width >= 8 && r.width <= 32767;
  r.pixels.assign(w * static_cast<size_t>(r.height) * 4, 0);
  for (int y = 0; y < r.height; ++y) {
    uint8_t* scan = r.pixels.data() + static_cast<size_t>(y) * w * 4;
    // An RLE row starts with 2, 2 and a length byte whose top bit is clear. The four-byte check
    // comes first, so those reads stay in range.
    const bool rle =
        rleWidth && file.size() - pos >= 4 && file[pos] == 2 && file[pos + 1] == 2 && !(file[pos + 2] & 0x80);
    if (!rle) {
      if (rleWidth) return Failed(r, "flat scanline " + std::to_string(y) + " where RLE is due");
      if (file.size() - pos < w * 4) return Failed(r, "flat scanline " + std::to_string(y) + " truncated");
      std::memcpy(scan, file.data() + pos, w * 4);
      pos += w * 4;
      ++r.flatScanlines;
      continue;
    }
    // The length is 16-bit big-endian and must equal the width: 64 is 0x00 0x40.
    if ((static_cast<size_t>(file[pos + 2]) << 8 | file[pos + 3]) != w)
      return Failed(r, "scanline " + std::to_string(y) + " has the wrong length");
    pos += 4;
    // The R, G, B and E planes are coded one after another across the row and stored interleaved
    // as scan[x*4+c].
    for (int c = 0; c < 4; ++c) {
      size_t x = 0;
      while (x < w) {
        if (pos >= file.size()) return Failed(r, "RLE data truncated");
        const int count = file[pos++];
        // A count above 128 repeats the next byte count-128 times: 200 gives 72.
        if (count > 128) {
          const size_t n = static_cast<size_t>(count - 128);
          if (n > w - x || pos >= file.size()) return Failed(r, "run past the scanline");
          for (size_t i = 0; i < n; ++i) scan[(x + i) * 4 + static_cast<size_t>(c)] = file[pos];
          ++pos;
          x += n;
          r.longestRun = std::max(r.longestRun, count - 128);
        } else {
          const size_t n = static_cast<size_t>(count);
          if (n == 0) return Failed(r, "empty literal chunk");
          if (n > w - x || file.size() - pos < n) return Failed(r, "literal past the scanline");
          for (size_t i = 0; i < n; ++i) scan[(x + i) * 4 + static_cast<size_t>(c)] = file[pos + i];
          // Overlapping windows, so five equal bytes in a literal count twice.
          for (size_t i = 0; i + 3 < n; ++i)
            if (file[pos + i] == file[pos + i + 1] && file[pos + i] == file[pos + i + 2] &&
                file[pos + i] == file[pos + i + 3])
              ++r.repeatsInLiterals;
          pos += n;
          x += n;
          r.longestLiteral = std::max(r.longestLiteral, count);
        }
      }
    }
    ++r.rleScanlines;
  }
  // Trailing bytes set the problem but leave the layout otherwise complete.
  if (pos != file.size()) r.problem = "bytes after the last scanline";
  return r;
}

// rgb is row-major with 3 bytes per pixel, and each row goes in as one WriteRun. A failed Init
// throws.
hostimg::Bitmap MakeBitmap(int width, int height, const Bytes& rgb) {
  hostimg::Bitmap bitmap;
  if (!bitmap.Init(width, height)) throw std::runtime_error("Init failed");
  for (int y = 0; y < height; ++y)
    bitmap.WriteRun(0, y, width, rgb.data() + static_cast<size_t>(y) * static_cast<size_t>(width) * 3);
  return bitmap;
}

}  // namespace hostimg_test
