// JPEG and PNG decoding. Both libraries report fatal errors through callbacks that must not return; they
// longjmp back to the setjmp in Run*(), so those frames hold only plain C data, and everything with a
// destructor (decoder state, row pointers, the bitmap) lives in the caller's frame.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
// After <cstdio>: jpeglib.h uses FILE without including stdio itself.
#include <jpeglib.h>
#include <jerror.h>
#include <png.h>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "internal.h"
#include "png_errors.h"

namespace hostimg {
namespace {

using detail::BitmapAccess;

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& data, std::string& error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot open '" + path + "': " + detail::ErrnoText(errno);
    return false;
  }
  struct stat st {};
  // Reserving is only a hint; the loop reads to end of file, so a file that grows or is not
  // regular still reads whole.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) data.reserve(static_cast<size_t>(st.st_size));
  uint8_t chunk[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = "cannot read '" + path + "': " + detail::ErrnoText(errno);
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    data.insert(data.end(), chunk, chunk + n);
  }
  ::close(fd);
  return true;
}

// ---- JPEG ----

struct JpegDecoder {
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr manager{};
  jmp_buf jump{};
  char message[JMSG_LENGTH_MAX] = {};
  // Set before jpeg_create_decompress, so the destructor destroys the decompressor even when the
  // create longjmps back.
  bool created = false;

  ~JpegDecoder() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
};

JpegDecoder& DecoderOf(j_common_ptr cinfo) { return *static_cast<JpegDecoder*>(cinfo->client_data); }

// Formats libjpeg's message into d.message, then jumps to RunJpeg's setjmp; it never returns to
// libjpeg.
[[noreturn]] void JpegFail(j_common_ptr cinfo) {
  JpegDecoder& d = DecoderOf(cinfo);
  (*cinfo->err->format_message)(cinfo, d.message);
  std::longjmp(d.jump, 1);
}

// Warnings about damaged data end the decode: left alone, libjpeg pads a truncated or corrupt image with
// grey and calls it a success. Warnings about odd but intact files are ignored, as is tracing.
void JpegMessage(j_common_ptr cinfo, int level) {
  // Non-negative levels are trace messages, and only warnings, level −1, are looked at.
  if (level >= 0) return;
  switch (cinfo->err->msg_code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
#if JPEG_LIB_VERSION >= 70 || defined(D_ARITH_CODING_SUPPORTED)
    case JWRN_ARITH_BAD_CODE:
#endif
    case JWRN_MUST_RESYNC:
      // JpegFail does not return, so there is no fall-through into the default case.
      JpegFail(cinfo);
    default:
      // Any other warning is counted and decoding goes on.
      ++cinfo->err->num_warnings;
  }
}

bool RunJpeg(JpegDecoder& d, const std::vector<uint8_t>& data, Bitmap& out) {
  d.cinfo.err = jpeg_std_error(&d.manager);
  d.manager.error_exit = JpegFail;
  d.manager.emit_message = JpegMessage;
  d.cinfo.client_data = &d;  // kept by jpeg_create_decompress, which may already fail
  if (setjmp(d.jump)) return false;
  d.created = true;
  jpeg_create_decompress(&d.cinfo);
  jpeg_mem_src(&d.cinfo, data.data(), static_cast<unsigned long>(data.size()));
  jpeg_read_header(&d.cinfo, TRUE);
  // Asks libjpeg for RGB output. The check below refuses whatever still does not come out as three
  // components.
  d.cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&d.cinfo);
  // Limited to int32 for Bitmap::Init.
  if (d.cinfo.output_components != 3 ||
      d.cinfo.output_width > static_cast<JDIMENSION>(std::numeric_limits<int32_t>::max()) ||
      d.cinfo.output_height > static_cast<JDIMENSION>(std::numeric_limits<int32_t>::max())) {
    std::snprintf(d.message, sizeof d.message, "unsupported image layout");
    return false;
  }
  if (!out.Init(static_cast<int32_t>(d.cinfo.output_width), static_cast<int32_t>(d.cinfo.output_height))) {
    std::snprintf(d.message, sizeof d.message, "not enough memory for %ux%u pixels", d.cinfo.output_width,
                  d.cinfo.output_height);
    return false;
  }
  // Up to 16 rows per call, pointing straight into the bitmap's rows, so no copy is made.
  while (d.cinfo.output_scanline < d.cinfo.output_height) {
    JSAMPROW rows[16];
    JDIMENSION n = d.cinfo.output_height - d.cinfo.output_scanline;
    if (n > 16) n = 16;
    for (JDIMENSION i = 0; i < n; ++i)
      rows[i] = BitmapAccess::MutableRow(out, static_cast<int32_t>(d.cinfo.output_scanline + i));
    // A call that returns zero rows is refused rather than looped on forever.
    if (jpeg_read_scanlines(&d.cinfo, rows, n) == 0) {
      std::snprintf(d.message, sizeof d.message, "decoder made no progress");
      return false;
    }
  }
  jpeg_finish_decompress(&d.cinfo);
  return true;
}

