// The print look's row with AVX2 and FMA: corner choice and weights eight
// pixels at a time, then the per-pixel half shared with the AVX-512 routine.
// The same comparisons, corners, roundings and order of operations as the
// scalar routine, lane by lane, so the same bits.
#pragma once

#include "stages/TetrahedralAvx512.h"

// As printLookRowAvx512, for the first count - count % 8 pixels. Call only
// where AVX2 and FMA are available.
int printLookRowAvx2(float* rgba, int count, const orva_vec3f* paddedTable, int n, float mix, LookOutput output,
                     const float* outputTable);
