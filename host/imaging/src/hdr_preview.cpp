// Tone-mapped PNG preview of an RGBE file. The file is read a scanline at a time and box-averaged into a
// small float image of the preview's size; only that small image is tone-mapped and written.
#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "internal.h"
#include "png_errors.h"
#include "rgbe.h"

namespace hostimg {
namespace detail {
namespace {

// Buffered sequential reads of the RGBE file. The first failure is kept in `error`.
class RgbeFile {
 public:
  ~RgbeFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  // Only a regular file sets fileSize_, through fstat; for anything else it stays 0, which MayHold
  // treats as an unknown size.
  bool Open(const std::string& path) {
    path_ = path;
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return Fail("cannot open", ErrnoText(errno));
    struct stat st {};
    if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) fileSize_ = static_cast<uint64_t>(st.st_size);
    buffer_.resize(AtomicFile::kBufferSize);
    return true;
  }
  // False when a regular file is too short for `bytes` more: lets a damaged header be refused before
  // memory is set aside for the size it claims.
  bool MayHold(uint64_t bytes) const {
    if (fileSize_ == 0) return true;
    // Bytes handed out so far are the bytes read from the descriptor minus those still unread in
    // the buffer. After two 1 MB reads with pos_ at 100, that is 2 MB − (1 MB − 100) = 1 MB + 100.
    const uint64_t consumed = readSoFar_ - (size_ - pos_);
    // consumed is tested first so that the unsigned subtraction cannot wrap when more was read
    // than fstat reported.
    return consumed <= fileSize_ && bytes <= fileSize_ - consumed;
  }
  bool Byte(uint8_t& out) {
    if (pos_ == size_ && !Fill()) return false;
    out = buffer_[pos_++];
    return true;
  }
  bool Bytes(uint8_t* out, size_t n) {
    while (n > 0) {
      if (pos_ == size_ && !Fill()) return false;
      const size_t k = std::min(n, size_ - pos_);
      std::memcpy(out, buffer_.data() + pos_, k);
      pos_ += k;
      out += k;
      n -= k;
    }
    return true;
  }
  // A header line without its '\n'.
  bool Line(std::string& line) {
    line.clear();
    for (;;) {
      uint8_t c = 0;
      if (!Byte(c)) return false;
      if (c == '\n') return true;
      // The length is tested before each push, so at most kMaxLine bytes are kept, and a longer
      // line fails before its '\n' is reached.
      if (line.size() >= kMaxLine) return Fail("not an RGBE file (header line too long):", "");
      line.push_back(static_cast<char>(c));
    }
  }
  bool Fail(const std::string& what, const std::string& why) {
    if (error.empty()) error = what + " '" + path_ + "'" + (why.empty() ? "" : ": " + why);
    return false;
  }

  std::string error;

 private:
  static constexpr size_t kMaxLine = 4096;
  bool Fill() {
    // Once an error is kept, no further read is tried, so the first reason is the one reported.
    if (!error.empty()) return false;
    for (;;) {
      ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Fail("cannot read", ErrnoText(errno));
      // End of file is always an error here, because callers only ask for bytes the format
      // requires.
      if (n == 0) return Fail("RGBE data ends early (truncated) in", "");
      pos_ = 0;
      size_ = static_cast<size_t>(n);
      readSoFar_ += size_;
      return true;
    }
  }

