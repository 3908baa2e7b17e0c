// The one-dimensional table lookups of device/LogLookup.h sixteen values at
// a time with AVX-512 gathers: the same clamps, truncations and products,
// lane by lane, so the same bits. Each returns how many leading values it
// did (a multiple of 16); the caller finishes the rest with the scalar
// lookups. Call only where AVX-512F is available.
#pragma once

// values[i] = lookupLin(table, values[i]).
int lookupLinRowAvx512(const float* table, float* values, int n);
// values[i] = lookupLog(table, values[i]).
int lookupLogRowAvx512(const float* table, float* values, int n);
// dst[i] = lookupLin(table, dst[i] * (1 - mix) + ((src[i] * gain + dst[i]) / (gain + 1)) * mix).
int halationGainRowAvx512(const float* src, float* dst, int n, float gain, float mix, const float* table);
