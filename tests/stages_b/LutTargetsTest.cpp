// The print look on every instruction set this CPU runs: each pixel must be
// exactly tetrahedral() blended and converted, for values on and between
// grid points, ties between the channel fractions (every tetrahedron),
// values outside [0, 1], NaN and infinities, rows that leave a partial
// vector, table edges from 2 to 65, and each output conversion; alpha stays.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "model/LogEncoding.h"
#include "stages/Process3DLUT.h"
#include "stages/Process3DLUTTetrahedral.h"
#include "kernel/SimdTarget.h"
#include "support/ofxsImageEffect.h"

namespace {

std::vector<orva_vec3<float>> randomTable(int n) {
  std::mt19937 rng(static_cast<uint32_t>(n));
  std::uniform_real_distribution<float> dist(-0.2f, 1.2f);
  std::vector<orva_vec3<float>> t(size_t(n) * size_t(n) * size_t(n));
  for (auto& e : t) e = {dist(rng), dist(rng), dist(rng)};
  return t;
}

float channelValue(int i, int c, int n) {
  static const float special[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                  -std::numeric_limits<float>::infinity(), -0.5f, 1.5f, 0.0f, 1.0f, -0.0f};
  if ((i * 3 + c) % 17 == 0) return special[(i + c) % 8];
  if (i % 5 == 1) return float((i + c) % n) / float(n - 1);  // grid points and equal fractions
  if (i % 5 == 2) return 0.37f;                             // the same value in every channel
  return float((i * 7919 + c * 104729) % 10007) / 10006.0f;
}

TEST(LutTargets, EveryTargetGivesTheScalarBits) {
  OFX::ImageEffect effect{nullptr};
  CSConversion none;
  none.bypass = true;
  CSConversion log;
  log.lut.resize(kLogTableSize);
  for (int i = 0; i < kLogTableSize; ++i) log.lut[size_t(i)] = 0.1f + std::sqrt(float(i) / kLUTLogSamplePoints);
  CSConversion lin;
  lin.isLinRange = true;
  lin.lut.resize(kLinTableSize);
  for (int i = 0; i < kLinTableSize; ++i) lin.lut[size_t(i)] = std::log2(1.0f + float(i) / 1000.0f);
  const int width = 300;  // more than one chunk of the vector routine, with a remainder
  for (int n : {2, 17, 33, 65}) {
    const std::vector<orva_vec3<float>> table = randomTable(n);
    for (CSConversion* out : {&none, &log, &lin}) {
      SCOPED_TRACE(testing::Message() << "edge " << n << (out == &log ? ", log output" : out == &lin ? ", linear output" : ""));
      std::vector<float> source(size_t(width) * 4);
      for (int i = 0; i < width; ++i)
        for (int c = 0; c < 4; ++c) source[size_t(i) * 4 + size_t(c)] = c == 3 ? float(i % 7) * 0.25f - 0.5f : channelValue(i, c, n);
      const float mix = 0.8f, keep = 1.0f - mix;
      std::vector<float> want = source;
      for (int i = 0; i < width; ++i) {
        float* p = &want[size_t(i) * 4];
        const LutColour m = tetrahedral(table.data(), n, {p[0], p[1], p[2]});
        const float blended[3] = {p[0] * keep + m.r * mix, p[1] * keep + m.g * mix, p[2] * keep + m.b * mix};
        for (int c = 0; c < 3; ++c)
          p[c] = out == &log   ? lookupLog(log.lut.data(), blended[c])
                 : out == &lin ? lookupLin(lin.lut.data(), blended[c])
                               : blended[c];
      }
      for (SimdTarget target : availableSimdTargets()) {
        SCOPED_TRACE(simdTargetName(target));
        forceSimdTarget(target);
        std::vector<float> data = source;
        OFX::Image image(data.data(), {0, 0, width, 1}, width * 4 * int(sizeof(float)), OFX::eBitDepthFloat,
                         OFX::ePixelComponentRGBA);
        Process3DLUT stage(effect, table, n, out, &none);
        stage.setSrcImg(&image);
        stage.setParameter(mix);
        stage.multiThreadProcessImages({0, 0, width, 1});
        for (size_t i = 0; i < data.size(); ++i) {
          if (std::isnan(want[i])) {
            ASSERT_TRUE(std::isnan(data[i])) << "element " << i;
          } else {
            ASSERT_EQ(std::memcmp(&data[i], &want[i], sizeof(float)), 0)
                << "element " << i << ": " << data[i] << " instead of " << want[i];
          }
        }
      }
      resetSimdTarget();
    }
  }
}

}  // namespace
