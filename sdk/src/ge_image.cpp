// Bitmap wrappers; the bitmaps are the host's, the module holds handles.
#include "ge_image.h"

#include "ge_general.h"
#include "ge_host_text.h"

GeImage* NewImage() { return GeHost()->image_new(); }

void FreeImage(GeImage*& image) {
  if (image != nullptr) GeHost()->image_free(image);
  image = nullptr;
}

int32_t InitSize(GeImage* image, int32_t width, int32_t height, int32_t depth, int32_t flags) {
  return GeHost()->image_init(image, width, height, depth, flags);
}

int32_t ImageWidth(const GeImage* image) { return GeHost()->image_width(image); }

int32_t ImageHeight(const GeImage* image) { return GeHost()->image_height(image); }

int32_t LoadFile(GeImage* image, const GePath& path, int32_t frame, int32_t flags) {
  return GeHost()->image_load(image, PathUtf8(path).c_str(), frame, flags);
}

// `convert` has no counterpart in the table: the host converts by colour mode alone.
bool ReadPixelRun(const GeImage* image, int32_t x, int32_t y, int32_t count, uint8_t* buffer,
                  int32_t bytesPerPixel, int32_t colourMode, int32_t flags, bool /*convert*/) {
  return GeHost()->image_read_run(image, x, y, count, buffer, bytesPerPixel, colourMode, flags) != 0;
}

bool WritePixelRun(GeImage* image, int32_t x, int32_t y, int32_t count, const uint8_t* buffer,
                   int32_t bytesPerPixel, int32_t colourMode, int32_t flags) {
  return GeHost()->image_write_run(image, x, y, count, buffer, bytesPerPixel, colourMode, flags) != 0;
}

int32_t SaveFile(const GeImage* image, const GePath& path, int32_t format, int32_t flags, void* /*data*/) {
  return GeHost()->image_save(image, PathUtf8(path).c_str(), format, flags);
}

// `scale` is accepted for callers' sake; the host's bitmaps have one resolution.
GeImage* GeResourceIcon(const GeString& fileName, double /*scale*/) {
  GePath path = Join(Join(GePluginFolder(), PathFromText("res")), PathFromString(fileName));
  GeImage* image = NewImage();
  if (image == nullptr) return nullptr;
  if (LoadFile(image, path, 0, 0) != 1) FreeImage(image);
  return image;
}
