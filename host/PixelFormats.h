// Conversions between the host's float RGBA frames and the pixel depth and
// components a plug-in declared: hosts hand plug-ins only formats they list.
#pragma once

#include <string>
#include <vector>

#include "Instance.h"

namespace emulsa::host {

// Depths the host can convert frames to and from.
bool hostConvertsDepth(const std::string& depth);

// Packs float RGBA pixels (4 per pixel) into rows of the given depth and
// components: 8- and 16-bit values are clamped to 0..1 and rounded, RGB
// drops alpha, Alpha keeps only alpha.
std::vector<unsigned char> packPixels(const std::vector<float>& rgba, const std::string& depth,
                                      const std::string& components);
// The reverse: RGB gains alpha 1, Alpha becomes a grey matte (all four
// channels the alpha value). Throws std::invalid_argument for a depth or
// components the host does not convert, or bytes of the wrong size.
std::vector<float> unpackPixels(const std::vector<unsigned char>& bytes, size_t pixelCount, const std::string& depth,
                                const std::string& components);

}  // namespace emulsa::host
