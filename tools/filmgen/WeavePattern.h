// The 240-frame gate-weave pattern (pixels per unit of intensity).
#pragma once

#include <array>

namespace filmgen {

constexpr int kWeaveFrames = 240;
using WeaveTable = std::array<float, kWeaveFrames>;

struct WeavePattern {
  WeaveTable x;  // horizontal
  WeaveTable y;  // vertical
};

WeavePattern makeWeavePattern();

}  // namespace filmgen
