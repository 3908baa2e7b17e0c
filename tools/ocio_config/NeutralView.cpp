#include "NeutralView.h"

#include <algorithm>
#include <cmath>

#include "model/LogEncoding.h"
#include "Primaries.h"

namespace emulsa::ocio {
namespace {

constexpr double kKnee = 0.5;  // display-linear level where the shoulder starts
constexpr double kRec709Luma[3] = {0.2126, 0.7152, 0.0722};

// Linear interpolation in the log-domain decode table (entry i at i / 65535).
double decodeSignal(double s, const std::vector<float>& decode) {
  const double p = std::clamp(s * 65535.0, 0.0, double(decode.size() - 1));
  const size_t i = std::min(size_t(p), decode.size() - 2);
  const double x = p - double(i);
  return double(decode[i]) * (1.0 - x) + double(decode[i + 1]) * x;
}

}  // namespace

double highlightRolloff(double x) {
  if (x <= kKnee) return std::max(x, 0.0);
  return kKnee + (1.0 - kKnee) * (1.0 - std::exp(-(x - kKnee) / (1.0 - kKnee)));
}

double displayEncode(double y, Display display) {
  y = std::clamp(y, 0.0, 1.0);
  if (display == Display::Rec709) return std::pow(y, 1.0 / 2.4);
  return y <= 0.0031308 ? 12.92 * y : 1.055 * std::pow(y, 1.0 / 2.4) - 0.055;
}

Rgb intoGamut(const Rgb& c) {
  const double luma = kRec709Luma[0] * c[0] + kRec709Luma[1] * c[1] + kRec709Luma[2] * c[2];
  const double lowest = std::min({c[0], c[1], c[2]});
  if (lowest >= 0.0) return c;
  if (luma <= 0.0) return {0.0, 0.0, 0.0};
  const double keep = luma / (luma - lowest);  // fraction of chroma that fits
  return {luma + keep * (c[0] - luma), luma + keep * (c[1] - luma), luma + keep * (c[2] - luma)};
}

Rgb neutralView(const Rgb& densa4, const std::vector<float>& decode, Display display) {
  static const Matrix3 toRec709 = conversion(kPrima4, kRec709);
  Rgb linear;
  for (int c = 0; c < 3; ++c) linear[size_t(c)] = decodeSignal(densa4[size_t(c)], decode);
  Rgb rec709{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) rec709[size_t(i)] += toRec709[size_t(i)][size_t(j)] * linear[size_t(j)];
  const Rgb mapped = intoGamut(rec709);
  Rgb out;
  for (int c = 0; c < 3; ++c) out[size_t(c)] = displayEncode(highlightRolloff(mapped[size_t(c)]), display);
  return out;
}

}  // namespace emulsa::ocio
