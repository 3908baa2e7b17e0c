// Three per-channel (R, G, B) filter kernels of one odd length L; tap t
// applies to offset t - (L - 1) / 2.
#pragma once

#include <array>
#include <vector>

using KernelSet = std::array<std::vector<float>, 3>;
