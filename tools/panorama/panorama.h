// Synthetic equirectangular panoramas for the local imagery service and the resource generator.
// A scene is a continuous function of (u, v): u runs once round the horizon (0..1, seamless), v from the
// zenith (0) to the nadir (1). Every grid, thumbnail or HDR of one id samples the same function, so they agree.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "orvanta_examples.h"

namespace panorama {

// Goes up whenever any scene's pixels change, so that tiles an older renderer left on disk are not used.
constexpr int kRendererVersion = 1;

// The looks a scene can have; the example table gives each example its look.
using Style = orvanta::SceneStyle;

// 64-bit FNV-1a of the id; seeds everything random about a scene.
uint64_t HashId(const std::string& id);

// The catalogue's style for a listed id; other ids get one from their hash (defined in catalogue.cpp).
Style StyleOf(const std::string& id);

// Immutable after construction, so one Scene may render from many threads at once. Copies share the data.
class Scene {
 public:
  Scene(const std::string& id, Style style);
  explicit Scene(const std::string& id);

  // Linear-light RGB, 3 floats per sample, of a w x h block sampled at u = u0 + i*du, v = v0 + j*dv
  // (i, j from 0). u and v outside [0, 1) wrap. The sun (or a lamp, indoors) is far above 1.0.
  void RenderLinear(double u0, double v0, double du, double dv, int w, int h, float* out) const;
  // The same block clipped to [0, 1] and coded as 8-bit sRGB, 3 bytes per sample.
  void RenderSrgb(double u0, double v0, double du, double dv, int w, int h, uint8_t* out) const;

  Style style() const;

  struct Data;  // defined in panorama.cpp only

 private:
  std::shared_ptr<const Data> data_;
};

uint8_t LinearToSrgb8(float linear);

}  // namespace panorama
