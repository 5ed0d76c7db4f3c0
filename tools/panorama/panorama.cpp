/*
 * Renders procedural 360-degree panoramas: a Scene hashes its string id into a seed and a random
 * stream, then fills a shared Data with sky colours, a sun, crest layers and, for some styles, a
 * rectangular enclosure around the camera. A pixel is addressed by u, the fraction of a turn in
 * azimuth, and v, running linearly from 0 at the zenith through 0.5 at the horizon to 1 at the
 * nadir. RenderBlock builds one Column per u and one Row per v, and Shade combines them by style
 * through Open (layers, then sky), Outdoor (facades over ground and sky) or Interior (ceiling,
 * floor and walls). Colours stay linear floats until RenderSrgb converts them to bytes through a
 * lookup table. Noise reads a compile-time lattice table, with the seed shifting rows and columns.
 */
#include "panorama.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace panorama {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;
// MakeColumn, Open and LiftSunAboveSkyline read at most this many entries of Data::layers; any
// further layers are ignored and Column's per-layer arrays are sized by it.
constexpr int kMaxLayers = 4;
// Number of sine terms summed for each crest.
constexpr int kHarmonics = 5;

// Linear radiance per channel; values may exceed 1, as the sun colour does.
struct Rgb {
  float r = 0, g = 0, b = 0;
};
Rgb operator+(Rgb a, Rgb b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
Rgb operator*(Rgb a, float s) { return {a.r * s, a.g * s, a.b * s}; }
// Linear interpolation that does not clamp t: t = 0 gives a, t = 1 gives b.
Rgb Mix(Rgb a, Rgb b, float t) { return a * (1.0f - t) + b * t; }

float Clamp01(float x) { return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x); }
// Smoothstep from 0 at e0 to 1 at e1; with e0 > e1 it falls instead, which the lamp edge in
// Interior relies on. Example: Smooth(0, 1, 0.5) = 0.5, Smooth(0, 1, 0.25) = 0.15625.
float Smooth(float e0, float e1, float x) {
  const float t = Clamp01((x - e0) / (e1 - e0));
  return t * t * (3.0f - 2.0f * t);
}
// Floor-based, so negatives wrap into [0, 1): Fract(-0.25) = 0.75, which keeps u and v usable
// after stepping past 0 or 1.
double Fract(double x) { return x - std::floor(x); }

// Palette entries are written as sRGB bytes and kept linear.
Rgb S(int r, int g, int b) {
  // Standard sRGB decode of one byte: 255 gives 1.0, 0 gives 0, and small values use the linear
  // segment.
  auto lin = [](int c) {
    const double x = c / 255.0;
    return static_cast<float>(x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4));
  };
  return {lin(r), lin(g), lin(b)};
}

// Xor-shift and multiply rounds so that neighbouring inputs give unrelated 32-bit outputs.
uint32_t Mix32(uint32_t h) {
  h ^= h >> 16;
  h *= 0x7feb352dU;
  h ^= h >> 15;
  h *= 0x846ca68bU;
  h ^= h >> 16;
  return h;
}
// Combines two signed integers and a seed into one hash; negative values wrap on the cast to
// uint32_t rather than failing.
uint32_t Hash3(int32_t a, int32_t b, uint32_t seed) {
  return Mix32(static_cast<uint32_t>(a) * 0x9E3779B1U ^ Mix32(static_cast<uint32_t>(b) * 0x85EBCA77U ^ seed));
}
// Keeps the top 24 bits, which a float holds exactly, scaled into [0, 1): 0xFFFFFFFF gives
// 16777215/16777216, never 1.
float Unit(uint32_t h) { return static_cast<float>(h >> 8) * (1.0f / 16777216.0f); }

// Lattice values come from a fixed random table (hashing every corner was the renderer's main cost);
// the seed shifts rows and columns, so scenes still differ.
constexpr std::array<float, 65536> MakeLattice() {
  // A 256 by 256 table of values in [0, 1), indexed as row * 256 + column.
  std::array<float, 65536> t{};
  for (uint32_t i = 0; i < t.size(); ++i) {
    // Repeats Mix32's steps inline because Mix32 is not constexpr and so cannot be called while
    // the table is built at compile time.
    uint32_t h = i * 0x9E3779B1U + 0x7F4A7C15U;
    h ^= h >> 16;
    h *= 0x7feb352dU;
    h ^= h >> 15;
    h *= 0x846ca68bU;
    h ^= h >> 16;
    t[i] = static_cast<float>(h >> 8) * (1.0f / 16777216.0f);
  }
  return t;
}
// Declaring it constexpr forces the whole table to be evaluated at compile time.
constexpr std::array<float, 65536> kLattice = MakeLattice();

// Only the low 8 bits of x and y are used, so the lattice repeats every 256 cells in both
// directions; x = -1 wraps to column 255. Seed bits 16 to 23 permute columns and the seed offsets
// rows.
inline float Lattice(int x, int y, uint32_t seed) {
  const uint32_t col = (static_cast<uint32_t>(x) & 255U) ^ ((seed >> 16) & 255U);
  const uint32_t row = (static_cast<uint32_t>(y) + seed + (seed >> 8) * 31U) & 255U;
  return kLattice[(row << 8) | col];
}

// Value noise in [0, 1). periodX > 0 wraps x, so a texture indexed by u meets itself at the seam.
inline float Noise(double x, double y, uint32_t seed, int periodX = 0) {
  // Bilinear value noise: the four lattice corners of the cell containing (x, y) are blended.
  const double fx = std::floor(x), fy = std::floor(y);
  int x0 = static_cast<int>(fx), x1 = x0 + 1;
  const int y0 = static_cast<int>(fy);
  // Both corners are wrapped separately so the last cell blends into cell 0. Example with period 4
  // and x = 3.5: x0 = 3, x1 = 4 wraps to 0, the same corners as x = -0.5.
  if (periodX > 0) {
    x0 = ((x0 % periodX) + periodX) % periodX;
    x1 = ((x1 % periodX) + periodX) % periodX;
  }
  float tx = static_cast<float>(x - fx), ty = static_cast<float>(y - fy);
  // Smoothstep weights give zero slope at cell borders, which hides the grid.
  tx = tx * tx * (3.0f - 2.0f * tx);
  ty = ty * ty * (3.0f - 2.0f * ty);
  const float a = Lattice(x0, y0, seed), b = Lattice(x1, y0, seed);
  const float c = Lattice(x0, y0 + 1, seed), d = Lattice(x1, y0 + 1, seed);
  // A convex blend of four values in [0, 1), so the result stays in [0, 1).
  return (a + (b - a) * tx) * (1.0f - ty) + (c + (d - c) * tx) * ty;
}
// Sums octaves that each double the frequency and the period and halve the amplitude, then divides
// by the summed amplitudes to stay in [0, 1). Two octaves weigh 0.5 and 0.25, normalised by 0.75.
// Doubling periodX keeps the wrap at the same span of u, and each octave offsets the seed by 101.
float Fbm(double x, double y, uint32_t seed, int octaves, int periodX = 0) {
  float sum = 0.0f, amp = 0.5f, norm = 0.0f;
  for (int o = 0; o < octaves; ++o) {
    sum += amp * Noise(x, y, seed + static_cast<uint32_t>(o) * 101U, periodX);
    norm += amp;
    x *= 2.0;
    y *= 2.0;
    periodX *= 2;
    amp *= 0.5f;
  }
  return sum / norm;
}

