/*
 * Row routines for the grain generator's CPU path, reached through cpuKernels().grain, a GrainRows
 * table of amplitude, noise-scaling and channel-mixing functions; this file defines three such
 * tables: AVX-512 and AVX2 (x86-64 only) and generic. The vectorised routines take 16, 8 or 4
 * floats per step and hand the leftover tail to the scalar code. Lanes whose grid cell needs a
 * scan fall back to NearestPointGrid::index one at a time. grainAmplitudeRow uses the table only
 * when the curve has a usable grid and line table, and otherwise stays scalar.
 */
#include "stages/GrainAmplitudeKernels.h"

#include <cstdint>
#include <cstring>

#include "stages/CpuKernels.h"

#if defined(__x86_64__)
#include "kernel/SimdIntrinsics.h"
#endif

namespace {

// An empty curve gives the floor kMinGrainAmplitude; otherwise the grid, or a plain search when
// there is no grid, picks the domain point, and that point's segment line gives the amplitude.
float amplitudeAt(float v, const GrainCurveRow& curve) {
  if (curve.points <= 0) return kMinGrainAmplitude;
  const int idx = curve.grid ? curve.grid->index(v) : findNearestNeighbourIndex(curve.domain, curve.points, v);
  return grainAmplitude(curve.slopes[idx], curve.intercepts[idx], v);
}

// `count` is an end index, not a length: the vector routines pass the first column they did not
// cover as `from`, so this loop finishes their tail with the per-pixel steps.
void amplitudeScalar(float* out, const float* src, int from, int count, const GrainCurveRow& curve) {
  for (int x = from; x < count; ++x) out[x] = amplitudeAt(src[x], curve);
}

template <int Bytes>
struct MixLanes {
  typedef float F __attribute__((vector_size(Bytes)));
};

template <int Bytes>
inline __attribute__((always_inline)) void correlateRow(float* r, float* g, float* b, int count, float m0, float m1,
                                                        float m2) {
  using F = typename MixLanes<Bytes>::F;
  constexpr int lanes = Bytes / 4;
  int x = 0;
  for (; x + lanes <= count; x += lanes) {
    F g0, g1, g2;
    std::memcpy(&g0, r + x, sizeof g0);
    std::memcpy(&g1, g + x, sizeof g1);
    std::memcpy(&g2, b + x, sizeof g2);
    // m0 couples r and g, m1 couples g and b, m2 couples r and b; all three outputs come from the
    // loaded originals, so writing back in place cannot feed an already mixed value into another
    // channel's sum.
    const F o0 = g0 + m0 * g1 + m2 * g2;
    const F o1 = g1 + m0 * g0 + m1 * g2;
    const F o2 = g2 + m1 * g1 + m2 * g0;
    std::memcpy(r + x, &o0, sizeof o0);
    std::memcpy(g + x, &o1, sizeof o1);
    std::memcpy(b + x, &o2, sizeof o2);
  }
  for (; x < count; ++x) {
    const GrainTriple o = correlateGrainTriple(r[x], g[x], b[x], m0, m1, m2);
    r[x] = o.r;
    g[x] = o.g;
    b[x] = o.b;
  }
}

template <int Bytes>
struct NoiseLanes {
  typedef float F __attribute__((vector_size(Bytes)));
  typedef uint32_t U __attribute__((vector_size(Bytes)));
  typedef int32_t I __attribute__((vector_size(Bytes)));
};

// out[x] *= randomFromHash(hash(hashColumn(x) ^ rowPart)), Bytes / 4
// columns at a time: the same integer mixing and float steps per lane.
template <int Bytes>
inline __attribute__((always_inline)) void scaleByNoiseRow(float* out, int x0, int x1, uint32_t rowPart) {
  using F = typename NoiseLanes<Bytes>::F;
  using U = typename NoiseLanes<Bytes>::U;
  using I = typename NoiseLanes<Bytes>::I;
  constexpr int lanes = Bytes / 4;
  I column;
  for (int l = 0; l < lanes; ++l) column[l] = l;
  int x = x0;
  for (; x + lanes <= x1; x += lanes) {
    // The column plus 0.5 as a float, exact for columns below 2^23; its bit pattern, not its
    // value, seeds the hash.
    const F position = __builtin_convertvector(column + x, F) + 0.5f;
    U h;
    std::memcpy(&h, &position, sizeof h);
    // The row part is folded in first, then the shift-and-add and xor rounds spread the bits
    // across the word; unsigned lanes wrap on overflow.
    h = h ^ rowPart;
    h += h << 10;
    h ^= h >> 6;
    h += h << 3;
    h ^= h >> 11;
    h += h << 15;
    // The low 23 bits of h under the exponent of 1.0f form a float in [1, 2), so u is in [0, 1), r
    // in [-1, 1) and noise = 2.5 r^3 in [-2.5, 2.5). Example: all-zero mantissa bits give u = 0, r
    // = -1, noise = -2.5; only the top mantissa bit gives u = 0.5, r = 0, noise = 0.
    const U bits = (h & 0x007FFFFFu) | 0x3F800000u;
    F u;
    std::memcpy(&u, &bits, sizeof u);
    u = u - 1.0f;
    const F r = u * 2.0f - 1.0f;
    const F noise = r * r * r * 2.5f;
    F amplitude;
    std::memcpy(&amplitude, out + x, sizeof amplitude);
    const F result = noise * amplitude;
    std::memcpy(out + x, &result, sizeof result);
  }
  for (; x < x1; ++x) out[x] = randomFromHash(hash(hashColumn(uint32_t(x)) ^ rowPart)) * out[x];
}

#if defined(__x86_64__)
// NearestPointGrid::index for 16 values at once; lanes outside the domain or
// NaN take the scalar routine's answers (0, n - 1, 0), lanes in cells that
// need the scan take the scalar routine.
__attribute__((target("avx512f"))) __m512i gridIndex16(__m512 v, const NearestPointGrid& grid,
                                                       const NearestPointGrid::Tables& t, float firstPoint,
                                                       float lastPoint) {
  // Ordered compares are false for NaN, so a NaN lane is neither above nor inside and ends at
  // index 0.
  const __mmask16 above = _mm512_cmp_ps_mask(v, _mm512_set1_ps(lastPoint), _CMP_GT_OQ);
  const __mmask16 inside = _mm512_cmp_ps_mask(v, _mm512_set1_ps(firstPoint), _CMP_GE_OQ) & ~above;
  // cell(v): (v - first) * scale, 0 unless above 0, at most cells - 1.
  const __m512 p = _mm512_mul_ps(_mm512_sub_ps(v, _mm512_set1_ps(t.first)), _mm512_set1_ps(t.scale));
  const __mmask16 positive = _mm512_cmp_ps_mask(p, _mm512_setzero_ps(), _CMP_GT_OQ) & inside;
  const __mmask16 top = _mm512_cmp_ps_mask(p, _mm512_set1_ps(float(t.cells - 1)), _CMP_GE_OQ) & positive;
  // The zeroing conversion skips every lane that is outside, not above 0, or at the top, so a
  // negative, NaN or huge p is never converted; the next line pins the top lanes to cells - 1.
  __m512i k = _mm512_maskz_cvttps_epi32(positive & ~top, p);
  k = _mm512_mask_mov_epi32(k, top, _mm512_set1_epi32(t.cells - 1));
  const __m512i zero = _mm512_setzero_si512();
  // Each cell's (base, step) pair as one eight-byte element.
  const __m512i rulesLow = _mm512_castpd_si512(_mm512_mask_i32gather_pd(
      _mm512_setzero_pd(), __mmask8(inside), _mm512_castsi512_si256(k), t.rules, 8));
  // Lanes outside the domain skip the load and read zeros instead of a cell.
  const __m512i rulesHigh = _mm512_castpd_si512(_mm512_mask_i32gather_pd(
      _mm512_setzero_pd(), __mmask8(inside >> 8), _mm512_extracti64x4_epi64(k, 1), t.rules, 8));
  const __m512i even = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
  // Even 32-bit halves of the gathered pairs are the cells' bases and odd halves their step
  // thresholds read as floats, in lane order 0-15 across both gathers.
  const __m512i base = _mm512_permutex2var_epi32(rulesLow, even, rulesHigh);
  const __m512 step = _mm512_castsi512_ps(
      _mm512_permutex2var_epi32(rulesLow, _mm512_add_epi32(even, _mm512_set1_epi32(1)), rulesHigh));
  // A lane moves to the next point once v reaches its cell's step: for example base 3 with step
  // 0.42 gives 3 for v = 0.4 and 4 for v = 0.5.
  const __mmask16 past = _mm512_mask_cmp_ps_mask(inside, v, step, _CMP_GE_OQ);
  __m512i idx = _mm512_mask_add_epi32(base, past, base, _mm512_set1_epi32(1));
  idx = _mm512_mask_mov_epi32(idx, above, _mm512_set1_epi32(t.n - 1));
  idx = _mm512_mask_mov_epi32(idx, ~(inside | above), zero);
  // Only inside lanes whose base equals kScanCell are recomputed by the scalar lookup, through
  // aligned spill arrays; every other lane keeps its vector answer.
  if (const __mmask16 scan = _mm512_mask_cmpeq_epi32_mask(inside, base, _mm512_set1_epi32(NearestPointGrid::kScanCell))) {
    alignas(64) float values[16];
    alignas(64) int32_t indices[16];
    _mm512_store_ps(values, v);
    _mm512_store_si512(indices, idx);
    for (int l = 0; l < 16; ++l)
      if (scan & (1u << l)) indices[l] = grid.index(values[l]);
    idx = _mm512_load_si512(indices);
  }
  return idx;
}

__attribute__((target("avx512f"))) void amplitudeAvx512(float* out, const float* src, int count,
                                                        const GrainCurveRow& curve) {
  const NearestPointGrid::Tables t = curve.grid->tables();
  const float firstPoint = curve.domain[0], lastPoint = curve.domain[t.n - 1];
  const __m512 floor = _mm512_set1_ps(kMinGrainAmplitude);
  const __m512i even = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
  const __m512i odd = _mm512_add_epi32(even, _mm512_set1_epi32(1));
  int x = 0;
  for (; x + 16 <= count; x += 16) {
    const __m512 v = _mm512_loadu_ps(src + x);
    const __m512i idx = gridIndex16(v, *curve.grid, t, firstPoint, lastPoint);
    // (slope, intercept) pairs as eight-byte elements.
    const __m512 linesLow = _mm512_castpd_ps(
        _mm512_mask_i32gather_pd(_mm512_setzero_pd(), 0xFF, _mm512_castsi512_si256(idx), curve.lines, 8));
    const __m512 linesHigh = _mm512_castpd_ps(
        _mm512_mask_i32gather_pd(_mm512_setzero_pd(), 0xFF, _mm512_extracti64x4_epi64(idx, 1), curve.lines, 8));
    // Each line is one eight-byte (slope, intercept) pair, so a single gather per lane fetches
    // both and the even/odd permutes split them; all mask bits are set because every index is
    // valid by now.
    const __m512 slope = _mm512_permutex2var_ps(linesLow, even, linesHigh);
    const __m512 intercept = _mm512_permutex2var_ps(linesLow, odd, linesHigh);
    // Separate multiply and add, two roundings with no fused step.
    const __m512 line = _mm512_add_ps(_mm512_mul_ps(slope, v), intercept);
    // Keeping the line only where floor < line clamps it from below, and a NaN line fails the
    // ordered compare and also becomes the floor.
    const __mmask16 keep = _mm512_cmp_ps_mask(floor, line, _CMP_LT_OQ);
    _mm512_storeu_ps(out + x, _mm512_mask_mov_ps(floor, keep, line));
  }
  amplitudeScalar(out, src, x, count, curve);
}

#define AVX2_FN inline __attribute__((target("avx2")))

// Eight (first, second) pairs of 32-bit values, gathered as four eight-byte
// elements per register, split into the eight firsts and the eight seconds.
struct PairsAvx2 {
  __m256i first, second;
};
// The low four indices fill `low` and the high four fill `high`; the in-lane permute moves each
// register's firsts to its lower 128 bits and its seconds to the upper, and the two 128-bit
// permutes join them in index order.
AVX2_FN PairsAvx2 gatherPairs(const void* table, __m256i index) {
  const auto* base = static_cast<const long long*>(table);
  const __m256i low = _mm256_i32gather_epi64(base, _mm256_castsi256_si128(index), 8);
  const __m256i high = _mm256_i32gather_epi64(base, _mm256_extracti128_si256(index, 1), 8);
  const __m256i split = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
  const __m256i lowSplit = _mm256_permutevar8x32_epi32(low, split);
  const __m256i highSplit = _mm256_permutevar8x32_epi32(high, split);
  return {_mm256_permute2x128_si256(lowSplit, highSplit, 0x20), _mm256_permute2x128_si256(lowSplit, highSplit, 0x31)};
}

// NearestPointGrid::index for eight values, as gridIndex16.
AVX2_FN __m256i gridIndex8(__m256 v, const NearestPointGrid& grid, const NearestPointGrid::Tables& t, float firstPoint,
                          float lastPoint) {
  const __m256 above = _mm256_cmp_ps(v, _mm256_set1_ps(lastPoint), _CMP_GT_OQ);
  const __m256 inside = _mm256_andnot_ps(above, _mm256_cmp_ps(v, _mm256_set1_ps(firstPoint), _CMP_GE_OQ));
  const __m256 p = _mm256_mul_ps(_mm256_sub_ps(v, _mm256_set1_ps(t.first)), _mm256_set1_ps(t.scale));
  const __m256 positive = _mm256_and_ps(_mm256_cmp_ps(p, _mm256_setzero_ps(), _CMP_GT_OQ), inside);
  const __m256 top = _mm256_and_ps(_mm256_cmp_ps(p, _mm256_set1_ps(float(t.cells - 1)), _CMP_GE_OQ), positive);
  // Lanes outside the domain read cell 0, a valid address whose answer is replaced below.
  __m256i k = _mm256_and_si256(_mm256_cvttps_epi32(p), _mm256_castps_si256(_mm256_andnot_ps(top, positive)));
  k = _mm256_blendv_epi8(k, _mm256_set1_epi32(t.cells - 1), _mm256_castps_si256(top));
  const PairsAvx2 rule = gatherPairs(t.rules, k);
  const __m256 past = _mm256_and_ps(inside, _mm256_cmp_ps(v, _mm256_castsi256_ps(rule.second), _CMP_GE_OQ));
  // A true compare is all ones, which is -1 as an integer, so subtracting it adds 1 to the base
  // where v reached the step.
  __m256i idx = _mm256_sub_epi32(rule.first, _mm256_castps_si256(past));
  idx = _mm256_blendv_epi8(idx, _mm256_set1_epi32(t.n - 1), _mm256_castps_si256(above));
  idx = _mm256_and_si256(idx, _mm256_castps_si256(_mm256_or_ps(inside, above)));
  const __m256i scan = _mm256_and_si256(_mm256_cmpeq_epi32(rule.first, _mm256_set1_epi32(NearestPointGrid::kScanCell)),
                                        _mm256_castps_si256(inside));
  // Only when some inside lane hit kScanCell are the values spilled and those lanes recomputed by
  // the scalar grid lookup.
  if (!_mm256_testz_si256(scan, scan)) {
    alignas(32) float values[8];
    alignas(32) int32_t indices[8], scans[8];
    _mm256_store_ps(values, v);
    _mm256_store_si256(reinterpret_cast<__m256i*>(indices), idx);
    _mm256_store_si256(reinterpret_cast<__m256i*>(scans), scan);
    for (int l = 0; l < 8; ++l)
      if (scans[l]) indices[l] = grid.index(values[l]);
    idx = _mm256_load_si256(reinterpret_cast<const __m256i*>(indices));
  }
  return idx;
}

__attribute__((target("avx2"))) void amplitudeAvx2(float* out, const float* src, int count, const GrainCurveRow& curve) {
  const NearestPointGrid::Tables t = curve.grid->tables();
  const float firstPoint = curve.domain[0], lastPoint = curve.domain[t.n - 1];
  const __m256 floor = _mm256_set1_ps(kMinGrainAmplitude);
  int x = 0;
  for (; x + 8 <= count; x += 8) {
    const __m256 v = _mm256_loadu_ps(src + x);
    const PairsAvx2 line = gatherPairs(curve.lines, gridIndex8(v, *curve.grid, t, firstPoint, lastPoint));
    const __m256 value = _mm256_add_ps(_mm256_mul_ps(_mm256_castsi256_ps(line.first), v),
                                       _mm256_castsi256_ps(line.second));
    // Same floor rule as the AVX-512 routine: the blend keeps value only where floor < value, so a
    // NaN value also gives the floor.
    _mm256_storeu_ps(out + x, _mm256_blendv_ps(floor, value, _mm256_cmp_ps(floor, value, _CMP_LT_OQ)));
  }
  amplitudeScalar(out, src, x, count, curve);
}

__attribute__((target("avx512f"))) void correlateAvx512(float* r, float* g, float* b, int count, float m0, float m1,
                                                        float m2) {
  // The always_inline template is expanded inside this target-specific function, so its 64-byte
  // vectors use AVX-512 instructions; the AVX2 wrappers do the same with 32 bytes, and the generic
  // ones use 16 bytes.
  correlateRow<64>(r, g, b, count, m0, m1, m2);
}
__attribute__((target("avx2"))) void correlateAvx2(float* r, float* g, float* b, int count, float m0, float m1,
                                                   float m2) {
  correlateRow<32>(r, g, b, count, m0, m1, m2);
}
__attribute__((target("avx512f"))) void scaleByNoiseAvx512(float* out, int x0, int x1, uint32_t rowPart) {
  scaleByNoiseRow<64>(out, x0, x1, rowPart);
}
__attribute__((target("avx2"))) void scaleByNoiseAvx2(float* out, int x0, int x1, uint32_t rowPart) {
  scaleByNoiseRow<32>(out, x0, x1, rowPart);
}
#endif
void gridAmplitudeGeneric(float* out, const float* src, int count, const GrainCurveRow& curve) {
  amplitudeScalar(out, src, 0, count, curve);
}
void scaleByNoiseGeneric(float* out, int x0, int x1, uint32_t rowPart) { scaleByNoiseRow<16>(out, x0, x1, rowPart); }
void correlateGeneric(float* r, float* g, float* b, int count, float m0, float m1, float m2) {
  correlateRow<16>(r, g, b, count, m0, m1, m2);
}

}  // namespace

