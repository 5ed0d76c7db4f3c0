// The headless host's image code: the bitmaps the plug-in asks the host for, JPEG/PNG loading, and the
// Radiance RGBE writer with its preview.
//
// Threads: a Bitmap is a plain value with no locking; one thread writes it at a time, any number may read
// it while nobody writes. The free functions keep no shared state and may run on any thread at once.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

namespace hostimg {

namespace detail {
struct BitmapAccess;
}

// 24-bit RGB, rows top to bottom, tightly packed (width*3 bytes a row). Move-only: a copy of a large
// bitmap should never happen by accident.
class Bitmap {
 public:
  Bitmap() = default;
  // The moved-from bitmap is empty.
  Bitmap(Bitmap&& other) noexcept
      : pixels_(std::move(other.pixels_)),
        width_(std::exchange(other.width_, 0)),
        height_(std::exchange(other.height_, 0)) {}
  Bitmap& operator=(Bitmap&& other) noexcept {
    pixels_ = std::move(other.pixels_);
    width_ = std::exchange(other.width_, 0);
    height_ = std::exchange(other.height_, 0);
    return *this;
  }
  Bitmap(const Bitmap&) = delete;
  Bitmap& operator=(const Bitmap&) = delete;

  // All pixels black on success. On failure (size <= 0, or no memory) the bitmap is empty afterwards.
  bool Init(int32_t width, int32_t height);
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  bool Empty() const { return !pixels_; }

  // Runs of 8-bit RGB pixels (count*3 bytes). False, with nothing read or written, unless the run lies
  // wholly inside one row of the bitmap and the buffer is not null.
  bool ReadRun(int32_t x, int32_t y, int32_t count, uint8_t* rgb) const;
  bool WriteRun(int32_t x, int32_t y, int32_t count, const uint8_t* rgb);

  // Width()*3 bytes, valid until the next Init or move; nullptr when y is out of range.
  const uint8_t* Row(int32_t y) const;

 private:
  friend struct detail::BitmapAccess;
  struct FreeDeleter {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  bool RunInside(int32_t x, int32_t y, int32_t count) const;
  size_t Stride() const { return static_cast<size_t>(width_) * 3; }

  // calloc'd: pages of a large bitmap are only touched when written.
  std::unique_ptr<uint8_t, FreeDeleter> pixels_;
  int32_t width_ = 0;
  int32_t height_ = 0;
};

// Decodes by content (JPEG or PNG), not by file name. Grey and palette images become RGB; alpha is
// dropped. On failure `out` is empty and `error` says why; a truncated or corrupt file is an error.
bool LoadImageFile(const std::string& path, Bitmap& out, std::string& error);

// Writes a Radiance RGBE file of the bitmap (sRGB values stored as linear light). The file appears under
// `path` only when complete: on failure an existing file of that name is left as it was, nothing else
// is left behind, and `error` says why.
bool SaveRadianceHdr(const Bitmap& bitmap, const std::string& path, std::string& error);

// Any other file the host saves (a scene document), written as SaveRadianceHdr writes: on failure an
// existing file of that name is left as it was, nothing else is left behind, and `error` names the file and
// the cause.
bool SaveFile(const std::string& path, const std::string& bytes, std::string& error);

// For a process about to end on a signal, from any thread: removes the temporary files of the saves in
// progress (SaveRadianceHdr, WritePreviewPng, SaveFile) and makes every save from now on fail without touching its
// target. Files already in place stay.
void AbandonSaves();

// The file and errno of the last save in this process that failed on a system call (not one abandoned);
// error 0 when none has. The temporary file of a save in progress is flock'ed for as long as it exists,
// so a process that gets the lock on one (leftover_names.h names them) knows its owner has gone.
struct SaveFailure {
  std::string path;
  int error = 0;
};
SaveFailure LastSaveFailure();

// Tone-mapped PNG preview, at most maxWidth pixels wide, of an RGBE file of any size. Replaces
// `pngPath` only when complete, like SaveRadianceHdr.
bool WritePreviewPng(const std::string& hdrPath, const std::string& pngPath, int32_t maxWidth,
                     std::string& error);

}  // namespace hostimg