// exp((c - 1) * k) for the cosine c of the angle to the sun, tabulated over s = sin(angle / 2) so the narrow
// peak near c = 1 gets as many entries as the wide tail.
class Glow {
 public:
  // Since 1 - c = 2 s^2, exp((c - 1) k) equals exp(-2 k s^2), sampled at s = i / kSteps; c = 1
  // gives entry 0 = 1.
  explicit Glow(double k) {
    for (int i = 0; i <= kSteps; ++i) {
      const double s = static_cast<double>(i) / kSteps;
      table_[i] = static_cast<float>(std::exp(-2.0 * k * s * s));
    }
  }
  float operator()(float c) const {
    // Recovers s from c; max(0) absorbs c drifting slightly above 1 through rounding. c = -1 gives
    // x = kSteps.
    const float x = std::sqrt(std::max(0.0f, (1.0f - c) * 0.5f)) * kSteps;
    // Capping i at kSteps - 1 keeps table_[i + 1] in range at c = -1, where f becomes 1 and the
    // last entry is returned.
    const int i = std::min(static_cast<int>(x), kSteps - 1);
    const float f = std::min(x - static_cast<float>(i), 1.0f);
    return table_[i] + (table_[i + 1] - table_[i]) * f;
  }

 private:
  static constexpr int kSteps = 2048;
  // kSteps + 1 entries so the interpolation at the last step has its right neighbour.
  std::array<float, kSteps + 1> table_{};
};

// Built once at start-up rather than as function-local statics: GlowOf runs for every sky pixel, and a
// guard check there is most of a capture test's time under ThreadSanitizer.
const Glow g3(3), g5(5), g20(20), g30(30), g60(60), g300(300);

// Every k other than 3, 5, 20, 30 and 60 falls through to the k = 300 table.
const Glow& GlowOf(int k) {
  switch (k) {
    case 3: return g3;
    case 5: return g5;
    case 20: return g20;
    case 30: return g30;
    case 60: return g60;
    default: return g300;
  }
}

// Counter-based 64-bit generator: each call advances state by a fixed odd step and returns a mixed
// copy, so the whole scene is fixed by the starting state.
struct Rng {
  uint64_t state;
  uint64_t Next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // The top 53 bits divided by 2^53 give a double in [0, 1).
  double Uniform() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }
  double Range(double lo, double hi) { return lo + (hi - lo) * Uniform(); }
  // Inclusive on both ends: Int(0, 3) yields 0, 1, 2 or 3.
  int Int(int lo, int hi) { return lo + static_cast<int>(Next() % static_cast<uint64_t>(hi - lo + 1)); }
  bool Chance(double p) { return Uniform() < p; }
  // Scales each channel by its own factor in [1 - amount, 1 + amount); amount 0.12 gives 0.88 to
  // 1.12. Each call draws three values from the stream.
  Rgb Jitter(Rgb c, float amount) {
    auto j = [&](float x) { return x * static_cast<float>(1.0 + amount * Range(-1.0, 1.0)); };
    return {j(c.r), j(c.g), j(c.b)};
  }
};

// A band of land whose crest is a sum of harmonics of u (whole frequencies keep it seamless).
struct Layer {
  // Land draws a band under its crest; Ground and Water are planes that take the whole lower half
  // and ignore the crest fields.
  enum Kind { Land, Ground, Water } kind = Land;
  float base = 0.5f;  // v of the mean crest
  float amp = 0.0f;   // crest swing in v
  // Frequencies, weights and phases of the crest's sine terms, filled by Harmonics.
  std::array<int, kHarmonics> freq{};
  std::array<float, kHarmonics> coef{};
  std::array<float, kHarmonics> phase{};
  float spikeAmp = 0.0f;  // fine crest detail such as tree crowns
  // Also the wrap period of the spike noise, so crowns meet at the seam.
  int spikeFreq = 0;
  // Open stops drawing the layer at this v, letting the next layers show beneath it.
  float floorV = 2.0f;  // the band ends here (trees standing on the horizon); 2 = reaches the nadir
  Rgb top, bottom;
  float fade = 0.1f;    // v distance over which the crest colour turns into the body colour
  // Noise multiplies colour by a factor between 1 - texture and 1 + texture.
  float texture = 0.25f;
  // Noise cells per turn of u; the same value is the wrap period.
  int texPeriod = 96;
  float relief = 0.3f;  // strength of the sun/shadow sides
  float snow = 0.0f;    // upper fraction of the swing that carries snow
  // Share of fog mixed into the final colour.
  float haze = 0.0f;
};

// A rectangular footprint around the camera: a room, a cave, a courtyard or a street.
struct Enclosure {
  // Half-extents of a rectangle centred on the origin; camX and camZ place the camera inside it.
  double halfX = 10, halfZ = 10, camX = 0, camZ = 0;
  double ceiling = 0;  // above the eye; 0 = open sky
  // Per wall, whether a building stands there; an open wall lets Outdoor fall back to Open.
  std::array<bool, 4> facade{{true, true, true, true}};
  // Building heights span hMin to hMax, and each building covers segLen along its wall.
  double hMin = 10, hMax = 20, segLen = 15;
  bool palace = false;  // one long facade per wall with a taller middle pavilion
  // Height of a storey and width of a window bay on facades.
  double storey = 3.2, bay = 2.8;
  // Colour per wall, except street buildings, which pick one of the four by hash.
  std::array<Rgb, 4> walls;
  Rgb trim, roof, glass;
  // interiors
  double pillarSpacing = 4, pillarHalf = 0.25;
  Rgb pillar, ceilingColour, floorA, floorB;
  // Size of a floor tile or width of a plank.
  double tile = 1.0;
  bool checker = true, pictures = false, windows = false;
  // Ceiling lamps sit on a square grid of this spacing; radius is in metres.
  double lampSpacing = 3, lampRadius = 0.18;
};

// Everything that depends on u alone, built once per pixel column.
struct Column {
  double u, cosA, sinA;
  float sunH;      // cos(sun elevation) * cos(azimuth - sun azimuth)
  float sunSide;   // > 0 when the sun is ahead in u
  // Crest v of each layer and its derivative with respect to u.
  std::array<float, kMaxLayers> top, slope;
  // Strength of underwater light shafts in this column.
  float rays;
  // enclosure
  double r = 0, s = 0, ceilTan = 0, floorTan = 0, buildingH = 0;
  int wall = 0;
  uint32_t building = 0;
  float opening = 0;  // caves: how open the wall is towards the outside here
  float toward4 = 0, toward6 = 0;  // caves: powers of the cosine to the mouth's azimuth
};

// Everything that depends on v alone, built once per pixel row; e is the elevation in radians.
struct Row {
  double v, e, sinE, cosE, tanE;
  Rgb sky, mirrorSky;  // sky gradient at this elevation and at its mirror image
  float fresnel;       // share of the sky a water surface reflects at this elevation
};

}  // namespace

// Scene parameters shared by all renders; the constructor fills them and they are then only read.
struct Scene::Data {
  Style style;
  uint32_t seed;
  // Eye height above ground or floor, in the same units as the enclosure.
  double eye = 1.7;
  // sky
  Rgb zenith, horizon, fog, sun, cloud;
  // Sun azimuth as a turn fraction, its elevation, and cached trigonometry that SetSun keeps
  // consistent.
  double sunU = 0, sunE = 0.5, sunCosE = 0, sunSinE = 0, sunCosA = 0, sunSinA = 0;
  // Cosines of the disc radius and of 1.25 times it, bounding the disc's soft rim.
  double sunCosRadius = 0, sunCosSoft = 0;
  float clouds = 0;
  bool underwater = false;
  // ground and water
  std::vector<Layer> layers;  // front to back
  Rgb groundNear, groundFar, water, shallow;
  bool rows = false, river = false;
  // Ground distance at which fog is complete; water uses twice it.
  double fogDistance = 400;
  // enclosures
  bool enclosed = false;
  Enclosure enc;

