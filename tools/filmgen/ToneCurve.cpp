/*
 * Implements the one-dimensional shaping helpers: a clamped cosine ease, a cubic smoothstep, a
 * three-knot Hermite curve whose constructor limits the wished slopes before evaluation uses them,
 * and an exponential soft clamp.
 */
#include "ToneCurve.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace filmgen {

double cosineEase(double u) {
  if (u <= 0.0) return 0.0;
  if (u >= 1.0) return 1.0;
  return 0.5 - 0.5 * std::cos(std::numbers::pi * u);
}

double smoothStep(double edge0, double edge1, double x) {
  double t = std::clamp((x - edge0) / (edge1 - edge0), 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}

HermiteCurve3::HermiteCurve3(std::array<double, 3> x, std::array<double, 3> y, std::array<double, 3> slopes)
    : x_(x), y_(y), m_(slopes) {
  double secant0 = (y[1] - y[0]) / (x[1] - x[0]);
  double secant1 = (y[2] - y[1]) / (x[2] - x[1]);
  // Each slope is kept in [0, 3 × adjacent secant], and the middle knot takes the smaller secant:
  // secants 1 and 0.5 cap it at 1.5.
  m_[0] = std::clamp(m_[0], 0.0, 3.0 * secant0);
  m_[1] = std::clamp(m_[1], 0.0, 3.0 * std::min(secant0, secant1));
  m_[2] = std::clamp(m_[2], 0.0, 3.0 * secant1);
}

double HermiteCurve3::operator()(double x) const {
  if (x <= x_[0]) return y_[0] + m_[0] * (x - x_[0]);
  if (x >= x_[2]) return y_[2] + m_[2] * (x - x_[2]);
  size_t k = x < x_[1] ? 0 : 1;
  double h = x_[k + 1] - x_[k];
  double t = (x - x_[k]) / h;
  double t2 = t * t, t3 = t2 * t;
  return (2 * t3 - 3 * t2 + 1) * y_[k] + (t3 - 2 * t2 + t) * h * m_[k] + (-2 * t3 + 3 * t2) * y_[k + 1] +
         (t3 - t2) * h * m_[k + 1];
}

double softClamp(double v, double lo, double hi, double margin) {
  // At v = lo + margin this branch gives lo + margin with slope 1, so it joins the identity
  // without a kink and decays towards lo below.
  if (v < lo + margin) return lo + margin * std::exp((v - lo - margin) / margin);
  if (v > hi - margin) return hi - margin * std::exp(-(v - hi + margin) / margin);
  return v;
}

}  // namespace filmgen
