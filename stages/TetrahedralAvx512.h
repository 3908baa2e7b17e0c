// Tetrahedral interpolation of sixteen pixels at a time with AVX-512: the
// same comparisons, corner choices, fused multiply-adds and roundings as
// tetrahedral() in device/Tetrahedral.h, lane by lane, so the same bits.
#pragma once

#include "device/ColourTriple.h"

// Largest table edge the vector routine addresses (its element offsets are
// 32-bit); larger tables take the scalar routine.
constexpr int kTetrahedralAvx512MaxEdge = 512;

// For the first count - count % 16 pixels of an RGBA row: r/g/b[i] = the
// table's interpolated colour for pixel i. Returns how many pixels it did
// (0 when the CPU or the table size does not allow it). Call only where
// AVX-512F is available.
int tetrahedralRowAvx512(const float* rgba, int count, const orva_vec3f* table, int n, float* r, float* g, float* b);