// ---- PNG ----

struct PngDecoder : detail::PngErrorText {
  // The whole file's bytes, owned by Load, with pos as the next offset to read.
  const std::vector<uint8_t>* data = nullptr;
  size_t pos = 0;
  png_structp png = nullptr;
  png_infop info = nullptr;

  ~PngDecoder() {
    if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  }
};

void PngRead(png_structp png, png_bytep out, size_t size) {
  auto* d = static_cast<PngDecoder*>(png_get_io_ptr(png));
  // pos never passes size, so the subtraction cannot wrap. Reading past the end becomes a libpng
  // error that longjmps out.
  if (d->data->size() - d->pos < size) png_error(png, "file ends early (truncated)");
  std::memcpy(out, d->data->data() + d->pos, size);
  d->pos += size;
}

bool RunPng(PngDecoder& d, Bitmap& out, std::vector<png_bytep>& rows) {
  d.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, static_cast<detail::PngErrorText*>(&d), detail::PngFail,
                                 detail::PngWarn);
  if (d.png) d.info = png_create_info_struct(d.png);
  if (!d.png || !d.info) {
    std::snprintf(d.message, sizeof d.message, "out of memory");
    return false;
  }
  if (setjmp(png_jmpbuf(d.png))) return false;
  png_set_read_fn(d.png, &d, PngRead);
  png_read_info(d.png, d.info);
  png_uint_32 width = 0, height = 0;
  int depth = 0, colorType = 0;
  png_get_IHDR(d.png, d.info, &width, &height, &depth, &colorType, nullptr, nullptr, nullptr);
  // These transforms reduce every bit depth and colour type to 8-bit RGB.
  if (depth == 16) png_set_scale_16(d.png);
  if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(d.png);
  if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(d.png);
  if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(d.png);
  // Also drops the alpha that palette expansion makes from a tRNS chunk.
  png_set_strip_alpha(d.png);
  // Makes png_read_image deliver whole, de-interlaced rows.
  png_set_interlace_handling(d.png);
  png_read_update_info(d.png, d.info);
  // After the transforms a row must be exactly width × 3 bytes; any other layout is refused.
  if (width > static_cast<png_uint_32>(std::numeric_limits<int32_t>::max()) ||
      height > static_cast<png_uint_32>(std::numeric_limits<int32_t>::max()) ||
      png_get_rowbytes(d.png, d.info) != static_cast<size_t>(width) * 3) {
    std::snprintf(d.message, sizeof d.message, "unsupported image layout");
    return false;
  }
  if (!out.Init(static_cast<int32_t>(width), static_cast<int32_t>(height))) {
    std::snprintf(d.message, sizeof d.message, "not enough memory for %ux%u pixels", width, height);
    return false;
  }
  // rows lives in Load's frame, so it is freed even after a longjmp.
  rows.resize(height);
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = BitmapAccess::MutableRow(out, static_cast<int32_t>(y));
  png_read_image(d.png, rows.data());
  png_read_end(d.png, nullptr);
  return true;
}

bool StartsWith(const std::vector<uint8_t>& data, const uint8_t* magic, size_t size) {
  return data.size() >= size && std::memcmp(data.data(), magic, size) == 0;
}

}  // namespace

namespace {

bool Load(const std::string& path, Bitmap& out, std::string& error) {
  std::vector<uint8_t> data;
  if (!ReadWholeFile(path, data, error)) return false;

  // The JPEG start-of-image marker followed by a marker byte, and the eight-byte PNG signature.
  static const uint8_t kJpegMagic[] = {0xFF, 0xD8, 0xFF};
  static const uint8_t kPngMagic[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // Decoded into a local bitmap and moved into out only on success.
  Bitmap image;
  if (StartsWith(data, kJpegMagic, sizeof kJpegMagic)) {
    JpegDecoder decoder;
    if (!RunJpeg(decoder, data, image)) {
      error = "cannot decode JPEG '" + path + "': " + decoder.message;
      return false;
    }
  } else if (StartsWith(data, kPngMagic, sizeof kPngMagic)) {
    PngDecoder decoder;
    decoder.data = &data;
    std::vector<png_bytep> rows;
    if (!RunPng(decoder, image, rows)) {
      error = "cannot decode PNG '" + path + "': " + decoder.message;
      return false;
    }
  } else {
    // An empty file gets its own message rather than the format one.
    error = data.empty() ? "'" + path + "' is empty" : "'" + path + "' is neither a JPEG nor a PNG image";
    return false;
  }
  out = std::move(image);
  return true;
}

}  // namespace

bool LoadImageFile(const std::string& path, Bitmap& out, std::string& error) {
  // Reset first, so any failure leaves out empty.
  out = Bitmap();
  error.clear();
  try {
    return Load(path, out, error);
  } catch (const std::bad_alloc&) {
    out = Bitmap();
    error = "cannot load '" + path + "': out of memory";
    return false;
  }
}

}  // namespace hostimg
