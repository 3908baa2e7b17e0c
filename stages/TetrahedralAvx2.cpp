/*
 * Computes, eight pixels per step with AVX2 and FMA, the cell, corner offsets and weights of a
 * tetrahedral table lookup for a row of RGBA floats, and hands each block to finishLookPixels for
 * the per-pixel rest. deinterleave splits a block into channel registers. cornersOf clamps them,
 * splits them into cell index and fraction, and fills a LookCorners<8> that is reused across
 * blocks. printLookRowAvx2 checks the edge, fixes the output kind as a template argument and
 * returns how many pixels it covered, leaving the rest of the row to the caller.
 */
#include "stages/TetrahedralAvx2.h"

#if defined(__x86_64__)
#include "stages/PrintLookPixels.h"

namespace {

#define AVX2_FN inline __attribute__((target("avx2,fma")))

// clampUnit: v > 0 ? (v < 1 ? v : 1) : 0, NaN to 0.
AVX2_FN __m256 clampUnit(__m256 v) {
  const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
  // blendv takes its second operand where the mask lane is set; ordered comparisons are false for
  // NaN, so NaN becomes 1 here and 0 on the next line.
  const __m256 upper = _mm256_blendv_ps(one, v, _mm256_cmp_ps(v, one, _CMP_LT_OQ));
  return _mm256_blendv_ps(zero, upper, _mm256_cmp_ps(v, zero, _CMP_GT_OQ));
}

// a < b ? b : a and b < a ? b : a.
AVX2_FN __m256 tetraMax(__m256 a, __m256 b) { return _mm256_blendv_ps(a, b, _mm256_cmp_ps(a, b, _CMP_LT_OQ)); }
AVX2_FN __m256 tetraMin(__m256 a, __m256 b) { return _mm256_blendv_ps(a, b, _mm256_cmp_ps(b, a, _CMP_LT_OQ)); }

// i + 1 in the lanes whose mask is all ones.
AVX2_FN __m256i plusWhere(__m256i i, __m256 mask) { return _mm256_sub_epi32(i, _mm256_castps_si256(mask)); }

// Float offset of the table entry (r, g, b), each index clamped to top.
AVX2_FN __m256i entryOffset(__m256i r, __m256i g, __m256i b, __m256i n, __m256i top) {
  r = _mm256_min_epi32(r, top);
  g = _mm256_min_epi32(g, top);
  b = _mm256_min_epi32(b, top);
  // Entries run with b fastest, ((r * n + g) * n + b) * 3 floats in. With n = 33 and an input of
  // 1.0 the far corner's index 33 is clamped to 32, so it stays on the table's last plane.
  const __m256i entry = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_add_epi32(_mm256_mullo_epi32(r, n), g), n), b);
  return _mm256_mullo_epi32(entry, _mm256_set1_epi32(3));
}

struct Channels {
  __m256 r, g, b;
};

// The channels of eight RGBA pixels: two 4 x 4 transposes.
AVX2_FN Channels deinterleave(const float* p) {
  // Reads 32 floats. After each transpose the four registers hold the red, green, blue and alpha
  // of four pixels; alpha is dropped, and set_m128 puts pixels 4-7 in the upper half.
  __m128 a0 = _mm_loadu_ps(p), a1 = _mm_loadu_ps(p + 4), a2 = _mm_loadu_ps(p + 8), a3 = _mm_loadu_ps(p + 12);
  __m128 b0 = _mm_loadu_ps(p + 16), b1 = _mm_loadu_ps(p + 20), b2 = _mm_loadu_ps(p + 24), b3 = _mm_loadu_ps(p + 28);
  _MM_TRANSPOSE4_PS(a0, a1, a2, a3);
  _MM_TRANSPOSE4_PS(b0, b1, b2, b3);
  return {_mm256_set_m128(b0, a0), _mm256_set_m128(b1, a1), _mm256_set_m128(b2, a2)};
}