  Column MakeColumn(double u) const;
  Row MakeRow(double v) const;
  Rgb Shade(const Column& c, const Row& r) const;
  Rgb Sky(const Column& c, const Row& r) const;
  Rgb Open(const Column& c, const Row& r) const;
  Rgb LandAt(int k, const Column& c, const Row& r) const;
  Rgb GroundAt(const Column& c, const Row& r) const;
  Rgb WaterAt(const Column& c, const Row& r) const;
  Rgb Facade(const Column& c, double y) const;
  Rgb Outdoor(const Column& c, const Row& r) const;
  Rgb Interior(const Column& c, const Row& r) const;
  void SetSun(double u, double elevation, double radiusDeg, Rgb radiance);
  void BlueSky(Rng& rng);
  void LiftSunAboveSkyline();
};

namespace {

// Weights fall off as freq^-roughness times a random 0.4 to 1 and are normalised to sum 1, so the
// sine sum stays within [-1, 1] and the crest within base ± amp. Example: freq 4 with roughness
// 0.5 starts at 0.5 before scaling.
void Harmonics(Layer& layer, Rng& rng, int lo, int hi, double roughness) {
  float sum = 0;
  for (int k = 0; k < kHarmonics; ++k) {
    layer.freq[k] = rng.Int(lo, hi);
    layer.coef[k] = static_cast<float>(std::pow(static_cast<double>(layer.freq[k]), -roughness) * rng.Range(0.4, 1.0));
    layer.phase[k] = static_cast<float>(rng.Range(0.0, kTwoPi));
    sum += layer.coef[k];
  }
  for (float& c : layer.coef) c /= sum;
}

// Only the kind matters for a ground plane; the crest fields stay at their defaults.
Layer GroundPlane() {
  Layer l;
  l.kind = Layer::Ground;
  return l;
}

}  // namespace

// Any change to the sun must go through here so the cached cosines and sines match sunU and sunE.
void Scene::Data::SetSun(double u, double elevation, double radiusDeg, Rgb radiance) {
  sunU = u;
  sunE = elevation;
  sunCosE = std::cos(elevation);
  sunSinE = std::sin(elevation);
  sunCosA = std::cos(kTwoPi * u);
  sunSinA = std::sin(kTwoPi * u);
  sunCosRadius = std::cos(radiusDeg * kPi / 180.0);
  // The rim spans from 1.25 radii down to one radius: 1.6 degrees gives a 2 degree outer edge.
  sunCosSoft = std::cos(radiusDeg * 1.25 * kPi / 180.0);
  sun = radiance;
}

// Every outdoor scene shows its sun: raise it clear of the hills or roofs around its azimuth.
void Scene::Data::LiftSunAboveSkyline() {
  // Recovers the disc radius in radians from its cosine.
  const double radius = std::acos(sunCosRadius);
  double skyline = 0;
  // Samples nine azimuths half a radius apart, covering two radii either side of the sun.
  for (int k = -4; k <= 4; ++k) {
    const double u = Fract(sunU + k * 0.5 * radius / kTwoPi);
    const Column c = MakeColumn(u);
    // Elevation of the building top as seen from the eye.
    if (enclosed && enc.facade[c.wall]) skyline = std::max(skyline, std::atan((c.buildingH - eye) / c.r));
    // Land crests count only where no facade blocks them; crest v = 0.45 means elevation 0.05 pi,
    // about 0.157 rad.
    for (size_t l = 0; l < layers.size() && l < kMaxLayers; ++l)
      if (layers[l].kind == Layer::Land && !(enclosed && enc.facade[c.wall]))
        skyline = std::max(skyline, kPi * (0.5 - c.top[l]));
  }
  // Only raises the sun, to 2.5 radii above the highest sample, keeping its azimuth, size and
  // radiance; 1.6 degrees gives a margin of about 0.07 rad.
  if (sunE < skyline + 2.5 * radius) SetSun(sunU, skyline + 2.5 * radius, radius * 180.0 / kPi, sun);
}

// Depends on sun, layers and enclosure, so those must be set before any column is built, as
// LiftSunAboveSkyline and the cave probe do.
Column Scene::Data::MakeColumn(double u) const {
  Column c{};
  c.u = u;
  const double a = kTwoPi * u;
  c.cosA = std::cos(a);
  c.sinA = std::sin(a);
  // Horizontal part of the sun direction projected onto this azimuth: cos(sun elevation) * cos(a -
  // sun azimuth).
  c.sunH = static_cast<float>(sunCosE * (c.cosA * sunCosA + c.sinA * sunSinA));
  // Sine of the azimuth difference: positive when the sun lies within half a turn ahead in u.
  c.sunSide = static_cast<float>(std::sin(kTwoPi * (sunU - u)));
  for (size_t k = 0; k < layers.size() && k < kMaxLayers; ++k) {
    const Layer& l = layers[k];
    double sum = 0, d = 0;
    for (int h = 0; h < kHarmonics; ++h) {
      const double w = kTwoPi * l.freq[h];
      sum += l.coef[h] * std::sin(w * u + l.phase[h]);
      d += l.coef[h] * w * std::cos(w * u + l.phase[h]);
    }
    // v grows downward, so a positive sine sum raises the crest.
    double top = l.base - l.amp * sum;
    // Noise is never negative, so spikes only lift the crest.
    if (l.spikeAmp > 0) top -= l.spikeAmp * Noise(u * l.spikeFreq, 0.5, seed + 17U * static_cast<uint32_t>(k), l.spikeFreq);
    c.top[k] = static_cast<float>(top);
    c.slope[k] = static_cast<float>(-l.amp * d);
  }
  // Cubing sharpens the noise into a few bright shafts; 90 cells wrap around the turn.
  if (underwater) c.rays = std::pow(Noise(u * 90.0, 0.5, seed + 5U, 90), 3.0f);
  if (!enclosed) return c;

  // Ray from the camera to the footprint's edge; walls 0..3 are +x, +z, -x, -z.
  const Enclosure& e = enc;
  // Rays nearly parallel to a wall get a huge distance so the other axis is chosen.
  const double big = 1e9;
  // Distance along the ray to the x wall; with halfX 10, camX 2 and cosA 1 it is 8.
  const double tx = std::fabs(c.cosA) < 1e-9 ? big : ((c.cosA > 0 ? e.halfX : -e.halfX) - e.camX) / c.cosA;
  const double tz = std::fabs(c.sinA) < 1e-9 ? big : ((c.sinA > 0 ? e.halfZ : -e.halfZ) - e.camZ) / c.sinA;
  // The nearer wall is the one hit; s is the coordinate along it.
  if (tx < tz) {
    c.r = tx;
    c.wall = c.cosA > 0 ? 0 : 2;
    c.s = e.camZ + tx * c.sinA;
  } else {
    c.r = tz;
    c.wall = c.sinA > 0 ? 1 : 3;
    c.s = e.camX + tz * c.cosA;
  }
  double ceiling = e.ceiling;
  if (style == Style::Cave) {
    // Caves scale the wall distance by 0.75 to 1.25 and the ceiling by 0.55 to 1.45, both wrapping
    // in u.
    c.r *= 0.75 + 0.5 * Noise(u * 24.0, 1.5, seed + 23U, 24);
    ceiling *= 0.55 + 0.9 * Fbm(u * 16.0, 2.5, seed + 29U, 2, 16);
    // Angular distance to the sun in turns, wrapped so it is at most 0.5.
    double du = std::fabs(u - sunU);
    du = std::min(du, 1.0 - du);
    // Fully open within 0.025 turn of the sun's azimuth, closed beyond 0.05; du = 0.0375 gives
    // 0.5.
    c.opening = 1.0f - Smooth(0.025f, 0.05f, static_cast<float>(du));
    const float toward = static_cast<float>(std::max(0.0, c.cosA * sunCosA + c.sinA * sunSinA));
    c.toward4 = toward * toward * toward * toward;
    c.toward6 = c.toward4 * toward * toward;
  }
  // A zero ceiling gives a huge tangent, so no row reaches it and the sky stays open.
  c.ceilTan = ceiling > 0 ? ceiling / c.r : big;
  c.floorTan = -eye / c.r;
  // Buildings are segLen long along each wall; hashing the segment and wall gives all columns
  // hitting one segment the same building.
  const int seg = static_cast<int>(std::floor((c.s + 1000.0) / e.segLen));
  c.building = Hash3(seg, c.wall, seed + 31U);
  if (e.palace) {
    // Walls 0 and 2 run along z, so their half-length is halfZ.
    const double half = (c.wall % 2 == 0) ? e.halfZ : e.halfX;
    // The palace's pavilion covers the middle 18 percent of each half-wall at the greater height.
    c.buildingH = std::fabs(c.s) < 0.18 * half ? e.hMax : e.hMin;
  } else {
    c.buildingH = e.hMin + (e.hMax - e.hMin) * Unit(c.building);
  }
  return c;
}

