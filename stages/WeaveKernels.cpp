#include "WeaveKernels.h"

#include <cstring>

#include "ProcessPixelInterpolateGeometry.h"
#include "SimdTarget.h"

WeaveColumnTaps::WeaveColumnTaps(const std::vector<LanczosTaps>& columns) : count(int(columns.size())) {
  for (int i = 0; i < LANCZOS_TAPS; ++i) {
    weight[i].resize(columns.size());
    index[i].resize(columns.size());
    for (size_t x = 0; x < columns.size(); ++x) {
      weight[i][x] = columns[x].weight[i];
      index[i][x] = columns[x].index[i];
    }
  }
}

namespace {

constexpr int kTaps = LANCZOS_TAPS;

// F is a GCC vector of `Bytes` bytes, I the matching vector of lane indices.
template <int Bytes>
struct WeaveLanes {
  typedef float F __attribute__((vector_size(Bytes)));
  typedef int32_t I __attribute__((vector_size(Bytes)));
  typedef uint32_t U __attribute__((vector_size(Bytes)));
  static constexpr int count = Bytes / 4;
};

// Columns [x, x + lanes) of all three planes. The source indices of one tap
// never fall as the column advances and a column moves the source position
// by at most one sample, so the lanes of a tap read a window of fewer than
// 2 * lanes consecutive samples: two plain loads and a lane shuffle fetch
// them. A window that would leave the plane, or wider than that, is
// gathered lane by lane.
template <int Bytes>
inline __attribute__((always_inline)) void weaveBlock(const float* const planes[3], uint32_t stride,
                                                     size_t planeElements, const WeaveColumnTaps& cols,
                                                     const LanczosTaps& ty, float* const out[3], int x) {
  using L = WeaveLanes<Bytes>;
  using F = typename L::F;
  using I = typename L::I;
  using U = typename L::U;
  constexpr int lanes = L::count;

  // Usually the seven taps of the block all fall into one window starting at
  // tap 0's first sample; then each tap row needs two loads per plane.
  I first;
  std::memcpy(&first, cols.index[0].data() + x, sizeof first);
  const int32_t shared = first[0];
  int32_t base[kTaps];
  I offset[kTaps];
  bool contiguous[kTaps];
  bool allShared = true;
#pragma GCC unroll 8
  for (int i = 0; i < kTaps; ++i) {
    I idx;
    std::memcpy(&idx, cols.index[i].data() + x, sizeof idx);
    const I fromShared = idx - shared;
    const I outsideShared = (U)fromShared >= uint32_t(2 * lanes);
    base[i] = idx[0];
    offset[i] = idx - base[i];
    const I outside = (U)offset[i] >= uint32_t(2 * lanes);
    int32_t anyShared = 0, any = 0;
    for (int l = 0; l < lanes; ++l) {
      anyShared |= outsideShared[l];
      any |= outside[l];
    }
    contiguous[i] = any == 0;
    if (anyShared != 0) allShared = false;
  }
  if (allShared) {
    for (int i = 0; i < kTaps; ++i) {
      offset[i] = cols.index[i][size_t(x)] - shared + offset[i];
      base[i] = shared;
    }
  }

  F sum[3] = {F{}, F{}, F{}};
  F weightSum = F{};
  for (int j = 0; j < kTaps; ++j) {
    const size_t rowStart = size_t(ty.index[j]) * stride;
    const float wy = ty.weight[j];
    if (allShared && rowStart + size_t(shared) + 2 * lanes <= planeElements) {
      F lo[3], hi[3];
      for (int c = 0; c < 3; ++c) {
        std::memcpy(&lo[c], planes[c] + rowStart + shared, sizeof lo[c]);
        std::memcpy(&hi[c], planes[c] + rowStart + shared + lanes, sizeof hi[c]);
      }
#pragma GCC unroll 8
      for (int i = 0; i < kTaps; ++i) {
        F wx;
        std::memcpy(&wx, cols.weight[i].data() + x, sizeof wx);
        const F w = wx * wy;
        weightSum = weightSum + w;
#pragma GCC unroll 4
        for (int c = 0; c < 3; ++c) {
          const F v = __builtin_shuffle(lo[c], hi[c], offset[i]);
          const F product = w * v;
          sum[c] = sum[c] + product;
        }
      }
      continue;
    }
#pragma GCC unroll 8
    for (int i = 0; i < kTaps; ++i) {
      F wx;
      std::memcpy(&wx, cols.weight[i].data() + x, sizeof wx);
      const F w = wx * wy;
      weightSum = weightSum + w;
      const bool window = contiguous[i] && rowStart + size_t(base[i]) + 2 * lanes <= planeElements;
#pragma GCC unroll 4
      for (int c = 0; c < 3; ++c) {
        const float* row = planes[c] + rowStart;
        F v;
        if (window) {
          F lo, hi;
          std::memcpy(&lo, row + base[i], sizeof lo);
          std::memcpy(&hi, row + base[i] + lanes, sizeof hi);
          v = __builtin_shuffle(lo, hi, offset[i]);
        } else {
          for (int l = 0; l < lanes; ++l) v[l] = row[cols.index[i][size_t(x + l)]];
        }
        const F product = w * v;
        sum[c] = sum[c] + product;
      }
    }
  }
  // A zero weight sum (never for finite positions) takes the centre sample.
  for (int c = 0; c < 3; ++c) {
    const F result = sum[c] / weightSum;
    std::memcpy(out[c] + x, &result, sizeof result);
  }
  for (int l = 0; l < lanes; ++l) {
    if (weightSum[l] != 0.0f) continue;
    const size_t centre = size_t(ty.index[LANCZOS_TAPS / 2]) * stride + size_t(cols.index[LANCZOS_TAPS / 2][size_t(x + l)]);
    for (int c = 0; c < 3; ++c) out[c][x + l] = planes[c][centre];
  }
}

template <int Bytes>
inline __attribute__((always_inline)) void weaveRowWith(const float* const planes[3], uint32_t stride,
                                                       size_t planeElements, const WeaveColumnTaps& cols,
                                                       const LanczosTaps& ty, float* const out[3]) {
  constexpr int lanes = WeaveLanes<Bytes>::count;
  int x = 0;
  for (; x + lanes <= cols.count; x += lanes) weaveBlock<Bytes>(planes, stride, planeElements, cols, ty, out, x);
  for (; x < cols.count; ++x) {
    LanczosTaps tx;
    for (int i = 0; i < kTaps; ++i) {
      tx.weight[i] = cols.weight[i][size_t(x)];
      tx.index[i] = cols.index[i][size_t(x)];
    }
    for (int c = 0; c < 3; ++c) out[c][x] = lanczosSample(planes[c], stride, tx, ty);
  }
}

#if defined(__x86_64__)
__attribute__((target("avx512f"))) void weaveRowAvx512(const float* const planes[3], uint32_t stride,
                                                       size_t planeElements, const WeaveColumnTaps& cols,
                                                       const LanczosTaps& ty, float* const out[3]) {
  weaveRowWith<64>(planes, stride, planeElements, cols, ty, out);
}
__attribute__((target("avx2"))) void weaveRowAvx2(const float* const planes[3], uint32_t stride,
                                                  size_t planeElements, const WeaveColumnTaps& cols,
                                                  const LanczosTaps& ty, float* const out[3]) {
  weaveRowWith<32>(planes, stride, planeElements, cols, ty, out);
}
#endif
void weaveRowGeneric(const float* const planes[3], uint32_t stride, size_t planeElements, const WeaveColumnTaps& cols,
                     const LanczosTaps& ty, float* const out[3]) {
  weaveRowWith<16>(planes, stride, planeElements, cols, ty, out);
}

}  // namespace

void weaveRow(const float* const planes[3], uint32_t stride, size_t planeElements, const WeaveColumnTaps& columns,
              const LanczosTaps& rowTaps, float* const out[3]) {
  switch (activeSimdTarget()) {
#if defined(__x86_64__)
    case SimdTarget::Avx512:
      return weaveRowAvx512(planes, stride, planeElements, columns, rowTaps, out);
    case SimdTarget::Avx2:
      return weaveRowAvx2(planes, stride, planeElements, columns, rowTaps, out);
#endif
    default:
      return weaveRowGeneric(planes, stride, planeElements, columns, rowTaps, out);
  }
}
