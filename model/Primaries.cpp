/*
 * Builds 3x3 matrices that convert linear RGB from one set of primaries to another. rgbToXyz turns
 * each primary and the white into XYZ at Y = 1, then scales the primaries so that equal RGB lands
 * on the white. conversion chains one set's RGB-to-XYZ matrix with the inverse of the other's,
 * using inverse and multiply.
 */
#include "model/Primaries.h"

#include <stdexcept>

namespace colour {
namespace {

// Turns xy at Y = 1 into XYZ; for D65 (0.3127, 0.3290) this gives about (0.9505, 1, 1.0891).
std::array<double, 3> xyzOf(Chromaticity c) { return {c.x / c.y, 1.0, (1.0 - c.x - c.y) / c.y}; }

}  // namespace

Matrix3 inverse(const Matrix3& m) {
  const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                     m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                     m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  // Only an exact zero is rejected; a nearly singular matrix still yields an inverse with very
  // large entries.
  if (det == 0.0) throw std::invalid_argument("singular matrix");
  Matrix3 r{};
  // Each entry is the cofactor of the transposed position divided by the determinant (adjugate
  // over determinant).
  r[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det;
  r[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
  r[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
  r[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det;
  r[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
  r[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
  r[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det;
  r[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
  r[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
  return r;
}

Matrix3 multiply(const Matrix3& a, const Matrix3& b) {
  // r starts zeroed because the loop accumulates into it with +=.
  Matrix3 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) r[i][j] += a[i][k] * b[k][j];
  return r;
}

Matrix3 rgbToXyz(const Primaries& p, Chromaticity white) {
  const auto r = xyzOf(p.red), g = xyzOf(p.green), b = xyzOf(p.blue), w = xyzOf(white);
  const Matrix3 columns{{{r[0], g[0], b[0]}, {r[1], g[1], b[1]}, {r[2], g[2], b[2]}}};
  // Scale each primary so that RGB (1, 1, 1) lands on the white point.
  const Matrix3 inv = inverse(columns);
  double s[3];
  // s = inverse(columns) * white solves for the weights that make s0 * red + s1 * green + s2 *
  // blue equal the white.
  for (int i = 0; i < 3; ++i) s[i] = inv[i][0] * w[0] + inv[i][1] * w[1] + inv[i][2] * w[2];
  Matrix3 m = columns;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m[i][j] *= s[j];
  return m;
}

Matrix3 conversion(const Primaries& from, const Primaries& to) {
  // Read right to left: `from` RGB to XYZ, then XYZ to `to` RGB; both use D65, so identical
  // primaries give the identity up to rounding.
  return multiply(inverse(rgbToXyz(to)), rgbToXyz(from));
}

}  // namespace colour