Row Scene::Data::MakeRow(double v) const {
  Row r;
  r.v = v;
  // v = 0 gives pi/2 (zenith), 0.5 the horizon, 1 gives -pi/2.
  r.e = kPi * (0.5 - v);
  r.sinE = std::sin(r.e);
  r.cosE = std::cos(r.e);
  // Flooring the cosine avoids dividing by zero at the poles.
  r.tanE = r.sinE / std::max(r.cosE, 1e-9);
  // Both gradients use |e|: sky uses it above the horizon, mirrorSky below it, giving water the
  // sky seen at the mirrored elevation.
  const float t = Clamp01(static_cast<float>(std::fabs(r.e) / (kPi / 2)));
  const float gradient = std::pow(t, underwater ? 0.7f : 0.55f);
  r.sky = Mix(horizon, zenith, r.e > 0 ? gradient : 0.0f);
  r.mirrorSky = Mix(horizon, zenith, r.e < 0 ? gradient : 0.0f);
  // 0.04 when looking straight down, rising to 1 at the horizon, so distant water mostly reflects.
  r.fresnel = 0.04f + 0.96f * std::pow(1.0f - static_cast<float>(std::max(-r.sinE, 0.0)), 5.0f);
  return r;
}

Rgb Scene::Data::Sky(const Column& c, const Row& r) const {
  // Cosine between the view direction and the sun direction.
  const float cosAng = static_cast<float>(r.cosE * c.sunH + r.sinE * sunSinE);
  const float el = static_cast<float>(std::max(r.e, 0.0));
  const float t = el / static_cast<float>(kPi / 2);
  Rgb sky;
  if (underwater) {
    sky = r.sky;
    // Underwater, a broad and a wide sun glow are added, and the shafts fade in with elevation.
    sky = sky + sun * (0.004f * GlowOf(30)(cosAng) + 0.0015f * GlowOf(3)(cosAng));
    sky = sky + zenith * (0.6f * c.rays * Smooth(0.05f, 0.7f, t));
  } else {
    sky = r.sky;
    // Tight and broad glow around the sun; the small weights are scaled by the sun's large
    // radiance.
    sky = sky + sun * (0.0015f * GlowOf(300)(cosAng) + 0.003f * GlowOf(5)(cosAng));
    if (clouds > 0 && r.sinE > 0.02) {
      // Horizontal distance per unit height, so the noise is sampled on a flat cloud layer above
      // the camera.
      const double cot = r.cosE / r.sinE;
      const float n = Fbm(c.cosA * cot * 0.35, c.sinA * cot * 0.35, seed + 41U, 3);
      // More clouds lowers the noise threshold; cover fades out toward the horizon between sinE
      // 0.03 and 0.2.
      const float cover = Smooth(1.0f - clouds, 1.0f - clouds + 0.22f, n) * Smooth(0.03f, 0.2f, static_cast<float>(r.sinE));
      const Rgb lit = cloud * (0.75f + 0.35f * n) + sun * (0.002f * GlowOf(20)(cosAng));
      sky = Mix(sky, lit, 0.9f * cover);
    }
  }
  // Within the rim the pixel blends to the sun colour, reaching it fully inside the radius.
  if (cosAng > sunCosSoft) {
    const float f = Smooth(static_cast<float>(sunCosSoft), static_cast<float>(sunCosRadius), cosAng);
    sky = Mix(sky, sun, f);
  }
  return sky;
}

Rgb Scene::Data::LandAt(int k, const Column& c, const Row& r) const {
  const Layer& l = layers[k];
  // How far below its crest the pixel lies in v.
  const float depth = static_cast<float>(r.v) - c.top[k];
  Rgb col = Mix(l.top, l.bottom, Smooth(0.0f, l.fade, depth));
  const float n = Fbm(c.u * l.texPeriod, r.v * l.texPeriod * 0.5, seed + 53U * static_cast<uint32_t>(k + 1), 2, l.texPeriod);
  col = col * (1.0f - l.texture + 2.0f * l.texture * n);
  // The sign of slope times sunSide picks the lit or shaded side, changing brightness by up to
  // ±relief; relief 0.45 gives 0.55 to 1.45.
  const float lit = 1.0f + l.relief * std::max(-1.0f, std::min(1.0f, -c.slope[k] * c.sunSide * 0.6f));
  col = col * lit;
  if (l.snow > 0) {
    // The crest ranges from base - amp to base + amp, so snow 0.3 puts the line at base - 0.4 amp,
    // the upper 30 percent of that range, made ragged by ±0.0075.
    const float line = l.base - l.amp * (1.0f - 2.0f * l.snow) + 0.015f * (n - 0.5f);
    if (static_cast<float>(r.v) < line) col = Mix(col, S(235, 240, 248) * lit, 0.9f);
  }
  return Mix(col, fog, l.haze);
}

