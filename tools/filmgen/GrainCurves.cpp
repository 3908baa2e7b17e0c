// Grain curves. Grain standard deviation (in Densa4 signal) is measured to be
// flat in the deep shadows, where base fog dominates; it then dips as the
// finest crystals start to respond, rises towards a peak in the upper
// mid-tones where the large crystals are half developed, and falls to zero
// towards the shoulder where every crystal is developed. Channels whose
// shadow plateau is their largest value keep a secondary hump below it.
// Inter-channel correlations drift smoothly from their shadow value to their
// highlight value; a bump in between carries the measured mean exactly.
#include "GrainCurves.h"

#include <cmath>
#include <stdexcept>

#include "model/LogEncoding.h"
#include "ToneCurve.h"

namespace filmgen {
namespace {

struct StockGrainSpec {
  int plateauEnd;                     // last entry of the shadow plateau
  std::array<float, 3> sigmaAtZero;   // r, g, b
  std::array<float, 3> sigmaPeak;     // largest value (equal to sigmaAtZero when the plateau is largest)
  std::array<int, 3> sigmaPeakEntry;  // 0 when the plateau is largest
  std::array<float, 3> corrAtZero;    // rg, gb, br
  std::array<float, 3> corrAtEnd;
  std::array<float, 3> corrMean;
  int corrConstantFrom;  // first entry of the highlight plateau of the correlations
};

const std::array<StockGrainSpec, kStockCount> kSpecs = {{
    {29, {0.0071267f, 0.0084439f, 0.029812f}, {0.0097952f, 0.0093599f, 0.029812f}, {97, 97, 0},
     {0.36994f, 0.2555f, 0.15057f}, {0.32068f, 0.23347f, 0.13105f}, {0.35914227f, 0.2253727f, 0.12763792f}, 101},
    {31, {0.004555781f, 0.0049528284f, 0.023648279f}, {0.008436174f, 0.010442021f, 0.023648279f}, {99, 99, 0},
     {0.31485495f, 0.2529759f, 0.13057046f}, {0.23755674f, 0.1675509f, 0.15096435f},
     {0.30283037f, 0.22056718f, 0.13992937f}, 103},
    {29, {0.004391805f, 0.0032033443f, 0.007356082f}, {0.005994642f, 0.0050786748f, 0.0085409805f}, {91, 91, 91},
     {0.27759096f, 0.21790288f, 0.17747872f}, {0.40248078f, 0.21951558f, 0.15619868f},
     {0.33360413f, 0.20958656f, 0.16302618f}, 98},
    {31, {0.008242671f, 0.009324014f, 0.017281843f}, {0.008242671f, 0.009324014f, 0.017281843f}, {0, 0, 0},
     {0.27042237f, 0.18267685f, 0.17284253f}, {0.23736952f, 0.16042404f, 0.12510751f},
     {0.27787918f, 0.18553802f, 0.1542598f}, 105},
}};

constexpr int kLast = kGrainSamples - 1;
constexpr int kSecondaryHumpEntry = 95;  // upper mid-tones, for plateau-dominated channels

// Piecewise cosine interpolation through knots (entry, value).
double throughKnots(const std::vector<std::array<double, 2>>& knots, int i) {
  for (size_t k = 0; k + 1 < knots.size(); ++k) {
    double x0 = knots[k][0], x1 = knots[k + 1][0];
    if (i <= x1) return knots[k][1] + (knots[k + 1][1] - knots[k][1]) * cosineEase((i - x0) / (x1 - x0));
  }
  return knots.back()[1];
}

std::vector<float> sigmaCurve(int plateauEnd, float atZero, float peak, int peakEntry) {
  bool plateauLargest = peakEntry == 0;
  double humpEntry = plateauLargest ? kSecondaryHumpEntry : peakEntry;
  double humpValue = plateauLargest ? 0.9 * atZero : peak;
  double valleyEntry = 0.5 * (plateauEnd + humpEntry);
  double valleyValue = 0.8 * std::min(double(atZero), humpValue);
  std::vector<std::array<double, 2>> knots = {
      {double(plateauEnd), atZero}, {valleyEntry, valleyValue}, {humpEntry, humpValue}, {double(kLast), 0.0}};
  std::vector<float> curve(kGrainSamples);
  for (int i = 0; i < kGrainSamples; ++i) curve[size_t(i)] = i <= plateauEnd ? atZero : float(throughKnots(knots, i));
  if (!plateauLargest) curve[size_t(peakEntry)] = peak;
  curve[kLast] = 0.0f;
  return curve;
}

// Nudges free entries by single ulps until the single-precision mean equals
// the target bit for bit. Float addition is monotone in each operand, so the
// sum walks towards the target; when one entry cannot hit it, the next does.
void matchFloatMean(std::vector<float>& curve, float targetMean, int firstFree, int lastFree) {
  const float targetSum = targetMean * float(kGrainSamples);  // exact: power of two
  int middle = (firstFree + lastFree) / 2;
  for (int attempt = 0; attempt < 2 * (lastFree - firstFree); ++attempt) {
    int entry = middle + (attempt % 2 ? -(attempt + 1) / 2 : attempt / 2);
    float& value = curve[size_t(entry)];
    float sum = floatMean(curve) * float(kGrainSamples);
    if (sum == targetSum) return;
    bool up = sum < targetSum;
    for (int step = 0; step < 4096; ++step) {
      value = std::nextafter(value, up ? 1.0f : 0.0f);
      sum = floatMean(curve) * float(kGrainSamples);
      if (sum == targetSum) return;
      if ((sum < targetSum) != up) break;  // stepped over: try another entry
    }
  }
  throw std::runtime_error("grain correlation mean cannot be matched");
}

std::vector<float> correlationCurve(int plateauEnd, int constantFrom, float atZero, float atEnd, float mean) {
  auto base = [&](int i) {
    double u = double(i - plateauEnd) / double(constantFrom - plateauEnd);
    return atZero + (double(atEnd) - atZero) * cosineEase(u);
  };
  auto bump = [&](int i) {
    double u = double(i - plateauEnd) / double(constantFrom - plateauEnd);
    double s = (u > 0.0 && u < 1.0) ? std::sin(3.14159265358979323846 * u) : 0.0;
    return s * s;
  };
  double baseSum = 0.0, bumpSum = 0.0;
  for (int i = 0; i < kGrainSamples; ++i) {
    baseSum += base(i);
    bumpSum += bump(i);
  }
  double amplitude = (double(mean) * kGrainSamples - baseSum) / bumpSum;
  std::vector<float> curve(kGrainSamples);
  for (int i = 0; i < kGrainSamples; ++i) {
    if (i <= plateauEnd) curve[size_t(i)] = atZero;
    else if (i >= constantFrom) curve[size_t(i)] = atEnd;
    else curve[size_t(i)] = float(base(i) + amplitude * bump(i));
  }
  matchFloatMean(curve, mean, plateauEnd + 1, constantFrom - 1);
  return curve;
}

}  // namespace

float grainDomainRule(int i) {
  double linear = 7.80432892e-05 * std::pow(1.13189507, double(i - 1));
  return densa4Encode(float(linear));
}

std::vector<float> makeGrainDomain() {
  std::vector<float> domain(kGrainSamples);
  domain[0] = 0.00050039706f;  // signal of linear -0.018
  for (int i = 1; i < kGrainSamples; ++i) domain[size_t(i)] = grainDomainRule(i);
  // Measured positions, kept exactly.
  domain[1] = 0.09311819f;
  domain[30] = 0.10168021f;
  domain[64] = 0.28340244f;
  domain[126] = 0.98841923f;
  domain[127] = 1.0f;
  return domain;
}

float floatMean(const std::vector<float>& values) {
  float sum = 0.0f;
  for (float v : values) sum += v;
  return sum / float(values.size());
}

StockGrainCurves makeStockGrainCurves(int stock) {
  const StockGrainSpec& spec = kSpecs.at(size_t(stock));
  StockGrainCurves curves;
  for (size_t c = 0; c < 3; ++c) {
    curves.sigma[c] = sigmaCurve(spec.plateauEnd, spec.sigmaAtZero[c], spec.sigmaPeak[c], spec.sigmaPeakEntry[c]);
    curves.correlation[c] = correlationCurve(spec.plateauEnd, spec.corrConstantFrom, spec.corrAtZero[c],
                                             spec.corrAtEnd[c], spec.corrMean[c]);
  }
  return curves;
}

}  // namespace filmgen
