#include "stages/FftCorrelation.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Blocks of at most this many values per part are transformed stage by stage
// while they sit in the nearest caches; larger ones run their first stage and
// then transform their halves one after the other. Same operations, same
// bits, in either order.
constexpr size_t kCachedValues = size_t(1) << 14;

int nextPowerOfTwo(long long v) {
  int n = 1;
  while (n < v && n < (1 << 30)) n <<= 1;
  return n;
}

}  // namespace

int FftCorrelation::fftSizeFor(int K, int length) {
  // Four times the kernel keeps three quarters of every block as results;
  // measured, larger blocks gain little and leave the caches.
  const int wanted = nextPowerOfTwo(std::max<long long>(4LL * K, 64));
  const int enough = nextPowerOfTwo(std::max<long long>(static_cast<long long>(length) + K, 2LL * K));
  return std::max(std::min(wanted, enough), nextPowerOfTwo(K + 1LL));
}

FftCorrelation::FftCorrelation(const double* taps, int K, int fftSize)
    : n_(fftSize), blockOutputs_(fftSize - K + 1), twRe_(size_t(fftSize)), twIm_(size_t(fftSize)),
      kRe_(size_t(fftSize), 0.0), kIm_(size_t(fftSize), 0.0) {
  // The largest stage's twiddles from cos/sin directly; each smaller stage
  // takes every second one of the next larger stage.
  const int half = n_ / 2;
  for (int j = 0; j < half; ++j) {
    const double angle = std::numbers::pi * double(j) / double(half);
    twRe_[size_t(half + j)] = std::cos(angle);
    twIm_[size_t(half + j)] = -std::sin(angle);
  }
  for (int m = half / 2; m >= 1; m /= 2)
    for (int j = 0; j < m; ++j) {
      twRe_[size_t(m + j)] = twRe_[size_t(2 * m + 2 * j)];
      twIm_[size_t(m + j)] = twIm_[size_t(2 * m + 2 * j)];
    }
  // Correlation is a product with the conjugate spectrum; the inverse's 1/n
  // is folded in here.
  std::copy_n(taps, std::min(K, n_), kRe_.begin());
  forward(kRe_.data(), kIm_.data(), n_, 1);
  const double scale = 1.0 / double(n_);
  for (int k = 0; k < n_; ++k) {
    kRe_[size_t(k)] *= scale;
    kIm_[size_t(k)] *= -scale;
  }
}

// One stage of decimation in frequency over a block of `size` values: the
// butterflies of half-size m, twiddles after the difference.
void FftCorrelation::difStage(double* re, double* im, int size, int m, int lanes) const {
  const double* __restrict wr = twRe_.data() + m;
  const double* __restrict wi = twIm_.data() + m;
  const size_t S = size_t(lanes);
  for (int g = 0; g < size; g += 2 * m) {
    double* __restrict ar = re + size_t(g) * S;
    double* __restrict ai = im + size_t(g) * S;
    double* __restrict br = re + size_t(g + m) * S;
    double* __restrict bi = im + size_t(g + m) * S;
    if (lanes == 1) {
      // Along j: contiguous in both halves and in the twiddles.
      for (int j = 0; j < m; ++j) {
        const double xr = ar[j], xi = ai[j], yr = br[j], yi = bi[j];
        ar[j] = xr + yr;
        ai[j] = xi + yi;
        const double dr = xr - yr, di = xi - yi;
        br[j] = dr * wr[j] - di * wi[j];
        bi[j] = dr * wi[j] + di * wr[j];
      }
      continue;
    }
    for (int j = 0; j < m; ++j) {
      const double twr = wr[j], twi = wi[j];
      const size_t o = size_t(j) * S;
      for (size_t s = 0; s < S; ++s) {
        const double xr = ar[o + s], xi = ai[o + s], yr = br[o + s], yi = bi[o + s];
        ar[o + s] = xr + yr;
        ai[o + s] = xi + yi;
        const double dr = xr - yr, di = xi - yi;
        br[o + s] = dr * twr - di * twi;
        bi[o + s] = dr * twi + di * twr;
      }
    }
  }
}

// One stage of decimation in time with conjugate twiddles, before the sum.
void FftCorrelation::ditStage(double* re, double* im, int size, int m, int lanes) const {
  const double* __restrict wr = twRe_.data() + m;
  const double* __restrict wi = twIm_.data() + m;
  const size_t S = size_t(lanes);
  for (int g = 0; g < size; g += 2 * m) {
    double* __restrict ar = re + size_t(g) * S;
    double* __restrict ai = im + size_t(g) * S;
    double* __restrict br = re + size_t(g + m) * S;
    double* __restrict bi = im + size_t(g + m) * S;
    if (lanes == 1) {
      for (int j = 0; j < m; ++j) {
        const double yr = br[j] * wr[j] + bi[j] * wi[j];
        const double yi = bi[j] * wr[j] - br[j] * wi[j];
        const double xr = ar[j], xi = ai[j];
        ar[j] = xr + yr;
        ai[j] = xi + yi;
        br[j] = xr - yr;
        bi[j] = xi - yi;
      }
      continue;
    }
    for (int j = 0; j < m; ++j) {
      const double twr = wr[j], twi = wi[j];
      const size_t o = size_t(j) * S;
      for (size_t s = 0; s < S; ++s) {
        const double yr = br[o + s] * twr + bi[o + s] * twi;
        const double yi = bi[o + s] * twr - br[o + s] * twi;
        const double xr = ar[o + s], xi = ai[o + s];
        ar[o + s] = xr + yr;
        ai[o + s] = xi + yi;
        br[o + s] = xr - yr;
        bi[o + s] = xi - yi;
      }
    }
  }
}

// Decimation in frequency over `size` values: natural order in, bit-reversed
// order out.
void FftCorrelation::forward(double* re, double* im, int size, int lanes) const {
  if (size > 2 && size_t(size) * size_t(lanes) > kCachedValues) {
    const int half = size / 2;
    const size_t offset = size_t(half) * size_t(lanes);
    difStage(re, im, size, half, lanes);
    forward(re, im, half, lanes);
    forward(re + offset, im + offset, half, lanes);
    return;
  }
  for (int m = size / 2; m >= 1; m /= 2) difStage(re, im, size, m, lanes);
}

// Decimation in time with conjugate twiddles: bit-reversed order in, natural
// order out, `size` times the inverse transform.
void FftCorrelation::inverse(double* re, double* im, int size, int lanes) const {
  if (size > 2 && size_t(size) * size_t(lanes) > kCachedValues) {
    const int half = size / 2;
    const size_t offset = size_t(half) * size_t(lanes);
    inverse(re, im, half, lanes);
    inverse(re + offset, im + offset, half, lanes);
    ditStage(re, im, size, half, lanes);
    return;
  }
  for (int m = 1; m < size; m *= 2) ditStage(re, im, size, m, lanes);
}

void FftCorrelation::correlatePair(double* re, double* im) const { correlatePairs(re, im, 1); }

void FftCorrelation::correlatePairs(double* re, double* im, int lanes) const {
  forward(re, im, n_, lanes);
  const size_t S = size_t(lanes);
  for (int k = 0; k < n_; ++k) {
    const double kr = kRe_[size_t(k)], ki = kIm_[size_t(k)];
    double* __restrict r = re + size_t(k) * S;
    double* __restrict i = im + size_t(k) * S;
    for (size_t s = 0; s < S; ++s) {
      const double xr = r[s], xi = i[s];
      r[s] = xr * kr - xi * ki;
      i[s] = xr * ki + xi * kr;
    }
  }
  inverse(re, im, n_, lanes);
}