Rgb Scene::Data::GroundAt(const Column& c, const Row& r) const {
  // Distance on the ground where the ray drops eye height, capped at 5000; the tangent is floored
  // to avoid dividing by zero at the horizon.
  const double rho = std::min(eye / std::max(-r.tanE, 1e-6), 5000.0);
  const double x = enc.camX + rho * c.cosA, z = enc.camZ + rho * c.sinA;
  const float detail = 1.0f - Smooth(5.0f, 60.0f, static_cast<float>(rho));
  const float n = Fbm(x * 1.3, z * 1.3, seed + 61U, 2);
  Rgb col = Mix(groundNear, groundFar, Smooth(2.0f, 80.0f, static_cast<float>(rho)));
  switch (style) {
    case Style::Street: {
      const double side = std::fabs(z);
      // The outer 2.5 units on each side form a pavement with joints every 1.25 units; the rest is
      // road with a dashed centre line repeating every 4 units.
      if (side > enc.halfZ - 2.5) {
        col = S(150, 146, 140) * ((Fract(x * 0.8) < 0.05 || Fract(z * 0.8) < 0.05) ? 0.7f : 1.0f);
      } else {
        col = S(70, 72, 76);
        if (side < 0.08 && Fract(x * 0.25) < 0.5) col = S(225, 215, 160);
      }
      break;
    }
    case Style::Architecture:
      // Inside the footprint, 2 by 2 unit paving alternates by checker parity; outside is grass.
      if (std::fabs(x) < enc.halfX && std::fabs(z) < enc.halfZ) {
        col = Mix(S(196, 184, 160), S(170, 160, 140), (Fract(x * 0.5) < 0.5) != (Fract(z * 0.5) < 0.5) ? 1.0f : 0.0f);
      } else {
        col = S(80, 120, 60);
      }
      break;
    default:
      // Furrows repeat every 2 pi / 2.4, about 2.6 units along x, and fade with distance.
      if (rows) col = Mix(col, S(90, 70, 45), 0.5f * Smooth(0.3f, 0.7f, static_cast<float>(0.5 + 0.5 * std::sin(x * 2.4))) * detail);
      // A band 10 wide meandering around z = 14 is drawn as water.
      if (river && std::fabs(z - 14.0 - 6.0 * std::sin(x * 0.05)) < 5.0) return WaterAt(c, r);
      break;
  }
  // Ground texture fades out between 5 and 60 units.
  col = col * (1.0f - 0.35f * detail + 0.7f * detail * n);
  // Ground brightens with the sun's elevation.
  col = col * (0.75f + 0.35f * static_cast<float>(sunSinE));
  return Mix(col, fog, Smooth(0.0f, static_cast<float>(fogDistance), static_cast<float>(rho)));
}

Rgb Scene::Data::WaterAt(const Column& c, const Row& r) const {
  const double rho = std::min(eye / std::max(-r.tanE, 1e-6), 5000.0);
  // Ripple noise is stretched along x.
  const double x = rho * c.cosA, z = rho * c.sinA;
  const float n = Fbm(x * 0.6, z * 1.8, seed + 67U, 2);
  // Shallow colour turns to deep over 25 units, then mixes toward the mirrored sky by the
  // reflectance.
  Rgb col = Mix(Mix(shallow, water, Smooth(0.0f, 25.0f, static_cast<float>(rho))), r.mirrorSky, r.fresnel);
  col = col * (0.85f + 0.3f * n);
  // Flipping sinE aims at the reflection of the view ray, so the glint sits below the sun.
  const float cosMirror = static_cast<float>(r.cosE * c.sunH - r.sinE * sunSinE);
  // Only noise above 0.55 gets the full glint, breaking it into sparkles.
  col = col + sun * (0.01f * GlowOf(60)(cosMirror) * (n > 0.55f ? 1.0f : 0.25f));
  return Mix(col, fog, Smooth(0.0f, static_cast<float>(fogDistance) * 2.0f, static_cast<float>(rho)));
}

Rgb Scene::Data::Open(const Column& c, const Row& r) const {
  // A Ground or Water layer claims everything below the horizon, so layers after it show only
  // above it; trees ending at floorV 0.515 let the ground show beneath them.
  for (size_t k = 0; k < layers.size() && k < kMaxLayers; ++k) {
    const Layer& l = layers[k];
    switch (l.kind) {
      case Layer::Land:
        if (r.v >= c.top[k] && r.v < l.floorV) return LandAt(static_cast<int>(k), c, r);
        break;
      case Layer::Ground:
        if (r.v >= 0.5) return GroundAt(c, r);
        break;
      case Layer::Water:
        if (r.v >= 0.5) return WaterAt(c, r);
        break;
    }
  }
  return Sky(c, r);
}

// Palace walls take their wall colour; street buildings pick one of four by hash bits, and the
// hashed phase shifts each building's bay grid.
Rgb Scene::Data::Facade(const Column& c, double y) const {
  const Enclosure& e = enc;
  const uint32_t h = c.building;
  Rgb base = e.palace ? e.walls[c.wall] : e.walls[(h >> 3) % 4];
  const double phase = Unit(h * 7U);
  const double fs = Fract(c.s / e.bay + phase), fy = Fract(y / e.storey);
  Rgb col = base;
  // Tests run in order: roof band (0.8 units, or 18 percent on a palace), upper windows,
  // ground-floor openings, then trim lines.
  if (y > c.buildingH - (e.palace ? 0.18 * c.buildingH : 0.8)) {
    col = e.roof;
  } else if (y > e.storey * 0.9 && fs > 0.3 && fs < 0.7 && fy > 0.22 && fy < 0.8) {
    col = Mix(e.glass, horizon, 0.25f);
  } else if (y < e.storey * 0.9) {
    col = (fs > 0.25 && fs < 0.75 && y < e.storey * 0.75) ? e.glass * 0.6f : base * 0.85f;
  } else if (fy < 0.06 || (e.palace && (fs < 0.07 || fs > 0.93))) {
    col = e.trim;
  }
  // Walls 0..3 face -x, -z, +x, +z; the one facing the sun gets its light.
  static const double nx[4] = {-1, 0, 1, 0}, nz[4] = {0, -1, 0, 1};
  // Only the wall facing the sun gets direct light.
  const double facing = nx[c.wall] * sunCosA + nz[c.wall] * sunSinA;
  // Ambient light plus direct light plus a term growing with sun elevation.
  const float light = 0.45f + 0.55f * static_cast<float>(std::max(0.0, facing) * sunCosE) + 0.25f * static_cast<float>(sunSinE);
  const float n = Noise(c.s * 2.0, y * 2.0, seed + 71U);
  // Facades darken toward the ground, from 0.8 at y = 0 to 1 at y = 4.
  return col * (light * (0.92f + 0.16f * n) * (0.8f + 0.2f * Smooth(0.0f, 4.0f, static_cast<float>(y))));
}

Rgb Scene::Data::Outdoor(const Column& c, const Row& r) const {
  const double y = c.r * r.tanE + eye;  // height above the ground where the ray meets the wall
  if (enc.facade[c.wall]) {
    // Facades fog over 600 units; below them lies ground and above them sky, so land layers never
    // show behind buildings.
    if (y >= 0 && y <= c.buildingH) return Mix(Facade(c, y), fog, Smooth(0.0f, 600.0f, static_cast<float>(c.r)));
    if (y < 0) return GroundAt(c, r);
    return Sky(c, r);
  }
  return Open(c, r);
}

