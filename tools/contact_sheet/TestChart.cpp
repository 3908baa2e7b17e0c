#include "TestChart.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kMidGrey = 0.18f;

Rgb grey(float v) { return {v, v, v}; }

// Hue in [0, 1) at full saturation, scaled to a luminance-ish level.
Rgb hue(float h, float level) {
  Rgb c;
  for (int k = 0; k < 3; ++k) {
    float d = std::fabs(std::fmod(h * 6.0f + 4.0f - 2.0f * float(k) + 6.0f, 6.0f) - 3.0f);
    c[size_t(k)] = std::clamp(d - 1.0f, 0.0f, 1.0f) * level;
  }
  return c;
}

}  // namespace

Rgb chartPixel(int x, int y) {
  const float u = float(x) / float(kChartWidth);
  if (y < 32) return grey(kMidGrey * std::exp2(-8.0f + 13.0f * u));  // ramp: 8 stops under to 5 over
  if (y < 64) return grey(kMidGrey * std::exp2(float(int(u * 12.0f)) - 6.0f));  // whole-stop steps
  if (y < 128) {  // primaries and secondaries at two exposures
    static const Rgb patches[6] = {{1, 0.05f, 0.05f}, {0.05f, 1, 0.05f}, {0.05f, 0.05f, 1},
                                   {0.05f, 1, 1},     {1, 0.05f, 1},     {1, 1, 0.05f}};
    const Rgb& p = patches[std::min(5, int(u * 6.0f))];
    float exposure = y < 96 ? 0.35f : 1.4f;
    return {p[0] * exposure, p[1] * exposure, p[2] * exposure};
  }
  if (y < 160) {  // skin tones, light to dark
    static const Rgb skins[6] = {{0.62f, 0.44f, 0.36f}, {0.55f, 0.37f, 0.28f}, {0.45f, 0.30f, 0.21f},
                                 {0.34f, 0.21f, 0.14f}, {0.22f, 0.13f, 0.085f}, {0.12f, 0.07f, 0.045f}};
    return skins[std::min(5, int(u * 6.0f))];
  }
  float level = y < 180 ? 0.25f : 0.9f;
  return hue(u, level);
}