  std::string path_;
  int fd_ = -1;
  std::vector<uint8_t> buffer_;
  size_t pos_ = 0;
  size_t size_ = 0;
  uint64_t readSoFar_ = 0;
  uint64_t fileSize_ = 0;  // 0: unknown (not a regular file) or empty
};

bool ReadHeader(RgbeFile& in, int32_t& width, int32_t& height) {
  std::string line;
  // The first line must start with "#?". A shorter line such as "#" fails the compare.
  if (!in.Line(line) || line.compare(0, 2, "#?") != 0) return in.Fail("not an RGBE file:", "");
  for (;;) {
    if (!in.Line(line)) return false;
    // An empty line ends the variable lines. Variables other than FORMAT are skipped, and a header
    // with no FORMAT line is accepted.
    if (line.empty()) break;
    if (line.compare(0, 7, "FORMAT=") == 0 && line != "FORMAT=32-bit_rle_rgbe")
      return in.Fail("unsupported pixel format in", line);
  }
  if (!in.Line(line)) return false;
  long h = 0, w = 0;
  int used = 0;
  // Only the "-Y h +X w" orientation is read. %n must reach the end of the line, so any trailing
  // text is refused.
  if (std::sscanf(line.c_str(), "-Y %ld +X %ld%n", &h, &w, &used) != 2 ||
      static_cast<size_t>(used) != line.size())
    return in.Fail("unsupported image orientation or size in", line);
  // Limited to int32 so the casts below are exact.
  if (h <= 0 || w <= 0 || h > INT32_MAX || w > INT32_MAX) return in.Fail("bad image size in", line);
  // The least a scanline can take: flat, 4 bytes a pixel; run-length coded, the 4-byte marker and a
  // 2-byte run for every 127 pixels of each component.
  const bool rle = w >= kMinRleWidth && w <= kMaxRleWidth;
  // Were w = 254 run-length coded, this gives 4 + 8 × ((254 + 126) / 127) = 4 + 8 × 2 = 20 bytes;
  // flat, it gives 1016.
  const uint64_t leastScanline =
      rle ? 4 + 8 * ((static_cast<uint64_t>(w) + 126) / 127) : 4 * static_cast<uint64_t>(w);
  // Refused here, before Downsample sets aside memory for a size the file cannot hold.
  if (!in.MayHold(leastScanline * static_cast<uint64_t>(h)))
    return in.Fail("RGBE data ends early (truncated) in", "");
  width = static_cast<int32_t>(w);
  height = static_cast<int32_t>(h);
  return true;
}

// Reads the scanline `rgbe` (width*4 bytes, interleaved), run-length coded or flat.
bool ReadScanline(RgbeFile& in, uint8_t* rgbe, int32_t width) {
  const size_t n = static_cast<size_t>(width);
  // Widths outside the run-length range are always stored flat.
  if (width < kMinRleWidth || width > kMaxRleWidth) return in.Bytes(rgbe, n * 4);
  if (!in.Bytes(rgbe, 4)) return false;
  // Inside the range, a scanline that does not start with 2, 2 and a length byte with its high bit
  // clear is flat. Its first four bytes are already its first pixel, so only n − 1 more pixels are
  // read.
  if (rgbe[0] != 2 || rgbe[1] != 2 || (rgbe[2] & 0x80)) return in.Bytes(rgbe + 4, (n - 1) * 4);
  // The coded length must equal the header's width. A width of 1000, for example, is stored as the
  // bytes 0x03, 0xE8.
  if ((static_cast<size_t>(rgbe[2]) << 8 | rgbe[3]) != n)
    return in.Fail("corrupt scanline in", "wrong length");
  // The four components are coded one after another as separate planes and written back
  // interleaved at a stride of 4.
  for (int c = 0; c < 4; ++c) {
    size_t x = 0;
    while (x < n) {
      uint8_t count = 0;
      if (!in.Byte(count)) return false;
      // A count above 128 is a run of count − 128 copies (1 to 127) of the next byte. A count of 1
      // to 128 is a literal of that many bytes, which fits chunk, and 0 is refused.
      if (count > 128) {
        uint8_t value = 0;
        const size_t k = count - 128u;
        // If the value byte cannot be read, Fill has already kept the truncation reason, and Fail
        // does not replace it.
        if (k > n - x || !in.Byte(value)) return in.Fail("corrupt scanline in", "run too long");
        for (size_t i = 0; i < k; ++i) rgbe[(x + i) * 4 + c] = value;
        x += k;
      } else {
        const size_t k = count;
        // Runs and literals that would cross the end of the scanline are refused, so writes stay
        // inside width × 4 bytes.
        if (k == 0 || k > n - x) return in.Fail("corrupt scanline in", "bad literal length");
        uint8_t chunk[128];
        if (!in.Bytes(chunk, k)) return false;
        for (size_t i = 0; i < k; ++i) rgbe[(x + i) * 4 + c] = chunk[i];
        x += k;
      }
    }
  }
  return true;
}

// Source pixels [Start(i), Start(i+1)) make output pixel i.
struct BoxSpans {
  int64_t source;
  int64_t target;
  // The start is floor(i × source / target). With source 10 and target 4 the starts are 0, 2, 5,
  // 7, 10, giving spans of 2, 3, 2 and 3. Both factors fit in 32 bits, so the product fits in
  // int64.
  int64_t Start(int64_t i) const { return i * source / target; }
};

// Reads the whole file, box-averaging into `image` (ow*oh*3 linear floats).
bool Downsample(RgbeFile& in, int32_t width, int32_t height, int32_t maxWidth, std::vector<float>& image,
                int32_t& ow, int32_t& oh) {
  // The preview never scales up, and it keeps the aspect ratio with at least one row: 4000×3000 at
  // maxWidth 512 gives 512×round(384) = 512×384. Since ow ≤ width and oh ≤ height, every box
  // covers at least one source pixel.
  ow = std::min(width, maxWidth);
  oh = static_cast<int32_t>(
      std::max<int64_t>(1, std::llround(static_cast<double>(height) * ow / static_cast<double>(width))));
  image.assign(static_cast<size_t>(ow) * static_cast<size_t>(oh) * 3, 0.0f);
  const BoxSpans xs{width, ow};
  const BoxSpans ys{height, oh};
  const RgbeTables& t = Rgbe();

  // Flat scanlines can be wider than is sensible to buffer whole; they are read in pieces.
  const bool rle = width >= kMinRleWidth && width <= kMaxRleWidth;
  // A run-length scanline can only be decoded whole, so its buffer is the full width. Flat data is
  // read 65536 pixels at a time.
  const size_t piece =
      rle ? static_cast<size_t>(width) : std::min<size_t>(static_cast<size_t>(width), 1 << 16);
  std::vector<uint8_t> rgbe(piece * 4);
  // The sums are kept in double across all the source rows of one output row.
  std::vector<double> sums(static_cast<size_t>(ow) * 3, 0.0);

  int32_t oy = 0;
  for (int32_t y = 0; y < height; ++y) {
    int32_t ox = 0;
    // nextX is the first source column of the next output column, and ox moves on whenever x
    // reaches it.
    int64_t nextX = xs.Start(1);
    for (size_t x0 = 0; x0 < static_cast<size_t>(width);) {
      const size_t n = std::min(piece, static_cast<size_t>(width) - x0);
      // In run-length mode piece equals width, so this inner loop runs once and reads the whole
      // scanline.
      if (rle ? !ReadScanline(in, rgbe.data(), width) : !in.Bytes(rgbe.data(), n * 4)) return false;
      for (size_t i = 0; i < n; ++i) {
        const int64_t x = static_cast<int64_t>(x0 + i);
        while (x >= nextX) nextX = xs.Start(++ox + 1);
        const uint8_t* p = &rgbe[i * 4];
        double* s = &sums[static_cast<size_t>(ox) * 3];
        s[0] += DecodeRgbe(t, p[0], p[3]);
        s[1] += DecodeRgbe(t, p[1], p[3]);
        s[2] += DecodeRgbe(t, p[2], p[3]);
      }
      x0 += n;
    }
    // This row is the last source row of output row oy. Because ys.Start(oh) equals height, the
    // final source row always closes the final output row.
    if (y + 1 == ys.Start(oy + 1)) {
      const int64_t rows = ys.Start(oy + 1) - ys.Start(oy);
      float* out = &image[static_cast<size_t>(oy) * static_cast<size_t>(ow) * 3];
      for (int32_t i = 0; i < ow; ++i) {
        // The divisor is the box's area: with rows 3 and columns 2, each output value is the sum
        // over 6 pixels divided by 6.
        const double area = static_cast<double>(rows * (xs.Start(i + 1) - xs.Start(i)));
        for (int c = 0; c < 3; ++c)
          out[i * 3 + c] = static_cast<float>(sums[static_cast<size_t>(i) * 3 + c] / area);
      }
      std::fill(sums.begin(), sums.end(), 0.0);
      ++oy;
    }
  }
  return true;
}

// Reinhard's global operator on luminance, with the brightest pixel mapped to white, then sRGB.
void ToneMap(const std::vector<float>& image, std::vector<uint8_t>& out) {
  const size_t pixels = image.size() / 3;
  auto luminance = [&](size_t i) {
    return 0.2126 * image[i * 3] + 0.7152 * image[i * 3 + 1] + 0.0722 * image[i * 3 + 2];
  };
  constexpr double kDelta = 1e-6;
  constexpr double kKey = 0.18;
  double logSum = 0.0, maxL = 0.0;
  for (size_t i = 0; i < pixels; ++i) {
    const double l = luminance(i);
    logSum += std::log(kDelta + l);
    maxL = std::max(maxL, l);
  }
  // The log-average luminance; kDelta keeps log finite for black pixels. There is always at least
  // one pixel, since ow and oh are at least 1.
  const double average = std::exp(logSum / static_cast<double>(pixels));
  // Scales the image so its log-average lands on the key of 0.18.
  const double scale = kKey / average;
  // Floored at kDelta so the division below stays finite for an all-black image.
  const double white = std::max(maxL * scale, kDelta);
  out.resize(image.size());
  for (size_t i = 0; i < pixels; ++i) {
    const double l = luminance(i);
    double factor = 0.0;
    // Pixels with zero luminance stay black.
    if (l > 0.0) {
      const double ls = l * scale;
      // The result is the mapped luminance divided by the original, applied to every channel so
      // the ratios between channels are kept. At ls = white, white(1 + 1/white)/(1 + white) = 1,
      // so the brightest pixel maps to 1.
      factor = ls * (1.0 + ls / (white * white)) / (1.0 + ls) / l;
    }
    for (int c = 0; c < 3; ++c) {
      const double v = LinearToSrgb(image[i * 3 + c] * factor);
      out[i * 3 + c] = static_cast<uint8_t>(std::lround(v * 255.0));
    }
  }
}

// ---- PNG output; libpng's errors longjmp back into RunPngWrite, whose frame holds no C++ objects ----

struct PngEncoder : PngErrorText {
  // Not owned; it is the caller's file, which outlives the encoder.
  AtomicFile* file = nullptr;
  png_structp png = nullptr;
  png_infop info = nullptr;

