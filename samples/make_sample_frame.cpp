// Writes a synthetic test scene for trying the effect: a sky gradient, a
// 21-step grey scale, saturated and skin-tone patches, a dark foreground and
// small specular highlights (which show halation). Values are scene-linear
// and written either linear or encoded to the Densa4 working encoding.
//
//   make_sample_frame OUTPUT [--width W] [--height H] [--linear]
#include <OpenImageIO/imageio.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "model/LogEncoding.h"

namespace {

struct Rgb {
  float r, g, b;
};

Rgb sceneAt(float u, float v) {
  // Sky: a soft blue gradient in the upper half.
  Rgb c = {0.30f + 0.25f * v, 0.42f + 0.20f * v, 0.70f - 0.10f * v};
  // Ground: dark warm foreground in the lower third.
  if (v > 0.66f) c = {0.035f + 0.02f * u, 0.03f, 0.022f};
  // Grey scale: 21 patches from 0.0 to about 16 (log steps) across the middle band.
  if (v > 0.42f && v < 0.52f) {
    const int step = std::min(20, int(u * 21.0f));
    const float value = step == 0 ? 0.0f : 0.18f * std::pow(2.0f, (float(step) - 10.0f) * 0.6f);
    c = {value, value, value};
  }
  // Colour patches: primaries, secondaries and three skin tones.
  if (v > 0.54f && v < 0.64f) {
    static const Rgb patches[] = {{0.45f, 0.05f, 0.04f}, {0.06f, 0.35f, 0.06f}, {0.05f, 0.07f, 0.45f},
                                  {0.06f, 0.32f, 0.38f}, {0.38f, 0.06f, 0.36f}, {0.48f, 0.42f, 0.05f},
                                  {0.42f, 0.26f, 0.19f}, {0.30f, 0.18f, 0.12f}, {0.16f, 0.09f, 0.06f}};
    const int i = std::min(8, int(u * 9.0f));
    c = patches[i];
  }
  // Specular highlights over the ground: small, very bright discs.
  for (int k = 0; k < 5; ++k) {
    const float cx = 0.12f + 0.18f * float(k), cy = 0.82f;
    const float dx = (u - cx) * 16.0f / 9.0f, dy = v - cy;
    if (dx * dx + dy * dy < 0.0004f * float(k + 1)) c = {40.0f, 36.0f, 30.0f};
  }
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  std::string output;
  int width = 1920, height = 1080;
  bool linear = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--width") && i + 1 < argc) width = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--height") && i + 1 < argc) height = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--linear")) linear = true;
    else output = argv[i];
  }
  if (output.empty() || width < 1 || height < 1 || width > 16384 || height > 16384) {
    std::fprintf(stderr, "usage: make_sample_frame OUTPUT [--width W] [--height H] [--linear]\n");
    return 2;
  }
  std::vector<float> pixels(size_t(width) * size_t(height) * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      Rgb c = sceneAt((float(x) + 0.5f) / float(width), (float(y) + 0.5f) / float(height));
      if (!linear) c = {densa4Encode(c.r), densa4Encode(c.g), densa4Encode(c.b)};
      float* p = &pixels[(size_t(y) * size_t(width) + size_t(x)) * 4];
      p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = 1.0f;
    }
  }
  auto out = OIIO::ImageOutput::create(output);
  if (!out) {
    std::fprintf(stderr, "make_sample_frame: cannot write %s\n", output.c_str());
    return 1;
  }
  OIIO::ImageSpec spec(width, height, 4, OIIO::TypeDesc::HALF);
  if (!out->open(output, spec) || !out->write_image(OIIO::TypeDesc::FLOAT, pixels.data()) || !out->close()) {
    std::fprintf(stderr, "make_sample_frame: cannot write %s: %s\n", output.c_str(), out->geterror().c_str());
    return 1;
  }
  return 0;
}
