// The per-pixel half of the print look's vector rows, shared by the AVX-512
// and AVX2 routines: the four corners of each pixel as whole colour triples,
// the fused multiply-adds of tetraBlend, the blend with the pixel's colour
// and the output conversion, three channels at once in one 128-bit vector.
// Only for translation units built for x86-64; call only where AVX2 and FMA
// are available.
#pragma once

#include <cstdint>

#include "stages/TetrahedralAvx512.h"
#include "kernel/LogLookup.h"

#include "kernel/SimdIntrinsics.h"

// Corner offsets (in floats) and weights of the N pixels of a block.
template <int N>
struct LookCorners {
  alignas(64) int32_t offset[4][N];
  alignas(64) float weight[4][N];
};

// lookupLin of the three channels: p = v * 262143 / 469 clamped to
// [0, 262142] (NaN to 0), T[i] * (1 - x) + T[i + 1] * x.
inline __attribute__((target("avx2,fma"))) __m128 lookupLin3(const float* table, __m128 v) {
  __m128 p = _mm_div_ps(_mm_mul_ps(v, _mm_set1_ps(float(kLUT18bSamplePoints))), _mm_set1_ps(float(kLUT_SCALE)));
  p = _mm_and_ps(p, _mm_cmpgt_ps(p, _mm_setzero_ps()));  // also NaN to 0
  p = _mm_min_ps(p, _mm_set1_ps(float(kLUT18bSamplePoints - 1)));
  const __m128i i = _mm_cvttps_epi32(p);
  const __m128 x = _mm_sub_ps(p, _mm_cvtepi32_ps(i));
  alignas(16) int32_t at[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(at), i);
  const __m128 lo = _mm_setr_ps(table[at[0]], table[at[1]], table[at[2]], 0.0f);
  const __m128 hi = _mm_setr_ps(table[at[0] + 1], table[at[1] + 1], table[at[2] + 1], 0.0f);
  return _mm_add_ps(_mm_mul_ps(lo, _mm_sub_ps(_mm_set1_ps(1.0f), x)), _mm_mul_ps(hi, x));
}

// lookupLog of the three channels: T[trunc(clamp(v * 65535, 0, 68811))], NaN to 0.
inline __attribute__((target("avx2,fma"))) __m128 lookupLog3(const float* table, __m128 v) {
  __m128 p = _mm_mul_ps(v, _mm_set1_ps(65535.0f));
  p = _mm_and_ps(p, _mm_cmpgt_ps(p, _mm_setzero_ps()));
  p = _mm_min_ps(p, _mm_set1_ps(float(kLUTLogSamplePoints)));
  alignas(16) int32_t at[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(at), _mm_cvttps_epi32(p));
  return _mm_setr_ps(table[at[0]], table[at[1]], table[at[2]], 0.0f);
}

template <LookOutput kind, int N>
inline __attribute__((target("avx2,fma"))) void finishLookPixels(float* rgba, const LookCorners<N>& k,
                                                                 const float* entries, float mix, const float* lut) {
  const __m128 vMix = _mm_set1_ps(mix), keep = _mm_set1_ps(1.0f - mix);
  for (int i = 0; i < N; ++i) {
    float* p = rgba + 4 * i;
    const __m128 t0 = _mm_loadu_ps(entries + k.offset[0][i]);
    const __m128 t1 = _mm_loadu_ps(entries + k.offset[1][i]);
    const __m128 t2 = _mm_loadu_ps(entries + k.offset[2][i]);
    const __m128 t3 = _mm_loadu_ps(entries + k.offset[3][i]);
    // w0 * a + (w1 * b + (w2 * c + w3 * d)), each + fused, as tetraBlend.
    const __m128 m = _mm_fmadd_ps(
        _mm_set1_ps(k.weight[0][i]), t0,
        _mm_fmadd_ps(_mm_set1_ps(k.weight[1][i]), t1,
                     _mm_fmadd_ps(_mm_set1_ps(k.weight[2][i]), t2, _mm_mul_ps(_mm_set1_ps(k.weight[3][i]), t3))));
    const __m128 s = _mm_loadu_ps(p);
    __m128 v = _mm_add_ps(_mm_mul_ps(s, keep), _mm_mul_ps(m, vMix));
    if constexpr (kind == LookOutput::Interpolating) v = lookupLin3(lut, v);
    if constexpr (kind == LookOutput::Truncating) v = lookupLog3(lut, v);
    _mm_storeu_ps(p, _mm_blend_ps(v, s, 0x8));  // alpha stays
  }
}