  // Frees the libpng structures whether RunPngWrite returned normally or through the longjmp.
  ~PngEncoder() {
    if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
  }
};

// libpng's write callback. Bytes go into the AtomicFile buffer, not straight to disk.
void PngWrite(png_structp png, png_bytep data, size_t size) {
  auto* e = static_cast<PngEncoder*>(png_get_io_ptr(png));
  // The file keeps its own reason; the message here only stops libpng.
  if (!e->file->Write(data, size)) png_error(png, "write failed");
}

// Left empty: AtomicFile writes its buffer itself, and Finish syncs the file.
void PngFlush(png_structp) {}

bool RunPngWrite(PngEncoder& e, const uint8_t* pixels, int32_t width, int32_t height) {
  // e is handed over as the error pointer, which PngFail and PngWarn receive.
  e.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, static_cast<PngErrorText*>(&e), PngFail, PngWarn);
  if (e.png) e.info = png_create_info_struct(e.png);
  if (!e.png || !e.info) {
    std::snprintf(e.message, sizeof e.message, "out of memory");
    return false;
  }
  // Any libpng error after this point comes back here and returns false.
  if (setjmp(png_jmpbuf(e.png))) return false;
  png_set_write_fn(e.png, &e, PngWrite, PngFlush);
  png_set_IHDR(e.png, e.info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Marked sRGB because ToneMap has already converted the pixels with LinearToSrgb.
  png_set_sRGB(e.png, e.info, PNG_sRGB_INTENT_PERCEPTUAL);
  png_write_info(e.png, e.info);
  const size_t stride = static_cast<size_t>(width) * 3;
  // Rows are taken from the packed ow × 3 byte buffer that ToneMap made.
  for (int32_t y = 0; y < height; ++y) png_write_row(e.png, pixels + static_cast<size_t>(y) * stride);
  png_write_end(e.png, nullptr);
  return true;
}

bool Preview(const std::string& hdrPath, const std::string& pngPath, int32_t maxWidth, std::string& error) {
  // Checked before any file is opened.
  if (maxWidth <= 0) {
    error = "preview width must be positive, not " + std::to_string(maxWidth);
    return false;
  }
  RgbeFile in;
  int32_t width = 0, height = 0, ow = 0, oh = 0;
  std::vector<float> image;
  // All three steps report into in.error, which keeps only the first failure.
  if (!in.Open(hdrPath) || !ReadHeader(in, width, height) ||
      !Downsample(in, width, height, maxWidth, image, ow, oh)) {
    error = in.error;
    return false;
  }
  std::vector<uint8_t> pixels;
  // The whole image is read and mapped before the output is opened, so a bad input never creates a
  // temporary file.
  ToneMap(image, pixels);

  AtomicFile file;
  // The target is replaced only by Finish. On any earlier return, the AtomicFile destructor
  // removes the temporary file and leaves the old target as it was.
  if (!file.Open(pngPath)) {
    error = file.Error();
    return false;
  }
  PngEncoder encoder;
  encoder.file = &file;
  if (!RunPngWrite(encoder, pixels.data(), ow, oh)) {
    // When the file failed, its own reason is used, since PngWrite's message only stopped libpng.
    // Otherwise the encoder's message is used.
    error = file.Failed() ? file.Error() : "cannot encode PNG '" + pngPath + "': " + encoder.message;
    return false;
  }
  if (!file.Finish()) {
    error = file.Error();
    return false;
  }
  return true;
}

}  // namespace
}  // namespace detail

bool WritePreviewPng(const std::string& hdrPath, const std::string& pngPath, int32_t maxWidth,
                     std::string& error) {
  // Cleared first, so a success always leaves error empty. An allocation failure in any of the
  // vectors becomes an error text instead of an exception.
  error.clear();
  try {
    return detail::Preview(hdrPath, pngPath, maxWidth, error);
  } catch (const std::bad_alloc&) {
    error = "cannot write preview '" + pngPath + "': out of memory";
    return false;
  }
}

}  // namespace hostimg