Rgb Scene::Data::Interior(const Column& c, const Row& r) const {
  const Enclosure& e = enc;
  const bool cave = style == Style::Cave;
  // Rays steeper than the wall-top tangent hit the ceiling first; ceilTan * r is the ceiling
  // height, so rho is the distance to that hit.
  if (r.tanE > c.ceilTan) {
    const double rho = (c.ceilTan * c.r) / r.tanE;
    const double x = e.camX + rho * c.cosA, z = e.camZ + rho * c.sinA;
    if (cave) {
      const float n = Fbm(x * 0.7, z * 0.7, seed + 73U, 3);
      // Cave ceilings brighten toward the mouth.
      return e.ceilingColour * ((0.2f + 0.8f * n) * (0.08f + 0.5f * c.toward4));
    }
    // Offset from the nearest lamp centre in grid cells; d converts it to units.
    const double lx = Fract(x / e.lampSpacing) - 0.5, lz = Fract(z / e.lampSpacing) - 0.5;
    const double d = std::sqrt(lx * lx + lz * lz) * e.lampSpacing;
    // Reversed edges give 1 inside lampRadius, fading to 0 at 1.15 times it: 0.18 fades out at
    // 0.207.
    if (d < e.lampRadius * 1.15) return Mix(e.ceilingColour, sun, Smooth(static_cast<float>(e.lampRadius * 1.15), static_cast<float>(e.lampRadius), static_cast<float>(d)));
    // Coffer lines repeat every half lamp spacing.
    const float coffer = (Fract(x / e.lampSpacing * 2.0) < 0.06 || Fract(z / e.lampSpacing * 2.0) < 0.06) ? 0.8f : 1.0f;
    return e.ceilingColour * coffer + sun * (0.0015f / static_cast<float>(1.0 + d * d * 4.0));
  }
  if (r.tanE < c.floorTan) {
    // Floor distance from the eye height and the downward tangent.
    const double rho = eye / -r.tanE;
    const double x = e.camX + rho * c.cosA, z = e.camZ + rho * c.sinA;
    if (cave) {
      const float n = Fbm(x * 0.9, z * 0.9, seed + 79U, 3);
      return e.floorA * ((0.25f + 0.75f * n) * (0.1f + 0.8f * c.toward4 / static_cast<float>(1.0 + rho * 0.15)));
    }
    Rgb col;
    if (e.checker) {
      // Tile parity chooses between the two colours; int64_t keeps the summed indices from
      // overflowing.
      const bool odd = (static_cast<int64_t>(std::floor(x / e.tile)) + static_cast<int64_t>(std::floor(z / e.tile))) & 1;
      col = odd ? e.floorB : e.floorA;
    } else {
      // Each plank row gets its own noise along x, and the first 4 percent of each row is darkened
      // as a seam.
      const double plank = std::floor(z / e.tile);
      col = Mix(e.floorA, e.floorB, Noise(x * 0.3 + plank * 13.0, plank, seed + 83U));
      if (Fract(z / e.tile) < 0.04) col = col * 0.6f;
    }
    return col * (0.9f + 0.2f * Noise(x * 4.0, z * 4.0, seed + 89U));
  }
  const double y = c.r * r.tanE + eye;  // height above the floor on the wall
  if (cave) {
    const double ceilY = c.ceilTan * c.r + eye;
    // Jagged rim of the cave mouth, in units of height.
    const double edge = 0.6 + 0.5 * Noise(c.u * 300.0, y * 0.8, seed + 97U, 300);
    // Inside the mouth, between the sill and the ceiling shrunk by opening, the outside shows:
    // ground below the horizon, sky above.
    if (c.opening > 0 && y > 0.3 * edge && y < ceilY * c.opening - edge) {
      return r.tanE < 0 ? GroundAt(c, r) : Sky(c, r);
    }
    const float n = Fbm(c.u * 80.0, y * 0.9, seed + 101U, 3, 80);
    // Cave walls glow toward the mouth direction and where the wall opens.
    const float glow = 0.07f + 0.9f * c.toward6 + 0.4f * c.opening;
    return e.walls[c.wall] * ((0.2f + 0.8f * n) * glow);
  }
  Rgb col = e.walls[c.wall];
  const double p = Fract(c.s / e.pillarSpacing + 0.5) - 0.5;  // -0.5..0.5 between pillar centres
  const double pillarD = std::fabs(p) * e.pillarSpacing;
  // A skirting band runs along the floor.
  if (y < 0.12) {
    col = e.trim;
  } else if (pillarD < e.pillarHalf) {
    // Pillars are shaded like cylinders, darkest at their edges.
    const double q = pillarD / e.pillarHalf;
    col = e.pillar * static_cast<float>(0.65 + 0.35 * std::sqrt(1.0 - q * q));
  } else if (e.pictures && std::fabs(std::fabs(p) - 0.5) < 0.18 && y > 1.3 && y < 2.6) {
    const double inner = std::fabs(std::fabs(p) - 0.5);
    const uint32_t h = Hash3(static_cast<int>(std::floor(c.s / e.pillarSpacing)), c.wall, seed + 103U);
    if (inner > 0.16 || y < 1.36 || y > 2.54) {
      col = S(170, 130, 60);
    } else {
      // Two colours from different hash bits, each channel between 40 and 239, blended by noise.
      const Rgb a = S(40 + static_cast<int>(h % 200), 40 + static_cast<int>((h >> 8) % 200), 40 + static_cast<int>((h >> 16) % 200));
      const Rgb b = S(40 + static_cast<int>((h >> 4) % 200), 40 + static_cast<int>((h >> 12) % 200), 40 + static_cast<int>((h >> 20) % 200));
      col = Mix(a, b, Fbm(c.s * 3.0, y * 3.0, h, 2));
    }
  } else if (e.windows && std::fabs(std::fabs(p) - 0.5) < 0.12 && y > 1.2 && y < 1.75) {
    // Windows sit midway between pillars and show the sky.
    return Sky(c, r);
  }
  const float n = Noise(c.s * 3.0, y * 3.0, seed + 107U);
  return col * (0.92f + 0.16f * n);
}

Rgb Scene::Data::Shade(const Column& c, const Row& r) const {
  switch (style) {
    // Inside and Cave use Interior; Architecture and Street use Outdoor; every other style uses
    // Open.
    case Style::Inside:
    case Style::Cave:
      return Interior(c, r);
    case Style::Architecture:
    case Style::Street:
      return Outdoor(c, r);
    default:
      return Open(c, r);
  }
}

namespace {

// Far above 1 so the disc saturates after clamping and the small glow weights still give visible
// halos.
const Rgb kSun = {52.0f, 49.0f, 44.0f};

}  // namespace

// Takes nine draws from rng; reordering them changes every later choice in a scene for the same
// id.
void Scene::Data::BlueSky(Rng& rng) {
  zenith = rng.Jitter(S(60, 120, 200), 0.12f);
  horizon = rng.Jitter(S(175, 205, 230), 0.06f);
  fog = horizon;
  cloud = S(245, 245, 248);
  clouds = static_cast<float>(rng.Range(0.15, 0.55));
  SetSun(rng.Uniform(), rng.Range(0.35, 0.8), 1.6, kSun);
}

Scene::Scene(const std::string& id) : Scene(id, StyleOf(id)) {}

