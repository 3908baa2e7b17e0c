/*
 * Resamples the three colour planes with Lanczos taps in two separable passes, with vectors
 * running across output columns. The WeaveColumnTaps constructor turns per-column tap structures
 * into per-tap arrays and precomputes each column's weight sum. weaveColumns resamples one source
 * row along x: where the indices allow it, it loads one shared window and shuffles lanes, and
 * otherwise it gathers. weaveRows combines the column-resampled tap rows, divides by the product
 * of the column and row weight sums, and replaces pixels whose product is zero. Both run through
 * the WeaveLoops table from cpuKernels(), in 64-, 32- or 16-byte widths, with the same tap order
 * in each.
 */
#include "stages/WeaveKernels.h"

#include <cstring>

#include "stages/CpuKernels.h"

// Transposing to per-tap vectors lets a block of columns fetch one tap's weights or indices with a
// single contiguous copy.
WeaveColumnTaps::WeaveColumnTaps(const std::vector<LanczosTaps>& columns) : count(int(columns.size())) {
  for (int i = 0; i < LANCZOS_TAPS; ++i) {
    weight[i].resize(columns.size());
    index[i].resize(columns.size());
    for (size_t x = 0; x < columns.size(); ++x) {
      weight[i][x] = columns[x].weight[i];
      index[i][x] = columns[x].index[i];
    }
  }
  weightSum.resize(columns.size());
  for (size_t x = 0; x < columns.size(); ++x) {
    float sum = 0.0f;
    // Summed in ascending tap order, the same order in which every path adds its products.
    for (int i = 0; i < LANCZOS_TAPS; ++i) sum = sum + columns[x].weight[i];
    weightSum[x] = sum;
  }
}

