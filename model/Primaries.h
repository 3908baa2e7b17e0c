// RGB-to-RGB matrices from CIE 1931 xy primaries that share the D65 white:
// the one source of the primaries the plug-in's display-referred I/O spaces
// and the OpenColorIO config convert between.
#pragma once

#include <array>

namespace colour {

struct Chromaticity {
  double x, y;
};

struct Primaries {
  Chromaticity red, green, blue;
};

using Matrix3 = std::array<std::array<double, 3>, 3>;

constexpr Chromaticity kD65{0.3127, 0.3290};
constexpr Primaries kPrima4{{0.7347, 0.2653}, {0.1424, 0.8576}, {0.0991, -0.0308}};
constexpr Primaries kPrima3{{0.6840, 0.3130}, {0.2210, 0.8480}, {0.0861, -0.1020}};
constexpr Primaries kRec709{{0.640, 0.330}, {0.300, 0.600}, {0.150, 0.060}};

// Linear RGB in these primaries to CIE XYZ (white at Y = 1).
Matrix3 rgbToXyz(const Primaries& p, Chromaticity white = kD65);
Matrix3 inverse(const Matrix3& m);
Matrix3 multiply(const Matrix3& a, const Matrix3& b);
// Linear RGB in `from` primaries to linear RGB in `to` primaries.
Matrix3 conversion(const Primaries& from, const Primaries& to);

}  // namespace colour