// The same id always produces the same scene, since the seed and the random stream both come from
// its hash alone.
Scene::Scene(const std::string& id, Style style) {
  auto d = std::make_shared<Data>();
  const uint64_t h = HashId(id);
  d->style = style;
  d->seed = static_cast<uint32_t>(h ^ (h >> 32));
  Rng rng{h};
  switch (style) {
    case Style::Underwater: {
      d->underwater = true;
      d->zenith = rng.Jitter(S(70, 190, 225), 0.1f);
      d->horizon = rng.Jitter(S(8, 60, 105), 0.1f);
      d->fog = d->horizon;
      // A high, dimmer sun seen through the water.
      d->SetSun(rng.Uniform(), rng.Range(1.1, 1.35), 3.0, kSun * 0.6f);
      d->fogDistance = 40;
      Layer reef;
      reef.base = static_cast<float>(rng.Range(0.6, 0.66));
      reef.amp = 0.05f;
      Harmonics(reef, rng, 3, 14, 0.6);
      reef.spikeAmp = 0.03f;
      reef.spikeFreq = 160;
      reef.top = rng.Jitter(S(230, 120, 110), 0.25f);
      reef.bottom = S(60, 110, 120);
      reef.fade = 0.06f;
      reef.texture = 0.4f;
      reef.texPeriod = 180;
      reef.haze = 0.15f;
      Layer rocks;
      rocks.base = 0.53f;
      rocks.amp = 0.04f;
      Harmonics(rocks, rng, 2, 9, 0.8);
      rocks.top = S(60, 110, 125);
      rocks.bottom = S(30, 80, 100);
      rocks.haze = 0.6f;
      d->groundNear = S(150, 160, 140);
      d->groundFar = S(60, 110, 125);
      // Rocks come after the ground plane, so they show only above the horizon.
      d->layers = {reef, GroundPlane(), rocks};
      break;
    }
    case Style::Coast: {
      d->BlueSky(rng);
      d->clouds *= 0.6f;
      d->water = S(10, 70, 120);
      d->shallow = S(40, 190, 190);
      Layer beach;
      beach.base = static_cast<float>(rng.Range(0.68, 0.74));
      beach.amp = 0.05f;
      Harmonics(beach, rng, 1, 4, 1.0);
      beach.top = S(240, 228, 196);
      beach.bottom = S(215, 195, 155);
      beach.texture = 0.15f;
      beach.texPeriod = 300;
      beach.relief = 0.1f;
      Layer water;
      water.kind = Layer::Water;
      Layer island;
      island.base = 0.5f;
      island.amp = 0.03f;
      Harmonics(island, rng, 1, 6, 0.5);
      island.spikeAmp = 0.006f;
      island.spikeFreq = 200;
      island.top = S(50, 100, 60);
      island.bottom = S(40, 80, 50);
      island.haze = 0.45f;
      // Beach in front; the water plane fills the rest of the lower half; the island shows on the
      // horizon.
      d->layers = {beach, water, island};
      break;
    }
    case Style::Nature: {
      d->BlueSky(rng);
      d->rows = rng.Chance(0.5);
      d->groundNear = rng.Jitter(S(90, 140, 60), 0.15f);
      d->groundFar = S(110, 150, 90);
      Layer trees;
      trees.base = 0.515f;
      trees.amp = 0.05f;
      Harmonics(trees, rng, 1, 5, 0.3);
      trees.spikeAmp = 0.025f;
      trees.spikeFreq = 220;
      trees.floorV = 0.515f;
      trees.top = S(45, 90, 40);
      trees.bottom = S(25, 50, 25);
      trees.fade = 0.02f;
      trees.texture = 0.35f;
      trees.texPeriod = 400;
      Layer hills;
      hills.base = 0.48f;
      hills.amp = 0.05f;
      Harmonics(hills, rng, 2, 9, 0.7);
      hills.top = S(100, 150, 70);
      hills.bottom = S(70, 115, 55);
      hills.haze = 0.25f;
      Layer far;
      far.base = 0.47f;
      far.amp = 0.08f;
      Harmonics(far, rng, 3, 12, 0.9);
      far.top = S(110, 130, 140);
      far.bottom = S(90, 110, 120);
      far.haze = 0.55f;
      // Trees end at v 0.515, so the ground plane shows beneath them.
      d->layers = {trees, GroundPlane(), hills, far};
      break;
    }
    case Style::Mountains: {
      d->BlueSky(rng);
      const bool red = rng.Chance(0.5);
      d->river = rng.Chance(0.6);
      d->water = S(40, 90, 100);
      d->shallow = S(70, 120, 110);
      d->groundNear = red ? S(170, 110, 70) : S(95, 130, 65);
      d->groundFar = red ? S(180, 130, 90) : S(110, 140, 90);
      Layer nearRidge;
      nearRidge.base = 0.47f;
      nearRidge.amp = 0.1f;
      Harmonics(nearRidge, rng, 2, 11, 0.8);
      nearRidge.top = red ? S(200, 110, 60) : S(110, 110, 100);
      nearRidge.bottom = red ? S(150, 70, 40) : S(70, 90, 60);
      nearRidge.texture = 0.35f;
      nearRidge.relief = 0.45f;
      nearRidge.haze = 0.1f;
      Layer range;
      range.base = 0.44f;
      range.amp = 0.16f;
      Harmonics(range, rng, 3, 15, 0.9);
      range.top = S(140, 140, 150);
      range.bottom = S(100, 105, 115);
      range.snow = red ? 0.0f : 0.3f;
      range.relief = 0.5f;
      range.haze = 0.4f;
      // The ground plane comes first, so both ridges show only above the horizon.
      d->layers = {GroundPlane(), nearRidge, range};
      break;
    }
    case Style::Desert: {
      d->BlueSky(rng);
      d->clouds = 0.05f;
      d->horizon = S(215, 215, 220);
      d->fog = d->horizon;
      d->groundNear = S(220, 120, 60);
      d->groundFar = S(225, 150, 100);
      Layer dune;
      dune.base = static_cast<float>(rng.Range(0.58, 0.64));
      dune.amp = 0.07f;
      Harmonics(dune, rng, 1, 5, 0.6);
      dune.top = S(235, 140, 70);
      dune.bottom = S(205, 110, 55);
      dune.texture = 0.08f;
      dune.texPeriod = 400;
      dune.relief = 0.7f;
      Layer far;
      far.base = 0.485f;
      far.amp = 0.06f;
      Harmonics(far, rng, 3, 12, 0.7);
      far.top = S(230, 130, 70);
      far.bottom = S(200, 110, 60);
      far.relief = 0.7f;
      far.texture = 0.05f;
      far.haze = 0.2f;
      d->layers = {dune, GroundPlane(), far};
      break;
    }
    case Style::Architecture: {
      d->BlueSky(rng);
      d->enclosed = true;
      Enclosure& e = d->enc;
      e.halfX = rng.Range(40, 80);
      e.halfZ = rng.Range(30, 50);
      e.camZ = rng.Range(-0.5, 0.5) * e.halfZ;
      e.palace = true;
      e.hMin = rng.Range(12, 16);
      e.hMax = e.hMin + rng.Range(3, 8);
      e.storey = 4.5;
      e.bay = 3.5;
      // One wall has no facade, and through it the tree layer shows.
      const int open = rng.Int(0, 3);
      for (int w = 0; w < 4; ++w) e.facade[w] = w != open;
      const Rgb stone = rng.Jitter(S(225, 215, 190), 0.05f);
      e.walls = {stone, stone * 0.95f, stone, stone * 0.9f};
      e.trim = S(240, 235, 225);
      e.roof = rng.Chance(0.5) ? S(70, 80, 95) : S(150, 90, 70);
      e.glass = S(50, 60, 70);
      d->groundNear = S(80, 120, 60);
      d->groundFar = S(90, 130, 70);
      Layer trees;
      trees.base = 0.5f;
      trees.amp = 0.02f;
      Harmonics(trees, rng, 1, 6, 0.4);
      trees.spikeAmp = 0.02f;
      trees.spikeFreq = 250;
      trees.floorV = 0.505f;
      trees.top = S(40, 85, 40);
      trees.bottom = S(25, 55, 25);
      trees.texture = 0.35f;
      trees.texPeriod = 400;
      d->layers = {trees, GroundPlane()};
      break;
    }
    case Style::Street: {
      d->BlueSky(rng);
      d->enclosed = true;
      d->fogDistance = 300;
      Enclosure& e = d->enc;
      e.halfX = rng.Range(80, 150);
      e.halfZ = rng.Range(6, 10);
      e.hMin = 8;
      e.hMax = rng.Range(18, 40);
      e.segLen = rng.Range(8, 16);
      e.walls = {rng.Jitter(S(200, 170, 140), 0.1f), rng.Jitter(S(170, 160, 150), 0.1f),
                 rng.Jitter(S(190, 120, 90), 0.1f), rng.Jitter(S(220, 210, 190), 0.1f)};
      e.trim = S(230, 225, 215);
      e.roof = S(90, 85, 80);
      e.glass = S(40, 55, 70);
      break;
    }
    case Style::Inside: {
      d->enclosed = true;
      d->zenith = S(90, 150, 220);
      d->horizon = S(200, 220, 235);
      d->fog = d->horizon;
      // No BlueSky here; the sky colours serve the windows, and the sun lights lamps.
      d->SetSun(rng.Uniform(), 0.6, 1.0, kSun * 0.7f);
      Enclosure& e = d->enc;
      const int kind = rng.Int(0, 2);  // a hall, a long cabin or tunnel, a wooden hut
      e.camX = rng.Range(-0.2, 0.2);
      e.camZ = rng.Range(-0.2, 0.2);
      if (kind == 0) {
        e.halfX = rng.Range(8, 14);
        e.halfZ = rng.Range(5, 8);
        e.ceiling = rng.Range(2.5, 4.5);
        e.pictures = true;
        const Rgb w = rng.Jitter(S(225, 220, 210), 0.06f);
        e.walls = {w, w * 0.92f, w, w * 0.92f};
        e.pillar = S(240, 238, 232);
        e.floorA = S(120, 80, 50);
        e.floorB = S(140, 95, 60);
        e.checker = false;
        e.tile = 0.25;
        e.pillarSpacing = rng.Range(3.5, 5.0);
      } else if (kind == 1) {
        e.halfX = rng.Range(15, 35);
        e.halfZ = rng.Range(1.6, 2.6);
        e.ceiling = rng.Range(0.6, 1.0);
        e.windows = true;
        const Rgb w = rng.Jitter(S(200, 205, 210), 0.08f);
        e.walls = {w * 0.8f, w, w * 0.8f, w};
        e.pillar = rng.Jitter(S(90, 100, 130), 0.2f);
        e.floorA = S(60, 70, 95);
        e.floorB = S(80, 90, 120);
        e.tile = 0.6;
        e.pillarSpacing = rng.Range(1.0, 1.6);
        e.pillarHalf = 0.08;
        e.lampSpacing = 1.6;
        e.lampRadius = 0.1;
      } else {
        e.halfX = rng.Range(3.5, 6);
        e.halfZ = rng.Range(2.5, 4);
        e.ceiling = rng.Range(0.6, 1.2);
        e.windows = true;
        const Rgb w = rng.Jitter(S(140, 100, 65), 0.1f);
        e.walls = {w, w * 0.9f, w, w * 0.9f};
        e.pillar = S(100, 70, 45);
        e.floorA = S(110, 80, 55);
        e.floorB = S(95, 68, 45);
        e.checker = false;
        e.tile = 0.2;
        e.pillarSpacing = 1.8;
        e.pillarHalf = 0.12;
        e.lampSpacing = 2.5;
      }
      e.trim = e.walls[0] * 0.5f;
      e.ceilingColour = e.walls[1] * 1.05f;
      break;
    }
    case Style::Cave: {
      d->BlueSky(rng);
      d->enclosed = true;
      d->groundNear = S(90, 120, 70);
      d->groundFar = S(110, 140, 90);
      Enclosure& e = d->enc;
      e.halfX = rng.Range(6, 12);
      e.halfZ = rng.Range(5, 9);
      e.ceiling = rng.Range(3, 6);
      const Rgb rock = rng.Jitter(S(120, 105, 90), 0.12f);
      e.walls = {rock, rock * 0.9f, rock, rock * 0.95f};
      e.ceilingColour = rock * 0.8f;
      e.floorA = rock * 0.9f;
      // The sun stands in the cave mouth, low enough to be seen through it.
      Data probe = *d;
      probe.sunU = rng.Uniform();
      const Column mouth = probe.MakeColumn(probe.sunU);
      // The sun sits at an elevation whose tangent is 35 percent of the mouth's ceiling tangent,
      // so it shows through the opening.
      d->SetSun(probe.sunU, std::atan(0.35 * mouth.ceilTan), 1.6, kSun);
      break;
    }
  }
  // Needs the finished layers and enclosure because it builds columns; interiors keep their sun as
  // set.
  if (style != Style::Inside && style != Style::Cave) d->LiftSunAboveSkyline();
  data_ = std::move(d);
}

