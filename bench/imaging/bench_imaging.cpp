// bench_imaging: timings of the host's image code, single thread.
//   decode of one 512x512 JPEG tile (mean of many), RGBE save of a 13312x6656 bitmap (time, MB/s),
//   preview of that file, and the process's peak RSS.
// Scratch files go to a fresh folder under $TMPDIR (or /tmp) and are removed at the end.
// Usage: bench_imaging [decode-repeats]
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdio>
// After <cstdio>: jpeglib.h uses FILE without including stdio itself.
#include <jpeglib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host_imaging.h"
#include "orvanta_testing/temp_folder.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

uint32_t Hash(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352d;
  x ^= x >> 15;
  x *= 0x846ca68b;
  x ^= x >> 16;
  return x;
}

// Something like an aerial or street tile: smooth shading, texture and hard edges.
uint8_t Sample(uint32_t x, uint32_t y, int c, uint32_t scale) {
  const double fx = x / static_cast<double>(scale), fy = y / static_cast<double>(scale);
  double v = 110 + 60 * std::sin(fx * 6.1 + c) * std::cos(fy * 4.3 - c);
  if (((x / (scale / 16 + 1)) + (y / (scale / 12 + 1))) % 7 == 0) v = 230 - 40 * c;              // buildings
  v += static_cast<double>(Hash(x * 7919u + y * 104729u + static_cast<uint32_t>(c)) % 24) - 12;  // texture
  return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

std::vector<uint8_t> EncodeJpegTile(int size) {
  std::vector<uint8_t> rgb(static_cast<size_t>(size) * size * 3);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x)
      for (int c = 0; c < 3; ++c) rgb[(static_cast<size_t>(y) * size + x) * 3 + c] = Sample(x, y, c, size);
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long length = 0;
  jpeg_mem_dest(&cinfo, &buffer, &length);
  cinfo.image_width = cinfo.image_height = static_cast<JDIMENSION>(size);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 85, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = &rgb[static_cast<size_t>(cinfo.next_scanline) * size * 3];
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  std::vector<uint8_t> out(buffer, buffer + length);
  jpeg_destroy_compress(&cinfo);
  free(buffer);
  return out;
}

// User plus system CPU time of the process: steadier than wall time on a shared machine.
double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double PeakRssMb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0;  // kB on Linux
}

}  // namespace

int main(int argc, char** argv) {
  const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 500;
  const orvanta_testing::TempFolder folder("bench-imaging");
  const std::string dir = folder.path().string();
  if (dir.empty()) {
    std::perror("temporary folder");
    return 1;
  }
  int status = 0;
  std::string error;

  // Decode of one tile.
  const std::string tilePath = dir + "/tile.jpg";
  const std::vector<uint8_t> tile = EncodeJpegTile(512);
  std::ofstream(tilePath, std::ios::binary)
      .write(reinterpret_cast<const char*>(tile.data()), static_cast<std::streamsize>(tile.size()));
  hostimg::Bitmap decoded;
  for (int i = 0; i < 10; ++i) hostimg::LoadImageFile(tilePath, decoded, error);  // warm the page cache
  auto start = Clock::now();
  for (int i = 0; i < repeats; ++i) {
    if (!hostimg::LoadImageFile(tilePath, decoded, error)) {
      std::fprintf(stderr, "decode failed: %s\n", error.c_str());
      return 1;
    }
  }
  const double decodeMs = Seconds(start) * 1000.0 / repeats;
  std::printf("jpeg decode 512x512 (%zu bytes, q85): %.3f ms mean of %d\n", tile.size(), decodeMs, repeats);

  // RGBE save of a panorama-sized bitmap: rows of texture, smooth rows and flat sky.
  constexpr int kWidth = 13312, kHeight = 6656;
  hostimg::Bitmap panorama;
  if (!panorama.Init(kWidth, kHeight)) {
    std::fprintf(stderr, "no memory for the %dx%d bitmap\n", kWidth, kHeight);
    return 1;
  }
  std::vector<uint8_t> row(static_cast<size_t>(kWidth) * 3);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x)
      for (int c = 0; c < 3; ++c)
        row[static_cast<size_t>(x) * 3 + c] =
            y < kHeight / 4 ? static_cast<uint8_t>(150 + 30 * c + y / 400)
                            : Sample(static_cast<uint32_t>(x), static_cast<uint32_t>(y), c, 2048);
    panorama.WriteRun(0, y, kWidth, row.data());
  }
  const std::string hdrPath = dir + "/panorama.hdr";
  double cpu = CpuSeconds();
  start = Clock::now();
  if (!hostimg::SaveRadianceHdr(panorama, hdrPath, error)) {
    std::fprintf(stderr, "save failed: %s\n", error.c_str());
    status = 1;
  } else {
    const double seconds = Seconds(start);
    cpu = CpuSeconds() - cpu;
    const double mb = static_cast<double>(std::filesystem::file_size(hdrPath)) / 1e6;
    std::printf("rgbe save %dx%d: %.3f s (cpu %.3f s), %.1f MB written, %.0f MB/s (%.0f Mpixel/s)\n", kWidth,
                kHeight, seconds, cpu, mb, mb / seconds,
                kWidth * static_cast<double>(kHeight) / seconds / 1e6);
    start = Clock::now();
    if (!hostimg::WritePreviewPng(hdrPath, dir + "/preview.png", 1024, error)) {
      std::fprintf(stderr, "preview failed: %s\n", error.c_str());
      status = 1;
    } else {
      std::printf("preview 1024 wide of that file: %.3f s\n", Seconds(start));
    }
  }
  std::printf("peak RSS: %.0f MB (the bitmap alone is %.0f MB)\n", PeakRssMb(),
              kWidth * static_cast<double>(kHeight) * 3 / (1024.0 * 1024.0));
  return status;
}