#if defined(__x86_64__)
const GrainRows kGrainAvx512 = {amplitudeAvx512, scaleByNoiseAvx512, correlateAvx512};
const GrainRows kGrainAvx2 = {amplitudeAvx2, scaleByNoiseAvx2, correlateAvx2};
#endif
const GrainRows kGrainGeneric = {gridAmplitudeGeneric, scaleByNoiseGeneric, correlateGeneric};

void grainAmplitudeRow(float* out, const float* src, int count, const GrainCurveRow& curve) {
  // The vector amplitude routines dereference grid and lines and read domain[t.n - 1], so they run
  // only when the curve has points, a grid, a line table and at least one cell; anything else,
  // including a null grid, stays with the scalar search.
  const bool gridInUse = curve.points > 0 && curve.grid && curve.lines && curve.grid->tables().cells > 0;
  if (gridInUse) return cpuKernels().grain->gridAmplitude(out, src, count, curve);
  amplitudeScalar(out, src, 0, count, curve);
}

// Noise scaling and channel mixing have no curve preconditions and always go through the table.
void scaleRowByNoise(float* out, int x0, int x1, uint32_t rowPart) {
  cpuKernels().grain->scaleByNoise(out, x0, x1, rowPart);
}

void correlateGrainRow(float* r, float* g, float* b, int count, float m0, float m1, float m2) {
  cpuKernels().grain->correlate(r, g, b, count, m0, m1, m2);
}
