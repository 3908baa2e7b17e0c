/*
 * Computes, sixteen pixels per step with AVX-512, the cell, the four corner offsets and the four
 * weights of a tetrahedral lookup for an RGBA row, then passes each block to finishLookPixels.
 * deinterleave turns four plain loads into channel registers with two-register permutes. cornersOf
 * chooses corners with 16-bit lane masks and masked adds and fills a LookCorners<16> reused across
 * blocks. printLookRowAvx512 checks the edge, picks the output kind at compile time and returns
 * count - count % 16, leaving the rest to the caller.
 */
#include "stages/TetrahedralAvx512.h"

#if defined(__x86_64__)
#include "stages/PrintLookPixels.h"

namespace {

// clampUnit: v > 0 ? (v < 1 ? v : 1) : 0, NaN to 0.
__attribute__((target("avx512f,fma"))) inline __m512 clampUnit(__m512 v) {
  const __m512 zero = _mm512_setzero_ps(), one = _mm512_set1_ps(1.0f);
  // mask_blend takes its third operand where the mask bit is set; NaN fails both ordered compares
  // and ends as zero.
  const __m512 upper = _mm512_mask_blend_ps(_mm512_cmp_ps_mask(v, one, _CMP_LT_OQ), one, v);
  return _mm512_mask_blend_ps(_mm512_cmp_ps_mask(v, zero, _CMP_GT_OQ), zero, upper);
}

// a < b ? b : a and b < a ? b : a.
__attribute__((target("avx512f,fma"))) inline __m512 tetraMax(__m512 a, __m512 b) {
  // On a tie or a NaN the compare is false and a is kept.
  return _mm512_mask_blend_ps(_mm512_cmp_ps_mask(a, b, _CMP_LT_OQ), a, b);
}
__attribute__((target("avx512f,fma"))) inline __m512 tetraMin(__m512 a, __m512 b) {
  return _mm512_mask_blend_ps(_mm512_cmp_ps_mask(b, a, _CMP_LT_OQ), a, b);
}

// Float offset of the table entry (r, g, b), each index clamped to top.
__attribute__((target("avx512f,fma"))) inline __m512i entryOffset(__m512i r, __m512i g, __m512i b, __m512i n,
                                                              __m512i top) {
  r = _mm512_min_epi32(r, top);
  g = _mm512_min_epi32(g, top);
  b = _mm512_min_epi32(b, top);
  // Example: with n = 17, entry (16, 0, 2) lies (16 * 17 * 17 + 2) * 3 = 13878 floats in.
  const __m512i entry = _mm512_add_epi32(_mm512_mullo_epi32(_mm512_add_epi32(_mm512_mullo_epi32(r, n), g), n), b);
  return _mm512_mullo_epi32(entry, _mm512_set1_epi32(3));
}

// The channels of sixteen RGBA pixels: four loads and two rounds of
// two-register permutes instead of strided gathers.
struct Channels {
  __m512 r, g, b;
};
// Element c of pixels 0-7 from lo:lo2 (two registers of four pixels each)
// and of pixels 8-15 from hi:hi2.
__attribute__((target("avx512f,fma"))) inline __m512 channelOf(__m512 lo, __m512 lo2, __m512 hi, __m512 hi2, int c) {
  // Channel c of pixel k sits at float 4k + c of the pair, and indices from 16 on address the
  // second register. With c = 2, lane 5 picks 22, the blue of pixel 5. Lanes 8-15 repeat 0-7 and
  // are discarded.
  const __m512i pick = _mm512_add_epi32(_mm512_setr_epi32(0, 4, 8, 12, 16, 20, 24, 28, 0, 4, 8, 12, 16, 20, 24, 28),
                                        _mm512_set1_epi32(c));
  const __m512 low = _mm512_permutex2var_ps(lo, pick, lo2);
  const __m512 high = _mm512_permutex2var_ps(hi, pick, hi2);
  // Takes the low 256 bits of low and then the low 256 bits of high, giving channel c of all
  // sixteen pixels in order.
  return _mm512_shuffle_f32x4(low, high, _MM_SHUFFLE(1, 0, 1, 0));
}
__attribute__((target("avx512f,fma"))) inline Channels deinterleave(const float* p) {
  // Reads 64 floats from p; the alpha lanes are never extracted.
  const __m512 q0 = _mm512_loadu_ps(p), q1 = _mm512_loadu_ps(p + 16);
  const __m512 q2 = _mm512_loadu_ps(p + 32), q3 = _mm512_loadu_ps(p + 48);
  return {channelOf(q0, q1, q2, q3, 0), channelOf(q0, q1, q2, q3, 1), channelOf(q0, q1, q2, q3, 2)};
}

__attribute__((target("avx512f,fma"))) inline void cornersOf(const Channels& s, int n, LookCorners<16>& out) {
  const __m512i one = _mm512_set1_epi32(1);
  const __m512i vn = _mm512_set1_epi32(n), top = _mm512_set1_epi32(n - 1);
  const __m512 last = _mm512_set1_ps(float(n - 1));
  const __m512 cR = clampUnit(s.r), cG = clampUnit(s.g), cB = clampUnit(s.b);
  // Products of [0, 1] values and a small edge: the conversions are exact
  // truncations, as the scalar (int) casts.
  const __m512i iR = _mm512_cvttps_epi32(_mm512_mul_ps(cR, last));
  const __m512i iG = _mm512_cvttps_epi32(_mm512_mul_ps(cG, last));
  const __m512i iB = _mm512_cvttps_epi32(_mm512_mul_ps(cB, last));
  const __m512 fR = _mm512_fmsub_ps(cR, last, _mm512_cvtepi32_ps(iR));
  const __m512 fG = _mm512_fmsub_ps(cG, last, _mm512_cvtepi32_ps(iG));
  const __m512 fB = _mm512_fmsub_ps(cB, last, _mm512_cvtepi32_ps(iB));

  // i0, i1 and i2 step the channel with the largest fraction, exactly one per lane because i0
  // needs crg, i1 its negation and i2 the rest; i3, i4 and i5 step the second corner. Example:
  // fractions (0.2, 0.6, 0.4) set only i1, and the second corner steps green and blue, giving
  // (0,1,0) and (0,1,1).
  const __mmask16 crg = _mm512_cmp_ps_mask(fR, fG, _CMP_GT_OQ);
  const __mmask16 cgb = _mm512_cmp_ps_mask(fG, fB, _CMP_GT_OQ);
  const __mmask16 crb = _mm512_cmp_ps_mask(fR, fB, _CMP_GT_OQ);
  const __mmask16 cbr = _mm512_cmp_ps_mask(fB, fR, _CMP_GT_OQ);
  const __mmask16 cbg = _mm512_cmp_ps_mask(fB, fG, _CMP_GT_OQ);
  const __mmask16 i0 = crg & (cgb | crb);
  // ~ promotes the mask to int, so each result is cast back to 16 bits.
  const __mmask16 i1 = __mmask16(~crg & ~cbg);
  const __mmask16 i2 = __mmask16(~(i0 | i1));
  const __mmask16 i3 = __mmask16(crg | ~(cbg | cbr));
  const __mmask16 i4 = __mmask16(~crg | cgb);
  const __mmask16 i5 = __mmask16(~(i3 & i4));

  _mm512_store_si512(out.offset[0], entryOffset(iR, iG, iB, vn, top));
  // mask_add writes the index plus one where the bit is set and keeps it where it is clear.
  // store_si512 is an aligned store, so out's arrays must be 64-byte aligned.
  _mm512_store_si512(out.offset[1], entryOffset(_mm512_mask_add_epi32(iR, i0, iR, one),
                                                _mm512_mask_add_epi32(iG, i1, iG, one),
                                                _mm512_mask_add_epi32(iB, i2, iB, one), vn, top));
  _mm512_store_si512(out.offset[2], entryOffset(_mm512_mask_add_epi32(iR, i3, iR, one),
                                                _mm512_mask_add_epi32(iG, i4, iG, one),
                                                _mm512_mask_add_epi32(iB, i5, iB, one), vn, top));
  // The far corner steps every axis; entryOffset's clamp keeps it inside the table at the top
  // edge.
  _mm512_store_si512(out.offset[3], entryOffset(_mm512_add_epi32(iR, one), _mm512_add_epi32(iG, one),
                                                _mm512_add_epi32(iB, one), vn, top));

  const __m512 fmaxv = tetraMax(tetraMax(fR, fG), fB);
  const __m512 fminv = tetraMin(tetraMin(fR, fG), fB);
  // The middle fraction is the sum less the largest and the smallest, so ties need no separate
  // case.
  const __m512 fmid = _mm512_sub_ps(_mm512_sub_ps(_mm512_add_ps(_mm512_add_ps(fR, fG), fB), fmaxv), fminv);
  // For fractions (0.2, 0.6, 0.4) the weights are 0.4, 0.2, 0.2 and 0.2, which sum to 1.
  _mm512_store_ps(out.weight[0], _mm512_sub_ps(_mm512_set1_ps(1.0f), fmaxv));
  _mm512_store_ps(out.weight[1], _mm512_sub_ps(fmaxv, fmid));
  _mm512_store_ps(out.weight[2], _mm512_sub_ps(fmid, fminv));
  _mm512_store_ps(out.weight[3], fminv);
}

template <LookOutput kind>
__attribute__((target("avx512f,fma"))) int lookRow(float* rgba, int count, const float* entries, int n, float mix,
                                               const float* lut) {
  LookCorners<16> corners;
  int x = 0;
  // Only whole blocks of sixteen are done, so x ends at count - count % 16, or at 0 for shorter
  // rows.
  for (; x + 16 <= count; x += 16) {
    float* p = rgba + 4 * size_t(x);
    cornersOf(deinterleave(p), n, corners);
    finishLookPixels<kind>(p, corners, entries, mix, lut);
  }
  return x;
}

}  // namespace

int printLookRowAvx512(float* rgba, int count, const orva_vec3f* paddedTable, int n, float mix, LookOutput output,
                       const float* outputTable) {
  // At 512 the largest offset, 3 * (512^3 - 1), still fits a signed 32-bit lane. Returning 0
  // leaves the row to the caller.
  if (n < 1 || n > kTetrahedralAvx512MaxEdge) return 0;
  const float* entries = &paddedTable[0].r;
  switch (output) {
    case LookOutput::Interpolating:
      return lookRow<LookOutput::Interpolating>(rgba, count, entries, n, mix, outputTable);
    case LookOutput::Truncating:
      return lookRow<LookOutput::Truncating>(rgba, count, entries, n, mix, outputTable);
    // Any other output value is treated as None.
    default:
      return lookRow<LookOutput::None>(rgba, count, entries, n, mix, outputTable);
  }
}

#else
// Off x86-64 no pixels are done, so the caller covers the row.
int printLookRowAvx512(float*, int, const orva_vec3f*, int, float, LookOutput, const float*) { return 0; }
#endif