AVX2_FN void cornersOf(const Channels& s, int n, LookCorners<8>& out) {
  const __m256i vn = _mm256_set1_epi32(n), top = _mm256_set1_epi32(n - 1);
  const __m256i one = _mm256_set1_epi32(1);
  const __m256 last = _mm256_set1_ps(float(n - 1));
  const __m256 cR = clampUnit(s.r), cG = clampUnit(s.g), cB = clampUnit(s.b);
  // Truncating a non-negative product floors it, so iR is the cell index in [0, n - 1] and fR,
  // from fmsub with a single rounding, is the fraction left over.
  const __m256i iR = _mm256_cvttps_epi32(_mm256_mul_ps(cR, last));
  const __m256i iG = _mm256_cvttps_epi32(_mm256_mul_ps(cG, last));
  const __m256i iB = _mm256_cvttps_epi32(_mm256_mul_ps(cB, last));
  const __m256 fR = _mm256_fmsub_ps(cR, last, _mm256_cvtepi32_ps(iR));
  const __m256 fG = _mm256_fmsub_ps(cG, last, _mm256_cvtepi32_ps(iG));
  const __m256 fB = _mm256_fmsub_ps(cB, last, _mm256_cvtepi32_ps(iB));

  // i0, i1 and i2 step the channel with the largest fraction: i0 needs fR > fG, i1 needs its
  // negation and i2 takes what neither covers, so exactly one is set per lane. i3, i4 and i5 step
  // the second corner, with blue stepped unless red and green both are.
  const __m256 crg = _mm256_cmp_ps(fR, fG, _CMP_GT_OQ);
  const __m256 cgb = _mm256_cmp_ps(fG, fB, _CMP_GT_OQ);
  const __m256 crb = _mm256_cmp_ps(fR, fB, _CMP_GT_OQ);
  const __m256 cbr = _mm256_cmp_ps(fB, fR, _CMP_GT_OQ);
  const __m256 cbg = _mm256_cmp_ps(fB, fG, _CMP_GT_OQ);
  const __m256 all = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
  const __m256 i0 = _mm256_and_ps(crg, _mm256_or_ps(cgb, crb));
  const __m256 i1 = _mm256_andnot_ps(_mm256_or_ps(crg, cbg), all);
  const __m256 i2 = _mm256_andnot_ps(_mm256_or_ps(i0, i1), all);
  const __m256 i3 = _mm256_or_ps(crg, _mm256_andnot_ps(_mm256_or_ps(cbg, cbr), all));
  const __m256 i4 = _mm256_or_ps(_mm256_andnot_ps(crg, all), cgb);
  const __m256 i5 = _mm256_andnot_ps(_mm256_and_ps(i3, i4), all);

  // Example: fractions (0.7, 0.2, 0.5) give corners (0,0,0), (1,0,0), (1,0,1) and (1,1,1) from the
  // cell, and weights 0.3, 0.2, 0.3 and 0.2, which sum to 1. The stores are aligned, so out's
  // arrays must be 32-byte aligned.
  _mm256_store_si256(reinterpret_cast<__m256i*>(out.offset[0]), entryOffset(iR, iG, iB, vn, top));
  _mm256_store_si256(reinterpret_cast<__m256i*>(out.offset[1]),
                     entryOffset(plusWhere(iR, i0), plusWhere(iG, i1), plusWhere(iB, i2), vn, top));
  _mm256_store_si256(reinterpret_cast<__m256i*>(out.offset[2]),
                     entryOffset(plusWhere(iR, i3), plusWhere(iG, i4), plusWhere(iB, i5), vn, top));
  _mm256_store_si256(reinterpret_cast<__m256i*>(out.offset[3]),
                     entryOffset(_mm256_add_epi32(iR, one), _mm256_add_epi32(iG, one), _mm256_add_epi32(iB, one),
                                 vn, top));

  const __m256 fmaxv = tetraMax(tetraMax(fR, fG), fB);
  const __m256 fminv = tetraMin(tetraMin(fR, fG), fB);
  // The middle fraction is the sum less the largest and the smallest, so ties need no separate
  // case.
  const __m256 fmid = _mm256_sub_ps(_mm256_sub_ps(_mm256_add_ps(_mm256_add_ps(fR, fG), fB), fmaxv), fminv);
  _mm256_store_ps(out.weight[0], _mm256_sub_ps(_mm256_set1_ps(1.0f), fmaxv));
  _mm256_store_ps(out.weight[1], _mm256_sub_ps(fmaxv, fmid));
  _mm256_store_ps(out.weight[2], _mm256_sub_ps(fmid, fminv));
  _mm256_store_ps(out.weight[3], fminv);
}

template <LookOutput kind>
__attribute__((target("avx2,fma"))) int lookRow(float* rgba, int count, const float* entries, int n, float mix,
                                                const float* lut) {
  LookCorners<8> corners;
  int x = 0;
  // Only whole blocks of eight are done, so x ends at count - count % 8, or at 0 when count is
  // below 8.
  for (; x + 8 <= count; x += 8) {
    float* p = rgba + 4 * size_t(x);
    cornersOf(deinterleave(p), n, corners);
    finishLookPixels<kind>(p, corners, entries, mix, lut);
  }
  return x;
}

}  // namespace

int printLookRowAvx2(float* rgba, int count, const orva_vec3f* paddedTable, int n, float mix, LookOutput output,
                     const float* outputTable) {
  // At the limit of 512 the largest offset, 3 * (512^3 - 1), still fits a signed 32-bit lane. An
  // edge below 1 has no cell. Returning 0 leaves the whole row to the caller.
  if (n < 1 || n > kTetrahedralAvx512MaxEdge) return 0;
  // Offsets count three floats per entry, so the table is read as one flat float array from the
  // first entry's red.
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
// Off x86-64 no pixels are done here, and the caller covers the whole row.
int printLookRowAvx2(float*, int, const orva_vec3f*, int, float, LookOutput, const float*) { return 0; }
#endif
