// Applying a print-look table to linear pixels the way the render does:
// linear -> log signal -> tetrahedral table lookup -> log signal -> linear.
#pragma once

#include <array>
#include <vector>

#include "kernel/OrvaVec3.h"

using Rgb = std::array<float, 3>;

// Tetrahedral interpolation in an N^3 table (index r * N * N + g * N + b) of
// a signal clamped to [0, 1]; NaN reads as 0.
Rgb tetrahedralLookup(const std::vector<orva_vec3<float>>& table, int edge, Rgb signal);

// Linear light through a generation-4 (Densa4) or D3 (Densa3) table; a null
// table leaves the colour unchanged.
Rgb applyLook(const std::vector<orva_vec3<float>>* table, bool d3, Rgb linear);
