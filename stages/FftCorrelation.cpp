#include "stages/FftCorrelation.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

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
  // The finest stage's twiddles from cos/sin directly; coarser stages take
  // every second one of the next finer stage.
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
  forward(kRe_.data(), kIm_.data());
  const double scale = 1.0 / double(n_);
  for (int k = 0; k < n_; ++k) {
    kRe_[size_t(k)] *= scale;
    kIm_[size_t(k)] *= -scale;
  }
}

// Decimation in frequency: natural order in, bit-reversed order out.
void FftCorrelation::forward(double* re, double* im) const {
  for (int m = n_ / 2; m >= 2; m /= 2) {
    const double* __restrict wr = twRe_.data() + m;
    const double* __restrict wi = twIm_.data() + m;
    for (int g = 0; g < n_; g += 2 * m) {
      double* __restrict ar = re + g;
      double* __restrict ai = im + g;
      double* __restrict br = re + g + m;
      double* __restrict bi = im + g + m;
      for (int j = 0; j < m; ++j) {
        const double xr = ar[j], xi = ai[j], yr = br[j], yi = bi[j];
        ar[j] = xr + yr;
        ai[j] = xi + yi;
        const double dr = xr - yr, di = xi - yi;
        br[j] = dr * wr[j] - di * wi[j];
        bi[j] = dr * wi[j] + di * wr[j];
      }
    }
  }
  for (int g = 0; g + 1 < n_; g += 2) {
    const double xr = re[g], xi = im[g], yr = re[g + 1], yi = im[g + 1];
    re[g] = xr + yr;
    im[g] = xi + yi;
    re[g + 1] = xr - yr;
    im[g + 1] = xi - yi;
  }
}

// Decimation in time with conjugate twiddles: bit-reversed order in, natural
// order out, n times the inverse transform.
void FftCorrelation::inverse(double* re, double* im) const {
  for (int g = 0; g + 1 < n_; g += 2) {
    const double xr = re[g], xi = im[g], yr = re[g + 1], yi = im[g + 1];
    re[g] = xr + yr;
    im[g] = xi + yi;
    re[g + 1] = xr - yr;
    im[g + 1] = xi - yi;
  }
  for (int m = 2; m < n_; m *= 2) {
    const double* __restrict wr = twRe_.data() + m;
    const double* __restrict wi = twIm_.data() + m;
    for (int g = 0; g < n_; g += 2 * m) {
      double* __restrict ar = re + g;
      double* __restrict ai = im + g;
      double* __restrict br = re + g + m;
      double* __restrict bi = im + g + m;
      for (int j = 0; j < m; ++j) {
        const double yr = br[j] * wr[j] + bi[j] * wi[j];
        const double yi = bi[j] * wr[j] - br[j] * wi[j];
        const double xr = ar[j], xi = ai[j];
        ar[j] = xr + yr;
        ai[j] = xi + yi;
        br[j] = xr - yr;
        bi[j] = xi - yi;
      }
    }
  }
}

void FftCorrelation::correlatePair(double* re, double* im) const {
  forward(re, im);
  const double* __restrict kr = kRe_.data();
  const double* __restrict ki = kIm_.data();
  for (int k = 0; k < n_; ++k) {
    const double xr = re[k], xi = im[k];
    re[k] = xr * kr[k] - xi * ki[k];
    im[k] = xr * ki[k] + xi * kr[k];
  }
  inverse(re, im);
}
