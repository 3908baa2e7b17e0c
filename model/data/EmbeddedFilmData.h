// Generated film data embedded in the library: raw little-endian float32.
#pragma once

#include <cstddef>

struct EmbeddedFloats {
  const float* data;
  size_t count;
};

// Per stock (500T, 200T, 50D, 250D): grain_domain, grain_sigma r, g, b,
// correlations red-green, green-blue, blue-red; 128 floats each.
EmbeddedFloats embeddedGrainCurves();
// The ten print-look tables in construction order, r, g, b per entry.
EmbeddedFloats embeddedPrintLooks();
