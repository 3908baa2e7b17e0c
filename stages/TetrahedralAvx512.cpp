#include "TetrahedralAvx512.h"

#if defined(__x86_64__)
// GCC 12's AVX-512 intrinsics fill their unused pass-through operand from a
// self-initialised variable, which its flow analysis reports as maybe
// uninitialised at every inlined use.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>

namespace {

__attribute__((target("avx512f"))) inline __m512 gather(const float* base, __m512i index) {
  return _mm512_i32gather_ps(index, base, 4);
}

// clampUnit: v > 0 ? (v < 1 ? v : 1) : 0, NaN to 0.
__attribute__((target("avx512f"))) inline __m512 clampUnit(__m512 v) {
  const __m512 zero = _mm512_setzero_ps(), one = _mm512_set1_ps(1.0f);
  const __m512 upper = _mm512_mask_blend_ps(_mm512_cmp_ps_mask(v, one, _CMP_LT_OQ), one, v);
  return _mm512_mask_blend_ps(_mm512_cmp_ps_mask(v, zero, _CMP_GT_OQ), zero, upper);
}

// a < b ? b : a and b < a ? b : a.
__attribute__((target("avx512f"))) inline __m512 tetraMax(__m512 a, __m512 b) {
  return _mm512_mask_blend_ps(_mm512_cmp_ps_mask(a, b, _CMP_LT_OQ), a, b);
}
__attribute__((target("avx512f"))) inline __m512 tetraMin(__m512 a, __m512 b) {
  return _mm512_mask_blend_ps(_mm512_cmp_ps_mask(b, a, _CMP_LT_OQ), a, b);
}

// Float offset of the table entry (r, g, b), each index clamped to top.
__attribute__((target("avx512f"))) inline __m512i entryOffset(__m512i r, __m512i g, __m512i b, __m512i n,
                                                              __m512i top) {
  r = _mm512_min_epi32(r, top);
  g = _mm512_min_epi32(g, top);
  b = _mm512_min_epi32(b, top);
  const __m512i entry = _mm512_add_epi32(_mm512_mullo_epi32(_mm512_add_epi32(_mm512_mullo_epi32(r, n), g), n), b);
  return _mm512_mullo_epi32(entry, _mm512_set1_epi32(3));
}

// w0 * a + (w1 * b + (w2 * c + w3 * d)), each + fused.
__attribute__((target("avx512f"))) inline __m512 blend4(__m512 w0, __m512 w1, __m512 w2, __m512 w3, __m512 a,
                                                        __m512 b, __m512 c, __m512 d) {
  return _mm512_fmadd_ps(w0, a, _mm512_fmadd_ps(w1, b, _mm512_fmadd_ps(w2, c, _mm512_mul_ps(w3, d))));
}

}  // namespace

