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
  forwardLine(kRe_.data(), kIm_.data());
  const double scale = 1.0 / double(n_);
  for (int k = 0; k < n_; ++k) {
    kRe_[size_t(k)] *= scale;
    kIm_[size_t(k)] *= -scale;
  }
}

// Decimation in frequency: natural order in, bit-reversed order out.
// One lane: the butterflies of a stage run along j, contiguous in both
// halves and in the twiddles.
void FftCorrelation::forwardLine(double* re, double* im) const {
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

void FftCorrelation::inverseLine(double* re, double* im) const {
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

// Several lanes: the butterflies run across the lanes.
void FftCorrelation::forward(double* re, double* im, int lanes) const {
  if (lanes == 1) return forwardLine(re, im);
  const size_t S = size_t(lanes);
  for (int m = n_ / 2; m >= 1; m /= 2) {
    for (int g = 0; g < n_; g += 2 * m) {
      for (int j = 0; j < m; ++j) {
        const double wr = twRe_[size_t(m + j)], wi = twIm_[size_t(m + j)];
        double* __restrict ar = re + size_t(g + j) * S;
        double* __restrict ai = im + size_t(g + j) * S;
        double* __restrict br = re + size_t(g + j + m) * S;
        double* __restrict bi = im + size_t(g + j + m) * S;
        for (size_t s = 0; s < S; ++s) {
          const double xr = ar[s], xi = ai[s], yr = br[s], yi = bi[s];
          ar[s] = xr + yr;
          ai[s] = xi + yi;
          const double dr = xr - yr, di = xi - yi;
          br[s] = dr * wr - di * wi;
          bi[s] = dr * wi + di * wr;
        }
      }
    }
  }
}

// Decimation in time with conjugate twiddles: bit-reversed order in, natural
// order out, n times the inverse transform.
void FftCorrelation::inverse(double* re, double* im, int lanes) const {
  if (lanes == 1) return inverseLine(re, im);
  const size_t S = size_t(lanes);
  for (int m = 1; m < n_; m *= 2) {
    for (int g = 0; g < n_; g += 2 * m) {
      for (int j = 0; j < m; ++j) {
        const double wr = twRe_[size_t(m + j)], wi = twIm_[size_t(m + j)];
        double* __restrict ar = re + size_t(g + j) * S;
        double* __restrict ai = im + size_t(g + j) * S;
        double* __restrict br = re + size_t(g + j + m) * S;
        double* __restrict bi = im + size_t(g + j + m) * S;
        for (size_t s = 0; s < S; ++s) {
          const double yr = br[s] * wr + bi[s] * wi;
          const double yi = bi[s] * wr - br[s] * wi;
          const double xr = ar[s], xi = ai[s];
          ar[s] = xr + yr;
          ai[s] = xi + yi;
          br[s] = xr - yr;
          bi[s] = xi - yi;
        }
      }
    }
  }
}

void FftCorrelation::correlatePair(double* re, double* im) const { correlatePairs(re, im, 1); }

void FftCorrelation::correlatePairs(double* re, double* im, int lanes) const {
  forward(re, im, lanes);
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
  inverse(re, im, lanes);
}
