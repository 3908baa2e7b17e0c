// Gate weave. The horizontal drift is a slowly wandering, lightly correlated
// random walk held by the gate's side rails. The vertical drift follows the
// claw: a movement with five perforation pull-downs per cycle repeats a
// five-frame pattern, on top of which the same kind of random jitter rides.
// The first frames were measured and are kept as they are; the generator
// shapes the rest so the whole table has the measured statistics.
#include "WeavePattern.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace filmgen {
namespace {

constexpr int kMeasuredFrames = 8;
constexpr int kCycle = 5;

struct WeaveSpec {
  std::array<float, kMeasuredFrames> measured;
  std::array<double, kCycle> cycleMeans;  // mean per frame index mod 5
  float minimum, maximum;
  double deviation;    // standard deviation of the whole table
  double correlation;  // frame-to-frame correlation of the random part
  uint64_t seed;
};

const WeaveSpec kWeaveX = {
    {0.0f, -0.0287195f, 0.0439124f, -0.245333f, -0.515109f, -0.136691f, 0.112821f, 0.588346f},
    {0, 0, 0, 0, 0}, -0.515109f, 0.633268f, 0.2083, 0.55, 0x5eed0001ULL};
const WeaveSpec kWeaveY = {
    {0.0f, -0.644018f, 0.0862062f, -0.480933f, -0.120459f, -0.371435f, -0.584692f, 0.217676f},
    {-0.040, -0.287, 0.386, -0.259, 0.200}, -0.698462f, 0.791528f, 0.3231, 0.35, 0x5eed0002ULL};

// SplitMix64: tiny, fixed, and the same on every platform.
class SplitMix64 {
 public:
  explicit SplitMix64(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // Uniform in [0, 1) with 53 bits.
  double uniform() { return double(next() >> 11) * 0x1.0p-53; }
  // Approximately normal (sum of twelve uniforms), no library functions.
  double normal() {
    double sum = 0.0;
    for (int i = 0; i < 12; ++i) sum += uniform();
    return sum - 6.0;
  }

 private:
  uint64_t state_;
};

double cycleMean(const std::array<double, kWeaveFrames>& v, int residue) {
  double sum = 0.0;
  for (int i = residue; i < kWeaveFrames; i += kCycle) sum += v[size_t(i)];
  return sum / (kWeaveFrames / kCycle);
}

double deviation(const std::array<double, kWeaveFrames>& v) {
  double mean = 0.0, square = 0.0;
  for (double x : v) mean += x;
  mean /= kWeaveFrames;
  for (double x : v) square += (x - mean) * (x - mean);
  return std::sqrt(square / kWeaveFrames);
}

// Squeezes values near the measured extremes smoothly inside them, so that
// only the frames set to the extremes reach them.
double compressInto(double v, const WeaveSpec& spec) {
  constexpr double knee = 0.05;
  double top = spec.maximum - knee, bottom = spec.minimum + knee;
  if (v > top) return top + knee * (1.0 - std::exp(-(v - top) / knee)) * 0.98;
  if (v < bottom) return bottom - knee * (1.0 - std::exp((v - bottom) / knee)) * 0.98;
  return v;
}

WeaveTable makeTable(const WeaveSpec& spec) {
  SplitMix64 random(spec.seed);
  std::array<double, kWeaveFrames> v{};
  double walk = 0.0;
  for (int i = 0; i < kWeaveFrames; ++i) {
    walk = spec.correlation * walk + std::sqrt(1.0 - spec.correlation * spec.correlation) * random.normal();
    v[size_t(i)] = spec.cycleMeans[size_t(i % kCycle)] + 0.2 * walk;
  }
  for (int i = 0; i < kMeasuredFrames; ++i) v[size_t(i)] = spec.measured[size_t(i)];

  // Alternately impose the cycle means, the spread and the range on the free
  // frames; the measured frames stay fixed. The loop converges in a few
  // dozen rounds.
  const double freePerResidue = double(kWeaveFrames - kMeasuredFrames) / kCycle;
  int maxFrame = kMeasuredFrames, minFrame = kMeasuredFrames;
  for (int round = 0; round < 200; ++round) {
    for (int r = 0; r < kCycle; ++r) {
      double shift = (spec.cycleMeans[size_t(r)] - cycleMean(v, r)) * (kWeaveFrames / kCycle) / freePerResidue;
      for (int i = kMeasuredFrames; i < kWeaveFrames; ++i)
        if (i % kCycle == r) v[size_t(i)] += shift;
    }
    double scale = spec.deviation / deviation(v);
    for (int i = kMeasuredFrames; i < kWeaveFrames; ++i) {
      double centre = spec.cycleMeans[size_t(i % kCycle)];
      v[size_t(i)] = centre + (v[size_t(i)] - centre) * scale;
    }
    maxFrame = int(std::max_element(v.begin() + kMeasuredFrames, v.end()) - v.begin());
    minFrame = int(std::min_element(v.begin() + kMeasuredFrames, v.end()) - v.begin());
    for (int i = kMeasuredFrames; i < kWeaveFrames; ++i) v[size_t(i)] = compressInto(v[size_t(i)], spec);
    v[size_t(maxFrame)] = spec.maximum;
    bool minimumMeasured =
        std::find(spec.measured.begin(), spec.measured.end(), spec.minimum) != spec.measured.end();
    if (!minimumMeasured) v[size_t(minFrame)] = spec.minimum;
  }

  // Final zero sum in single precision: spread the remainder over the free
  // frames that are not at an extreme.
  WeaveTable table{};
  for (int i = 0; i < kWeaveFrames; ++i) table[size_t(i)] = float(v[size_t(i)]);
  for (int pass = 0; pass < 4; ++pass) {
    double sum = 0.0;
    for (float x : table) sum += x;
    double share = sum / double(kWeaveFrames - kMeasuredFrames - 2);
    for (int i = kMeasuredFrames; i < kWeaveFrames; ++i)
      if (i != maxFrame && i != minFrame) table[size_t(i)] = float(double(table[size_t(i)]) - share);
  }
  float sum = 0.0f;
  for (float x : table) sum += x;
  if (std::fabs(sum) > 2e-6f) throw std::runtime_error("weave pattern does not sum to zero");
  return table;
}

}  // namespace

WeavePattern makeWeavePattern() { return {makeTable(kWeaveX), makeTable(kWeaveY)}; }

}  // namespace filmgen
