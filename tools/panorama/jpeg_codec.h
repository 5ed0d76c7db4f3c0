// Small libjpeg wrappers shared by the service, the resource generator and their tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace panorama {

// Baseline JPEG of packed RGB, 4:4:4: a flat square aligned to the 8x8 blocks keeps its colour.
// Empty on failure.
std::string EncodeJpeg(const uint8_t* rgb, int width, int height, int quality);

// Decodes to packed RGB; false (and no exit()) on a corrupt or truncated stream.
bool DecodeJpeg(const void* data, size_t size, std::vector<uint8_t>& rgb, int& width, int& height);

}  // namespace panorama
