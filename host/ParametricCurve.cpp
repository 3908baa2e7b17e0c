/*
 * Evaluates parametric curves as monotone cubic Hermite pieces and keeps control points ordered as
 * they are added. evaluateCurve recomputes every slope on each call, then blends the two points
 * around x with the Hermite basis.
 */
#include "ParametricCurve.h"

#include <algorithm>
#include <cmath>

namespace emulsa::host {
namespace {

// Slopes at the points after Fritsch and Carlson: the mean of the
// neighbouring secants where they agree in sign, zero at a turn, and limited
// so that each piece stays within its two points' values.
std::vector<double> slopes(const CurvePoints& p) {
  const size_t n = p.size();
  std::vector<double> secant(n - 1), m(n);
  for (size_t k = 0; k + 1 < n; ++k) secant[k] = (p[k + 1].second - p[k].second) / (p[k + 1].first - p[k].first);
  m[0] = secant[0];
  m[n - 1] = secant[n - 2];
  for (size_t k = 1; k + 1 < n; ++k)
    m[k] = secant[k - 1] * secant[k] <= 0.0 ? 0.0 : 0.5 * (secant[k - 1] + secant[k]);
  // A zero secant forces both end slopes flat. Otherwise, if the slopes taken as multiples of the
  // secant lie outside a circle of radius 3, they are scaled onto it. For example, points (0,0),
  // (1,1) and (2,2) give secants 1 and 1 and slopes 1, so r = 2 and nothing changes; the curve is
  // that straight line.
  for (size_t k = 0; k + 1 < n; ++k) {
    if (secant[k] == 0.0) {
      m[k] = m[k + 1] = 0.0;
      continue;
    }
    const double a = m[k] / secant[k], b = m[k + 1] / secant[k];
    const double r = a * a + b * b;
    if (r > 9.0) {
      const double t = 3.0 / std::sqrt(r);
      m[k] = t * a * secant[k];
      m[k + 1] = t * b * secant[k];
    }
  }
  return m;
}

}  // namespace

double evaluateCurve(const CurvePoints& p, double x) {
  if (p.empty()) return x;
  if (p.size() == 1 || x <= p.front().first) return p.front().second;
  if (x >= p.back().first) return p.back().second;
  // upper_bound finds the first point right of x, and the point before it is the left end of x's
  // piece. That piece exists because x lies strictly inside the range here.
  const size_t k = size_t(std::upper_bound(p.begin(), p.end(), x, [](double v, const auto& q) { return v < q.first; }) -
                          p.begin()) - 1;
  const std::vector<double> m = slopes(p);
  const double h = p[k + 1].first - p[k].first;
  const double t = (x - p[k].first) / h;
  const double t2 = t * t, t3 = t2 * t;
  return (2 * t3 - 3 * t2 + 1) * p[k].second + (t3 - 2 * t2 + t) * h * m[k] + (-2 * t3 + 3 * t2) * p[k + 1].second +
         (t3 - t2) * h * m[k + 1];
}

int addCurvePoint(CurvePoints& points, double position, double value) {
  // The tolerance grows with magnitude: at position 1000 it is 1e-6, and below 1 it is 1e-9.
  const double tolerance = 1e-9 * std::max(1.0, std::fabs(position));
  for (size_t i = 0; i < points.size(); ++i)
    if (std::fabs(points[i].first - position) <= tolerance) {
      points[i] = {position, value};
      return int(i);
    }
  const auto at = std::upper_bound(points.begin(), points.end(), position,
                                   [](double v, const auto& q) { return v < q.first; });
  return int(points.insert(at, {position, value}) - points.begin());
}

}  // namespace emulsa::host
