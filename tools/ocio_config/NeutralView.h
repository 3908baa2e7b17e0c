// The neutral display view: Densa4/Prima4 signal to display code values.
// It decodes the timeline encoding, brings the wide Prima4 gamut into the
// display's Rec.709 primaries by desaturating out-of-gamut colours towards
// their own luminance, rolls highlights off smoothly above a knee and
// applies the display's encoding. Scene mid-grey (linear 0.18) stays at
// display-linear 0.18, black stays black.
#pragma once

#include <array>
#include <vector>

namespace emulsa::ocio {

enum class Display { sRGB, Rec709 };

using Rgb = std::array<double, 3>;

// Display-linear value of a scene-linear one: identity up to the knee, then
// an exponential shoulder with matching slope that approaches 1.
double highlightRolloff(double sceneLinear);
// Display code value of a display-linear value (sRGB piecewise curve, or
// BT.1886 with a zero black level: the 1/2.4 power).
double displayEncode(double displayLinear, Display display);
// Gamut mapping of linear Rec.709 RGB: colours with a negative component are
// moved towards their luminance until the smallest component is 0.
Rgb intoGamut(const Rgb& rec709);

// The view for one Densa4 signal triple; `decode` is the Densa4 decode table.
Rgb neutralView(const Rgb& densa4, const std::vector<float>& decode, Display display);

}  // namespace emulsa::ocio
