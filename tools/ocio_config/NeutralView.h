// The neutral display view: Densa4/Prima4 signal to display code values.
// It decodes the timeline encoding, brings the wide Prima4 gamut into the
// display's Rec.709 primaries by desaturating out-of-gamut colours towards
// their own luminance, rolls highlights off smoothly above a knee and
// applies the display's encoding. Scene mid-grey (linear 0.18) stays at
// display-linear 0.18, black stays black. The view is the plug-in's own
// output conversion of its display-referred I/O spaces (model/), so files
// the command-line host shows through it match the plug-in's renders.
#pragma once

#include <array>

#include "model/DisplayEncoding.h"

namespace emulsa::ocio {

using ::Display;
using ::displayEncode;
using ::highlightRolloff;

using Rgb = std::array<double, 3>;

// Gamut mapping of linear Rec.709 RGB: colours with a negative component are
// moved towards their luminance until the smallest component is 0.
Rgb intoGamut(const Rgb& rec709);

// The view of one Densa4 signal triple, as the plug-in's output conversion
// of the display's I/O space computes it.
Rgb neutralView(const Rgb& densa4, Display display);

}  // namespace emulsa::ocio