__attribute__((target("avx512f"))) int tetrahedralRowAvx512(const float* rgba, int count, const orva_vec3f* table,
                                                            int n, float* r, float* g, float* b) {
  if (n < 1 || n > kTetrahedralAvx512MaxEdge) return 0;
  const float* entries = &table[0].r;
  const __m512i stride = _mm512_mullo_epi32(
      _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15), _mm512_set1_epi32(4));
  const __m512i one = _mm512_set1_epi32(1), two = _mm512_set1_epi32(2);
  const __m512i vn = _mm512_set1_epi32(n), top = _mm512_set1_epi32(n - 1);
  const __m512 last = _mm512_set1_ps(float(n - 1));
  int x = 0;
  for (; x + 16 <= count; x += 16) {
    const float* p = rgba + 4 * size_t(x);
    const __m512 cR = clampUnit(gather(p, stride));
    const __m512 cG = clampUnit(gather(p + 1, stride));
    const __m512 cB = clampUnit(gather(p + 2, stride));
    // Products of [0, 1] values and a small edge: the conversions are exact
    // truncations, as the scalar (int) casts.
    const __m512i iR = _mm512_cvttps_epi32(_mm512_mul_ps(cR, last));
    const __m512i iG = _mm512_cvttps_epi32(_mm512_mul_ps(cG, last));
    const __m512i iB = _mm512_cvttps_epi32(_mm512_mul_ps(cB, last));
    const __m512 fR = _mm512_fmsub_ps(cR, last, _mm512_cvtepi32_ps(iR));
    const __m512 fG = _mm512_fmsub_ps(cG, last, _mm512_cvtepi32_ps(iG));
    const __m512 fB = _mm512_fmsub_ps(cB, last, _mm512_cvtepi32_ps(iB));

    const __mmask16 crg = _mm512_cmp_ps_mask(fR, fG, _CMP_GT_OQ);
    const __mmask16 cgb = _mm512_cmp_ps_mask(fG, fB, _CMP_GT_OQ);
    const __mmask16 crb = _mm512_cmp_ps_mask(fR, fB, _CMP_GT_OQ);
    const __mmask16 cbr = _mm512_cmp_ps_mask(fB, fR, _CMP_GT_OQ);
    const __mmask16 cbg = _mm512_cmp_ps_mask(fB, fG, _CMP_GT_OQ);
    const __mmask16 i0 = crg & (cgb | crb);
    const __mmask16 i1 = __mmask16(~crg & ~cbg);
    const __mmask16 i2 = __mmask16(~(i0 | i1));
    const __mmask16 i3 = __mmask16(crg | ~(cbg | cbr));
    const __mmask16 i4 = __mmask16(~crg | cgb);
    const __mmask16 i5 = __mmask16(~(i3 & i4));

    const __m512i e0 = entryOffset(iR, iG, iB, vn, top);
    const __m512i e1 = entryOffset(_mm512_mask_add_epi32(iR, i0, iR, one), _mm512_mask_add_epi32(iG, i1, iG, one),
                                   _mm512_mask_add_epi32(iB, i2, iB, one), vn, top);
    const __m512i e2 = entryOffset(_mm512_mask_add_epi32(iR, i3, iR, one), _mm512_mask_add_epi32(iG, i4, iG, one),
                                   _mm512_mask_add_epi32(iB, i5, iB, one), vn, top);
    const __m512i e3 = entryOffset(_mm512_add_epi32(iR, one), _mm512_add_epi32(iG, one), _mm512_add_epi32(iB, one),
                                   vn, top);

    const __m512 fmaxv = tetraMax(tetraMax(fR, fG), fB);
    const __m512 fminv = tetraMin(tetraMin(fR, fG), fB);
    const __m512 fmid = _mm512_sub_ps(_mm512_sub_ps(_mm512_add_ps(_mm512_add_ps(fR, fG), fB), fmaxv), fminv);
    const __m512 w0 = _mm512_sub_ps(_mm512_set1_ps(1.0f), fmaxv);
    const __m512 w1 = _mm512_sub_ps(fmaxv, fmid);
    const __m512 w2 = _mm512_sub_ps(fmid, fminv);
    const __m512 w3 = fminv;

    _mm512_storeu_ps(r + x, blend4(w0, w1, w2, w3, gather(entries, e0), gather(entries, e1), gather(entries, e2),
                                   gather(entries, e3)));
    const __m512i eg0 = _mm512_add_epi32(e0, one), eg1 = _mm512_add_epi32(e1, one);
    const __m512i eg2 = _mm512_add_epi32(e2, one), eg3 = _mm512_add_epi32(e3, one);
    _mm512_storeu_ps(g + x, blend4(w0, w1, w2, w3, gather(entries, eg0), gather(entries, eg1), gather(entries, eg2),
                                   gather(entries, eg3)));
    const __m512i eb0 = _mm512_add_epi32(e0, two), eb1 = _mm512_add_epi32(e1, two);
    const __m512i eb2 = _mm512_add_epi32(e2, two), eb3 = _mm512_add_epi32(e3, two);
    _mm512_storeu_ps(b + x, blend4(w0, w1, w2, w3, gather(entries, eb0), gather(entries, eb1), gather(entries, eb2),
                                   gather(entries, eb3)));
  }
  return x;
}

#else
int tetrahedralRowAvx512(const float*, int, const orva_vec3f*, int, float*, float*, float*) { return 0; }
#endif
