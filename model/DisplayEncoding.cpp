#include "model/DisplayEncoding.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kWhiteGap = 1.0 / 1024.0;  // display-linear distance of the scene white's view from 1

}  // namespace

double highlightRolloff(double x) {
  if (x <= kRolloffKnee) return std::max(x, 0.0);
  return kRolloffKnee + (1.0 - kRolloffKnee) * (1.0 - std::exp(-(x - kRolloffKnee) / (1.0 - kRolloffKnee)));
}

double inverseHighlightRolloff(double y) {
  if (y <= kRolloffKnee) return std::max(y, 0.0);
  // The shoulder from the knee to display white is taken back to the knee
  // to the scene white, scaled so that white lands on it: strictly rising,
  // so an inverse exists, and within 2^-10 of the exact inverse.
  y = kRolloffKnee + (std::min(y, 1.0) - kRolloffKnee) * (1.0 - kWhiteGap - kRolloffKnee) / (1.0 - kRolloffKnee);
  return kRolloffKnee - (1.0 - kRolloffKnee) * std::log(1.0 - (y - kRolloffKnee) / (1.0 - kRolloffKnee));
}

double displaySceneWhite() { return inverseHighlightRolloff(1.0); }

double displayEncode(double y, Display display) {
  y = std::clamp(y, 0.0, 1.0);
  if (display == Display::Rec709) return std::pow(y, 1.0 / 2.4);
  return y <= 0.0031308 ? 12.92 * y : 1.055 * std::pow(y, 1.0 / 2.4) - 0.055;
}

double displayDecode(double v, Display display) {
  v = std::clamp(v, 0.0, 1.0);
  if (display == Display::Rec709) return std::pow(v, 2.4);
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}
