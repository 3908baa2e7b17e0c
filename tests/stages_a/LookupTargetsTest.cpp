// The table lookups of the halation gain and of the sharpen's conversions on
// every instruction set this CPU runs: exactly the scalar lookups, for values
// below, inside and above each table's range, on entries, NaN and
// infinities, in runs that leave a partial vector.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "kernel/CSConversion.h"
#include "stages/ProcessRGBAFilterSharpen.h"
#include "stages/ProcessRGBAGain.h"
#include "kernel/SimdTarget.h"
#include "StageTestPlanes.h"

namespace {

// Every seventh element (i % 7 == 3) cycles through the special values: i = 3 takes NaN, i = 10
// the positive infinity. The rest are random in [-0.2, 1.3), and those at multiples of three are
// scaled by 300, which reaches far above 1.
std::vector<float> probeValues(int n) {
  static const float special[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                  -std::numeric_limits<float>::infinity(), -1.0f, 0.0f, -0.0f, 469.0f, 2000.0f,
                                  68811.0f / 65535.0f, 1.05f, 1e-9f};
  std::vector<float> v(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i)
    v[size_t(i)] = i % 7 == 3 ? special[(i / 7) % 11] : randomImage(5, -0.2f, 1.3f)(0, i, 0) * (i % 3 ? 1.0f : 300.0f);
  return v;
}

// A table whose neighbouring entries differ irregularly, so a wrong index
// or weight shows.
std::vector<float> wavyTable(size_t size) {
  std::vector<float> t(size);
  // Values climb by 0.001 per entry and drop every 1013 entries: i = 1012 gives 1.013012, i = 1013
  // gives 0.001013.
  for (size_t i = 0; i < size; ++i) t[i] = float(i % 1013) * 0.001f + float(i) * 1e-6f;
  return t;
}

// Where the scalar result is NaN, any NaN is accepted; every other value must match bit for bit,
// so 0 and -0 count as different.
void expectSame(const std::vector<float>& got, const std::vector<float>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    if (std::isnan(want[i])) {
      ASSERT_TRUE(std::isnan(got[i])) << "element " << i;
    } else {
      ASSERT_TRUE(sameBits(got[i], want[i])) << "element " << i << ": " << got[i] << " instead of " << want[i];
    }
  }
}

TEST(LookupTargets, ConversionsMatchScalarLookups) {
  CSConversion lin, log;
  lin.isLinRange = true;
  lin.lut = wavyTable(kLinTableSize);
  log.lut = wavyTable(kLogTableSize);
  // 1013 is odd, so for every vector width above one the run ends with a partial vector.
  const std::vector<float> values = probeValues(1000 + 13);
  for (const CSConversion* conversion : {&lin, &log}) {
    std::vector<float> want = values;
    // The scalar results are computed once, before any target is forced, and serve as the
    // reference for every target.
    for (float& v : want) v = conversion->isLinRange ? lookupLin(conversion->lut.data(), v) : lookupLog(conversion->lut.data(), v);
    for (SimdTarget target : availableSimdTargets()) {
      SCOPED_TRACE(testing::Message() << simdTargetName(target) << (conversion == &lin ? " lin" : " log"));
      forceSimdTarget(target);
      std::vector<float> got = values;
      convertValues(got.data(), got.size(), *conversion);
      expectSame(got, want);
    }
  }
  // Keeps the last forced target from carrying into later tests.
  resetSimdTarget();
}

TEST(LookupTargets, HalationGainMatchesPixelFormula) {
  OFX::ImageEffect effect{nullptr};
  std::vector<float> table = wavyTable(kLinTableSize);
  // A width of 53 is odd, so each row ends with a partial vector.
  const int w = 53, h = 3;
  StageTestPlanes src(w, h, 2, 0.0f), dst(w, h, 2, 0.0f);
  // b is longer and read at an offset of 7, so each destination value differs from the source
  // value at the same position.
  const std::vector<float> a = probeValues(w * h * 3), b = probeValues(w * h * 3 + 7);
  src.setInterior([&](int c, int x, int y) { return a[size_t((c * h + y) * w + x)]; });
  // The zero gain on plane 1 is exercised alongside an ordinary and a large gain.
  const std::array<float, 3> gains = {0.2f, 0.0f, 3.5f};
  const float mix = 0.7f;
  for (SimdTarget target : availableSimdTargets()) {
    SCOPED_TRACE(simdTargetName(target));
    forceSimdTarget(target);
    // The destination is refilled for each target, because the stage overwrites it in place.
    dst.setInterior([&](int c, int x, int y) { return b[size_t((c * h + y) * w + x) + 7]; });
    ProcessRGBAGain stage(effect, {gains[0], gains[1], gains[2]}, src.desc, dst.desc, {0, 0, w, h}, table.data());
    stage.setParameter(mix);
    stage.multiThreadProcessImages({0, 0, w, h});
    for (int c = 0; c < 3; ++c) {
      std::vector<float> want;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          want.push_back(halationGainPixel(src.at(c, x, y), b[size_t((c * h + y) * w + x) + 7], gains[size_t(c)], mix,
                                           table.data()));
      expectSame(dst.interior(c), want);
    }
  }
  resetSimdTarget();
}

}  // namespace
