// Host bitmaps: 24-bit RGB images owned by the host. [any thread]
#pragma once
#include <cstdint>
#include "ge_host_table.h"
#include "ge_string.h"

using GeImage = GeHostImage;
constexpr int32_t COLOR_MODE_RGB8 = GE_COLOR_MODE_RGB8;
constexpr int32_t IMAGE_DEPTH_RGB = GE_IMAGE_DEPTH_RGB;

GeImage* NewImage();
void FreeImage(GeImage*& image);  // frees it and clears the reference
int32_t InitSize(GeImage* image, int32_t width, int32_t height, int32_t depth, int32_t flags);  // 1 = ok
int32_t ImageWidth(const GeImage* image);
int32_t ImageHeight(const GeImage* image);
int32_t LoadFile(GeImage* image, const GePath& path, int32_t frame, int32_t flags);  // 1 = ok
// Runs of pixels; a run that does not lie wholly inside the bitmap is refused (false) and nothing moves.
bool ReadPixelRun(const GeImage* image, int32_t x, int32_t y, int32_t count, uint8_t* buffer,
                  int32_t bytesPerPixel, int32_t colourMode, int32_t flags, bool convert = false);
bool WritePixelRun(GeImage* image, int32_t x, int32_t y, int32_t count, const uint8_t* buffer,
                   int32_t bytesPerPixel, int32_t colourMode, int32_t flags);
int32_t SaveFile(const GeImage* image, const GePath& path, int32_t format, int32_t flags, void* data);  // 1 = ok
// An icon from the module's res folder (a bitmap the caller frees with FreeImage); null when it can't load.
GeImage* GeResourceIcon(const GeString& fileName, double scale);
