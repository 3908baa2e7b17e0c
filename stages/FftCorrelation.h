// Correlation of long real sequences with one real kernel through a
// power-of-two FFT in double precision (overlap-save blocks). Two sequences
// go through one complex transform, one as the real and one as the imaginary
// part: the kernel is real, so the two results do not mix.
#pragma once

#include <vector>

class FftCorrelation {
 public:
  // taps: the K >= 1 kernel weights. fftSize: a power of two of at least
  // K + 1 (see fftSizeFor).
  FftCorrelation(const double* taps, int K, int fftSize);

  int size() const { return n_; }
  // Results per block: size() - K + 1.
  int blockOutputs() const { return blockOutputs_; }

  // On entry re[i] and im[i], i in [0, size()), hold two input blocks u and v;
  // on exit re[m] = sum over t of taps[t] * u[m + t] and im[m] likewise for v,
  // for m in [0, blockOutputs()). Entries beyond hold nothing of use.
  void correlatePair(double* re, double* im) const;

  // The same for `lanes` pairs at once, interleaved: element i of pair s at
  // re[i * lanes + s] and im[i * lanes + s] (each butterfly then runs over
  // `lanes` adjacent values).
  void correlatePairs(double* re, double* im, int lanes) const;

  // A transform size for a K-tap kernel over sequences of `length` results:
  // blocks long enough to spread the transform's cost over several times K
  // results, but no longer than one block for the whole sequence needs.
  static int fftSizeFor(int K, int length);

 private:
  void difStage(double* re, double* im, int size, int m, int lanes) const;
  void ditStage(double* re, double* im, int size, int m, int lanes) const;
  void forward(double* re, double* im, int size, int lanes) const;
  void inverse(double* re, double* im, int size, int lanes) const;

  int n_;
  int blockOutputs_;
  // Twiddles of the stage with half-size m at [m, 2m): exp(-i pi j / m).
  std::vector<double> twRe_, twIm_;
  // Conjugated kernel spectrum over n, in the transform's (bit-reversed) order.
  std::vector<double> kRe_, kIm_;
};