Style Scene::style() const { return data_->style; }

namespace {

// Columns are worked out once per block: their trigonometry is most of a row's cost.
template <typename Store>
void RenderBlock(const Scene::Data& d, double u0, double v0, double du, double dv, int w, int h, Store store) {
  // Output is row-major with three values per pixel; u and v wrap through Fract, so blocks may
  // cross the seam or the poles.
  std::vector<Column> cols(static_cast<size_t>(std::max(w, 0)));
  for (int i = 0; i < w; ++i) cols[i] = d.MakeColumn(Fract(u0 + i * du));
  for (int j = 0; j < h; ++j) {
    const Row r = d.MakeRow(Fract(v0 + j * dv));
    const size_t line = static_cast<size_t>(j) * w * 3;
    for (int i = 0; i < w; ++i) {
      const Rgb c = d.Shade(cols[i], r);
      // Negative channels are clamped to 0; values above 1 pass through.
      store(line + static_cast<size_t>(i) * 3, std::max(c.r, 0.0f), std::max(c.g, 0.0f), std::max(c.b, 0.0f));
    }
  }
}

}  // namespace

void Scene::RenderLinear(double u0, double v0, double du, double dv, int w, int h, float* out) const {
  // out must hold w * h * 3 floats.
  RenderBlock(*data_, u0, v0, du, dv, w, h, [out](size_t at, float r, float g, float b) {
    out[at] = r;
    out[at + 1] = g;
    out[at + 2] = b;
  });
}

void Scene::RenderSrgb(double u0, double v0, double du, double dv, int w, int h, uint8_t* out) const {
  // out must hold w * h * 3 bytes.
  RenderBlock(*data_, u0, v0, du, dv, w, h, [out](size_t at, float r, float g, float b) {
    out[at] = LinearToSrgb8(r);
    out[at + 1] = LinearToSrgb8(g);
    out[at + 2] = LinearToSrgb8(b);
  });
}

uint8_t LinearToSrgb8(float linear) {
  // Built once on first use; 4097 entries cover [0, 1] in steps of 1/4096.
  static const std::array<uint8_t, 4097> table = [] {
    std::array<uint8_t, 4097> t{};
    for (int i = 0; i <= 4096; ++i) {
      const double x = i / 4096.0;
      const double s = x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1.0 / 2.4) - 0.055;
      t[i] = static_cast<uint8_t>(std::lround(s * 255.0));
    }
    return t;
  }();
  // Also sends NaN to 0, since the comparison fails.
  if (!(linear > 0.0f)) return 0;
  if (linear >= 1.0f) return 255;
  // Rounds to the nearest entry: 0.5 reads index 2048, which gives 188.
  return table[static_cast<size_t>(linear * 4096.0f + 0.5f)];
}

// FNV-1a over the id's bytes.
uint64_t HashId(const std::string& id) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char c : id) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  return h;
}

}  // namespace panorama
