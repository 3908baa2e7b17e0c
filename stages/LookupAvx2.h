// The one-dimensional table lookups of device/LogLookup.h eight values at a
// time with AVX2 gathers: the same clamps, truncations and products, lane by
// lane, so the same bits. Each returns how many leading values it did (a
// multiple of 8); the caller finishes the rest with the scalar lookups. Call
// only where AVX2 is available.
#pragma once

// values[i] = lookupLin(table, values[i]).
int lookupLinRowAvx2(const float* table, float* values, int n);
// values[i] = lookupLog(table, values[i]).
int lookupLogRowAvx2(const float* table, float* values, int n);
// dst[i] = lookupLin(table, dst[i] * (1 - mix) + ((src[i] * gain + dst[i]) / (gain + 1)) * mix).
int halationGainRowAvx2(const float* src, float* dst, int n, float gain, float mix, const float* table);
