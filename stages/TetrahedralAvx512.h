// The print look's row with AVX-512: corner choice and weights of the
// tetrahedral interpolation sixteen pixels at a time, then per pixel the
// four corners (whole colour triples), the fused multiply-adds, the blend
// with the pixel's colour and the output conversion across the three
// channels at once. The same comparisons, corners, roundings and order of
// operations as tetrahedral(), the blend and lookupLin/lookupLog, lane by
// lane, so the same bits as the scalar routine.
#pragma once

#include "kernel/ColourTriple.h"

// Largest table edge the vector routine addresses (its element offsets are
// 32-bit); larger tables take the scalar routine.
constexpr int kTetrahedralAvx512MaxEdge = 512;

// What follows the blend: nothing, lookupLin or lookupLog in `outputTable`.
enum class LookOutput { None, Interpolating, Truncating };

// The look for the first count - count % 16 pixels of an RGBA row, in place
// (alpha untouched): colour = convert(colour * (1 - mix) + table(colour) *
// mix). The table must hold one entry more than n^3 (vector loads read a
// whole float past an entry). Returns how many pixels it did (0 when the
// table size does not allow it). Call only where AVX-512F is available.
int printLookRowAvx512(float* rgba, int count, const orva_vec3f* paddedTable, int n, float mix, LookOutput output,
                       const float* outputTable);
