#include "stages/SeparableFilterKernels.h"

#include <cstring>

#include "stages/CpuKernels.h"

namespace {

// V is a GCC vector of `Bytes` bytes; each target below instantiates the
// loops with its own register width. Arithmetic on V is lane-wise IEEE
// single precision, and -ffp-contract=off keeps multiply and add apart.
template <int Bytes>
struct Lanes {
  typedef float V __attribute__((vector_size(Bytes)));
  static constexpr int count = Bytes / int(sizeof(float));
  // Unaligned load; a reference rather than a returned value, so no vector
  // crosses a function boundary of the generic ABI.
  static inline __attribute__((always_inline)) void load(V& v, const float* p) { std::memcpy(&v, p, sizeof v); }
  static inline __attribute__((always_inline)) void store(float* p, const V& v) { std::memcpy(p, &v, sizeof v); }
};

// Rows outputs at once share every source row they read; K vectors of
// columns per output keep the sums in registers across all taps.
template <int Bytes, int Rows, int K>
inline __attribute__((always_inline)) void verticalGroup(const float* const* src, const float* w, int length,
                                                        float* const* out, int x0, int n) {
  using L = Lanes<Bytes>;
  using V = typename L::V;
  constexpr int block = K * L::count;
  const int sourceCount = Rows + length - 1;
  int x = x0;
  for (; x + block <= n; x += block) {
    V acc[Rows][K];
    #pragma GCC unroll 16
    for (int j = 0; j < Rows; ++j)
      #pragma GCC unroll 16
      for (int k = 0; k < K; ++k) acc[j][k] = V{};
    for (int s = 0; s < sourceCount; ++s) {
      V v[K];
      #pragma GCC unroll 16
      for (int k = 0; k < K; ++k) L::load(v[k], src[s] + x + k * L::count);
      #pragma GCC unroll 16
      for (int j = 0; j < Rows; ++j) {
        const int t = s - j;  // ascending in s for every output row
        if (t < 0 || t >= length) continue;
        const float wt = w[t];
        #pragma GCC unroll 16
        for (int k = 0; k < K; ++k) {
          const V product = wt * v[k];
          acc[j][k] = acc[j][k] + product;
        }
      }
    }
    #pragma GCC unroll 16
    for (int j = 0; j < Rows; ++j)
      #pragma GCC unroll 16
      for (int k = 0; k < K; ++k) L::store(out[j] + x + k * L::count, acc[j][k]);
  }
  for (; x < n; ++x) {
    #pragma GCC unroll 16
    for (int j = 0; j < Rows; ++j) {
      float sum = 0.0f;
      for (int t = 0; t < length; ++t) {
        const float product = w[t] * src[j + t][x];
        sum = sum + product;
      }
      out[j][x] = sum;
    }
  }
}

// Columns are taken a strip at a time, every row group of the strip before
// the next strip, so the source rows a strip reads stay in the nearest
// caches while all row groups use them.
template <int Bytes, int Rows, int K>
inline __attribute__((always_inline)) void verticalAll(const float* const* src, int rowCount, const float* w,
                                                      int length, float* const* out, int n) {
  constexpr int kStrip = 16 * K * Lanes<Bytes>::count;
  for (int x0 = 0; x0 < n; x0 += kStrip) {
    const int x1 = n - x0 > kStrip ? x0 + kStrip : n;
    int j = 0;
    for (; j + Rows <= rowCount; j += Rows) verticalGroup<Bytes, Rows, K>(src + j, w, length, out + j, x0, x1);
    for (; j < rowCount; ++j) verticalGroup<Bytes, 1, 2 * K>(src + j, w, length, out + j, x0, x1);
  }
}

template <int Bytes, int K>
inline __attribute__((always_inline)) void horizontalAll(const float* src, const float* w, int length, float* out,
                                                        int n) {
  using L = Lanes<Bytes>;
  using V = typename L::V;
  constexpr int block = K * L::count;
  int i = 0;
  for (; i + block <= n; i += block) {
    V acc[K];
    #pragma GCC unroll 16
    for (int k = 0; k < K; ++k) acc[k] = V{};
    for (int t = 0; t < length; ++t) {
      const float wt = w[t];
      #pragma GCC unroll 16
      for (int k = 0; k < K; ++k) {
        V v;
        L::load(v, src + i + t + k * L::count);
        const V product = wt * v;
        acc[k] = acc[k] + product;
      }
    }
    #pragma GCC unroll 16
    for (int k = 0; k < K; ++k) L::store(out + i + k * L::count, acc[k]);
  }
  for (; i + L::count <= n; i += L::count) {
    V acc = V{};
    for (int t = 0; t < length; ++t) {
      V v;
      L::load(v, src + i + t);
      const V product = w[t] * v;
      acc = acc + product;
    }
    L::store(out + i, acc);
  }
  for (; i < n; ++i) {
    float sum = 0.0f;
    for (int t = 0; t < length; ++t) {
      const float product = w[t] * src[i + t];
      sum = sum + product;
    }
    out[i] = sum;
  }
}

#if defined(__x86_64__)
__attribute__((target("avx512f"))) void verticalAvx512(const float* const* src, int rows, const float* w, int length,
                                                       float* const* out, int n) {
  verticalAll<64, 4, 4>(src, rows, w, length, out, n);
}
__attribute__((target("avx512f"))) void horizontalAvx512(const float* src, const float* w, int length, float* out,
                                                         int n) {
  horizontalAll<64, 4>(src, w, length, out, n);
}
__attribute__((target("avx2"))) void verticalAvx2(const float* const* src, int rows, const float* w, int length,
                                                  float* const* out, int n) {
  verticalAll<32, 4, 2>(src, rows, w, length, out, n);
}
__attribute__((target("avx2"))) void horizontalAvx2(const float* src, const float* w, int length, float* out, int n) {
  horizontalAll<32, 4>(src, w, length, out, n);
}
#endif
void verticalGeneric(const float* const* src, int rows, const float* w, int length, float* const* out, int n) {
  verticalAll<16, 4, 2>(src, rows, w, length, out, n);
}
void horizontalGeneric(const float* src, const float* w, int length, float* out, int n) {
  horizontalAll<16, 4>(src, w, length, out, n);
}

}  // namespace

#if defined(__x86_64__)
const SeparableFilterLoops kSeparableFilterAvx512 = {verticalAvx512, horizontalAvx512};
const SeparableFilterLoops kSeparableFilterAvx2 = {verticalAvx2, horizontalAvx2};
#endif
const SeparableFilterLoops kSeparableFilterGeneric = {verticalGeneric, horizontalGeneric};

void verticalTaps(const float* const* sourceRows, int rowCount, const float* weights, int length,
                  float* const* outRows, int n) {
  if (rowCount <= 0 || n <= 0) return;
  if (length < 0) length = 0;
  cpuKernels().filter->vertical(sourceRows, rowCount, weights, length, outRows, n);
}

void horizontalTaps(const float* source, const float* weights, int length, float* out, int n) {
  if (n <= 0) return;
  if (length < 0) length = 0;
  cpuKernels().filter->horizontal(source, weights, length, out, n);
}
