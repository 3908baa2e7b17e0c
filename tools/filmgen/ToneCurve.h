// Smooth one-dimensional curves used by the film data generator.
#pragma once

#include <array>
#include <cstddef>

namespace filmgen {

// Cosine ease from 0 (u <= 0) to 1 (u >= 1) with zero slope at both ends.
double cosineEase(double u);
// Cubic smoothstep, 0 below edge0, 1 above edge1.
double smoothStep(double edge0, double edge1, double x);

// Monotone piecewise-cubic Hermite curve through three knots, extended
// linearly beyond the outer knots with the end slopes. Slopes are limited so
// that each piece stays monotone (Fritsch-Carlson: slope <= 3 x secant).
class HermiteCurve3 {
 public:
  // x must be increasing, y non-decreasing; slopes are the wished tangents.
  HermiteCurve3(std::array<double, 3> x, std::array<double, 3> y, std::array<double, 3> slopes);
  double operator()(double x) const;
  double slope(int knot) const { return m_[std::size_t(knot)]; }

 private:
  std::array<double, 3> x_, y_, m_;
};

// Keeps v inside [lo, hi] without a kink: identity between lo + margin and
// hi - margin, exponential approach to the bound beyond.
double softClamp(double v, double lo, double hi, double margin);

}  // namespace filmgen