namespace {

constexpr int kTaps = LANCZOS_TAPS;

// F is a GCC vector of `Bytes` bytes, I the matching vector of lane indices.
template <int Bytes>
struct WeaveLanes {
  // Bytes of 64, 32 and 16 give 16, 8 and 4 lanes. U lets offsets be compared as unsigned.
  typedef float F __attribute__((vector_size(Bytes)));
  typedef int32_t I __attribute__((vector_size(Bytes)));
  typedef uint32_t U __attribute__((vector_size(Bytes)));
  static constexpr int count = Bytes / 4;
};

template <int Bytes>
inline __attribute__((always_inline)) bool allBelow(const typename WeaveLanes<Bytes>::I& offset, uint32_t limit) {
  using U = typename WeaveLanes<Bytes>::U;
  // As unsigned, a negative offset becomes a huge value, so one compare checks 0 <= offset <
  // limit. True lanes are -1, and any nonzero lane makes the result false.
  const auto outside = (U)offset >= limit;
  int32_t any = 0;
  for (int l = 0; l < WeaveLanes<Bytes>::count; ++l) any |= outside[l];
  return any == 0;
}

// Columns [x, x + lanes) of one source row in all three planes. The source
// indices of one tap never fall as the column advances and a column moves
// the source position by at most one sample, so the lanes of all seven taps
// usually read one window of 2 * lanes consecutive samples: two plain loads
// per plane and a lane shuffle per tap fetch them. Taps whose window would
// leave the readable row, or spread wider, are gathered lane by lane.
template <int Bytes>
inline __attribute__((always_inline)) void columnsBlock(const float* const rows[3], size_t readable,
                                                       const WeaveColumnTaps& cols, float* const out[3], int x) {
  using L = WeaveLanes<Bytes>;
  using F = typename L::F;
  using I = typename L::I;
  constexpr int lanes = L::count;

  I index[kTaps];
#pragma GCC unroll 8
  // Copies the indices of columns x to x + lanes - 1 for each tap; the caller guarantees x + lanes
  // <= count.
  for (int i = 0; i < kTaps; ++i) std::memcpy(&index[i], cols.index[i].data() + x, sizeof index[i]);
  // The window starts at tap 0 of the block's first column, and all 2 * lanes of its floats must
  // lie within readable.
  const int32_t shared = index[0][0];
  bool allShared = size_t(shared) + 2 * lanes <= readable;
#pragma GCC unroll 8
  // Stops at the first tap whose offsets leave the window.
  for (int i = 0; i < kTaps && allShared; ++i) allShared = allBelow<Bytes>(index[i] - shared, 2 * lanes);

  F sum[3] = {F{}, F{}, F{}};
  if (allShared) {
    F lo[3], hi[3];
    for (int c = 0; c < 3; ++c) {
      std::memcpy(&lo[c], rows[c] + shared, sizeof lo[c]);
      std::memcpy(&hi[c], rows[c] + shared + lanes, sizeof hi[c]);
    }
#pragma GCC unroll 8
    for (int i = 0; i < kTaps; ++i) {
      F w;
      std::memcpy(&w, cols.weight[i].data() + x, sizeof w);
      const I offset = index[i] - shared;
#pragma GCC unroll 4
      for (int c = 0; c < 3; ++c) {
        // With two operands the shuffle picks from the concatenation lo:hi of 2 * lanes floats.
        // Example with 8 lanes and shared = 100: index 105 gives offset 5, which is lo[5], and
        // index 111 gives offset 11, which is hi[3].
        const F v = __builtin_shuffle(lo[c], hi[c], offset);
        const F product = w * v;
        sum[c] = sum[c] + product;
      }
    }
  } else {
#pragma GCC unroll 8
    for (int i = 0; i < kTaps; ++i) {
      F w;
      std::memcpy(&w, cols.weight[i].data() + x, sizeof w);
      // Here each tap's window starts at its own first lane, so one wide tap does not push the
      // other taps onto the gather.
      const int32_t base = index[i][0];
      const I offset = index[i] - base;
      const bool window = size_t(base) + 2 * lanes <= readable && allBelow<Bytes>(offset, 2 * lanes);
#pragma GCC unroll 4
      for (int c = 0; c < 3; ++c) {
        F v;
        if (window) {
          F lo, hi;
          std::memcpy(&lo, rows[c] + base, sizeof lo);
          std::memcpy(&hi, rows[c] + base + lanes, sizeof hi);
          v = __builtin_shuffle(lo, hi, offset);
        } else {
          // The lane-by-lane gather serves taps whose window would pass readable or whose indices
          // spread over 2 * lanes or more.
          for (int l = 0; l < lanes; ++l) v[l] = rows[c][index[i][l]];
        }
        const F product = w * v;
        sum[c] = sum[c] + product;
      }
    }
  }
  // Every lane of every plane has been summed, so the whole vector is copied out unaligned.
  for (int c = 0; c < 3; ++c) std::memcpy(out[c] + x, &sum[c], sizeof sum[c]);
}

template <int Bytes>
inline __attribute__((always_inline)) void columnsWith(const float* const rows[3], size_t readable,
                                                      const WeaveColumnTaps& cols, float* const out[3]) {
  constexpr int lanes = WeaveLanes<Bytes>::count;
  int x = 0;
  // Whole blocks come first, then the remaining columns one at a time, adding taps in the same
  // ascending order as the blocks.
  for (; x + lanes <= cols.count; x += lanes) columnsBlock<Bytes>(rows, readable, cols, out, x);
  for (; x < cols.count; ++x)
    for (int c = 0; c < 3; ++c) {
      float sum = 0.0f;
      for (int i = 0; i < kTaps; ++i) {
        const float product = cols.weight[i][size_t(x)] * rows[c][cols.index[i][size_t(x)]];
        sum = sum + product;
      }
      out[c][x] = sum;
    }
}

template <int Bytes>
inline __attribute__((always_inline)) void rowsWith(const float* const* const resampled[kTaps], const LanczosTaps& ty,
                                                   const WeaveColumnTaps& cols, const float* const centreRow[3],
                                                   float* const out[3]) {
  using L = WeaveLanes<Bytes>;
  using F = typename L::F;
  constexpr int lanes = L::count;
  float rowWeightSum = 0.0f;
  // The row weight sum is the same for every column, added in tap order.
  for (int j = 0; j < kTaps; ++j) rowWeightSum = rowWeightSum + ty.weight[j];
  int x = 0;
  for (; x + lanes <= cols.count; x += lanes) {
    F columnSum;
    std::memcpy(&columnSum, cols.weightSum.data() + x, sizeof columnSum);
    // Example: a column sum of 1.02 and a row sum of 0.98 give that lane a divisor of 0.9996.
    const F weightSum = columnSum * rowWeightSum;
#pragma GCC unroll 4
    for (int c = 0; c < 3; ++c) {
      F sum = F{};
#pragma GCC unroll 8
      for (int j = 0; j < kTaps; ++j) {
        F v;
        std::memcpy(&v, resampled[j][c] + x, sizeof v);
        const F product = ty.weight[j] * v;
        sum = sum + product;
      }
      // One division after both passes normalises by both weight sums at once. A zero divisor
      // gives inf or NaN here, which the pass below overwrites.
      const F result = sum / weightSum;
      std::memcpy(out[c] + x, &result, sizeof result);
    }
  }
  for (; x < cols.count; ++x) {
    const float weightSum = cols.weightSum[size_t(x)] * rowWeightSum;
    for (int c = 0; c < 3; ++c) {
      float sum = 0.0f;
      for (int j = 0; j < kTaps; ++j) {
        const float product = ty.weight[j] * resampled[j][c][x];
        sum = sum + product;
      }
      out[c][x] = sum / weightSum;
    }
  }
  // The weights of a finite position never cancel out; should they, the
  // pixel takes the centre sample rather than a division by zero.
  for (x = 0; x < cols.count; ++x) {
    // Recomputes the same product the division used, so exactly the lanes that divided by zero are
    // replaced. The middle tap's index is read from the unresampled centre row.
    if (cols.weightSum[size_t(x)] * rowWeightSum != 0.0f) continue;
    for (int c = 0; c < 3; ++c) out[c][x] = centreRow[c][cols.index[kTaps / 2][size_t(x)]];
  }
}

#if defined(__x86_64__)
__attribute__((target("avx512f"))) void columnsAvx512(const float* const rows[3], size_t readable,
                                                      const WeaveColumnTaps& cols, float* const out[3]) {
  // The templates are always_inline, so each wrapper's target attribute decides which instructions
  // their bodies compile to: 64-byte vectors here, 32 for AVX2 and 16 for the generic table.
  columnsWith<64>(rows, readable, cols, out);
}
__attribute__((target("avx2"))) void columnsAvx2(const float* const rows[3], size_t readable,
                                                 const WeaveColumnTaps& cols, float* const out[3]) {
  columnsWith<32>(rows, readable, cols, out);
}
__attribute__((target("avx512f"))) void rowsAvx512(const float* const* const resampled[kTaps], const LanczosTaps& ty,
                                                   const WeaveColumnTaps& cols, const float* const centreRow[3],
                                                   float* const out[3]) {
  rowsWith<64>(resampled, ty, cols, centreRow, out);
}
__attribute__((target("avx2"))) void rowsAvx2(const float* const* const resampled[kTaps], const LanczosTaps& ty,
                                              const WeaveColumnTaps& cols, const float* const centreRow[3],
                                              float* const out[3]) {
  rowsWith<32>(resampled, ty, cols, centreRow, out);
}
#endif
void columnsGeneric(const float* const rows[3], size_t readable, const WeaveColumnTaps& cols, float* const out[3]) {
  columnsWith<16>(rows, readable, cols, out);
}
void rowsGeneric(const float* const* const resampled[kTaps], const LanczosTaps& ty, const WeaveColumnTaps& cols,
                 const float* const centreRow[3], float* const out[3]) {
  rowsWith<16>(resampled, ty, cols, centreRow, out);
}

}  // namespace

#if defined(__x86_64__)
// These tables exist only on x86-64; the generic table has no target requirement.
const WeaveLoops kWeaveAvx512 = {columnsAvx512, rowsAvx512};
const WeaveLoops kWeaveAvx2 = {columnsAvx2, rowsAvx2};
#endif
const WeaveLoops kWeaveGeneric = {columnsGeneric, rowsGeneric};

void weaveColumns(const float* const rows[3], size_t readable, const WeaveColumnTaps& columns, float* const out[3]) {
  // Calls through whichever weave table cpuKernels() holds.
  cpuKernels().weave->columns(rows, readable, columns, out);
}

void weaveRows(const float* const* const resampled[LANCZOS_TAPS], const LanczosTaps& rowTaps,
               const WeaveColumnTaps& columns, const float* const centreRow[3], float* const out[3]) {
  cpuKernels().weave->rows(resampled, rowTaps, columns, centreRow, out);
}
