// Curves of parametric parameters, as a host's curve editor draws them.
#pragma once

#include <utility>
#include <vector>

namespace emulsa::host {

// (position, value) control points in increasing position.
using CurvePoints = std::vector<std::pair<double, double>>;

// The curve's value at position x. Without control points a curve is the
// identity, with one it is constant; otherwise it is a cubic through the
// points that rises or falls only where they do (no overshoot between
// points that are level or in order; points on a line give that line), and
// holds the end values beyond the first and last point.
double evaluateCurve(const CurvePoints& points, double x);

// Adds a control point in order; a point at (nearly) the same position is
// replaced. Returns its index.
int addCurvePoint(CurvePoints& points, double position, double value);

}  // namespace emulsa::host
