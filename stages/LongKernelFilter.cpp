#include "stages/LongKernelFilter.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "kernel/FlushSubnormals.h"
#include "stages/FftCorrelation.h"

namespace {

// Lines that leave at most this many taps inside the image are summed
// directly; the FFT's fixed cost per block is larger.
constexpr int kDirectMiddleTaps = 96;

// Columns of one row-major vertical strip (kept in a double accumulator).
constexpr int kStripColumns = 1024;

// The taps a plane's passes use, in double, with running sums from both ends.
struct UsedTaps {
  std::vector<double> w;
  std::vector<double> before;  // before[k] = w[0] + ... + w[k - 1]
  std::vector<double> after;   // after[k] = w[k] + ... + w[K - 1]
  int offset = 0;              // tap t applies to the pixel at t + offset

  int count() const { return int(w.size()); }
};

UsedTaps usedTaps(const FilterPlane& plane) {
  const int L = std::max(plane.kernelLength, 0);
  const int lead = std::clamp(plane.leadingSkipped, 0, L);
  const int trail = std::clamp(plane.trailingSkipped, 0, L - lead);
  UsedTaps taps;
  taps.offset = lead - filterRadius(L);
  const int K = L - lead - trail;
  taps.w.assign(plane.weights + lead, plane.weights + lead + K);
  taps.before.assign(size_t(K) + 1, 0.0);
  taps.after.assign(size_t(K) + 1, 0.0);
  for (int k = 0; k < K; ++k) taps.before[size_t(k) + 1] = taps.before[size_t(k)] + taps.w[size_t(k)];
  for (int k = K - 1; k >= 0; --k) taps.after[size_t(k)] = taps.after[size_t(k) + 1] + taps.w[size_t(k)];
  return taps;
}

// The clamp-to-edge filter of lines of n samples, output x reading sample
// clamp(x + offset + t) for tap t. Taps below sample 0 all read sample 0 and
// taps beyond sample n - 1 all read that one: each side is one product with a
// running sum. The taps in between form a plain correlation with the line
// taken as zero outside [0, n).
class LineFilter {
 public:
  LineFilter(const UsedTaps& taps, int n) : taps_(taps), n_(n) {
    const int64_t K = taps.count();
    innerBegin_ = int(std::clamp<int64_t>(-(int64_t(n) - 1) - taps.offset, 0, K));
    innerEnd_ = int(std::clamp<int64_t>(int64_t(n) - taps.offset, innerBegin_, K));
    const int inner = innerEnd_ - innerBegin_;
    if (inner > kDirectMiddleTaps)
      fft_ = std::make_unique<FftCorrelation>(taps.w.data() + innerBegin_, inner,
                                              FftCorrelation::fftSizeFor(inner, n));
  }

  // Taps [0, below) read sample 0; taps [beyond, K) read sample n - 1.
  int below(int64_t x) const { return int(std::clamp<int64_t>(-x - taps_.offset, 0, taps_.count())); }
  int beyond(int64_t x) const {
    return int(std::clamp<int64_t>(int64_t(n_) - x - taps_.offset, below(x), taps_.count()));
  }
  double weightBelow(int64_t x) const { return taps_.before[size_t(below(x))]; }
  double weightBeyond(int64_t x) const { return taps_.after[size_t(beyond(x))]; }

  const FftCorrelation* fft() const { return fft_.get(); }
  // Sample index read by inner tap 0 of FFT block k's first input.
  int64_t blockInputStart(int64_t k) const { return k * fft_->blockOutputs() + taps_.offset + innerBegin_; }

  const UsedTaps& taps() const { return taps_; }
  int length() const { return n_; }

 private:
  const UsedTaps& taps_;
  int n_;
  int innerBegin_ = 0, innerEnd_ = 0;
  std::unique_ptr<FftCorrelation> fft_;
};

// Samples [first, first + size) of a line into dst, zero outside [lo, hi).
// Whether every sample was finite: one that is not would spread over the
// whole transform, so such blocks are summed directly instead.
bool loadBlock(double* dst, int size, int64_t first, const float* line, long stride, int64_t lo, int64_t hi) {
  const int64_t begin = std::clamp<int64_t>(lo - first, 0, size);
  const int64_t end = std::clamp<int64_t>(hi - first, begin, size);
  std::fill(dst, dst + begin, 0.0);
  const float* src = line + (first + begin) * stride;
  double check = 0.0;  // v - v is 0 for finite v and NaN otherwise
  if (stride == 1) {
    for (int64_t i = begin; i < end; ++i) {
      const double v = double(src[i - begin]);
      dst[i] = v;
      check += v - v;
    }
  } else {
    for (int64_t i = begin; i < end; ++i) {
      const double v = double(src[(i - begin) * stride]);
      dst[i] = v;
      check += v - v;
    }
  }
  std::fill(dst + end, dst + size, 0.0);
  return check == 0.0;
}

// Output x of a line summed tap by tap (in double, the sides from the
// running sums).
double directOutput(const LineFilter& f, const float* line, long stride, int64_t x) {
  const UsedTaps& taps = f.taps();
  double sum = 0.0;
  if (f.below(x) > 0) sum += f.weightBelow(x) * double(line[0]);
  if (f.beyond(x) < taps.count()) sum += f.weightBeyond(x) * double(line[int64_t(f.length() - 1) * stride]);
  const int end = f.beyond(x);
  for (int t = f.below(x); t < end; ++t) sum += taps.w[size_t(t)] * double(line[(x + taps.offset + t) * stride]);
  return sum;
}

// Outputs [x0, x1) of one line whose samples [lo, hi) may be read (they cover
// every sample those outputs reach). out[(x - x0) * outStride].
void filterLine(const LineFilter& f, const float* line, long stride, int64_t lo, int64_t hi, int x0, int x1,
                float* out, long outStride, std::vector<double>& re, std::vector<double>& im) {
  if (f.fft() == nullptr) {
    for (int x = x0; x < x1; ++x) out[int64_t(x - x0) * outStride] = float(directOutput(f, line, stride, x));
    return;
  }
  const UsedTaps& taps = f.taps();
  const int n = f.length();
  auto edges = [&](int64_t x) {
    double sum = 0.0;
    if (f.below(x) > 0) sum += f.weightBelow(x) * double(line[0]);
    if (f.beyond(x) < taps.count()) sum += f.weightBeyond(x) * double(line[int64_t(n - 1) * stride]);
    return sum;
  };
  // Blocks on a grid from output 0, in fixed pairs (2p, 2p + 1), so an
  // output's bits do not depend on which range asked for it.
  const FftCorrelation& fft = *f.fft();
  const int N = fft.size(), B = fft.blockOutputs();
  re.resize(size_t(N));
  im.resize(size_t(N));
  for (int64_t p = (x0 / B) / 2; p <= ((x1 - 1) / B) / 2; ++p) {
    const bool finite = loadBlock(re.data(), N, f.blockInputStart(2 * p), line, stride, lo, hi) &
                        loadBlock(im.data(), N, f.blockInputStart(2 * p + 1), line, stride, lo, hi);
    if (finite) fft.correlatePair(re.data(), im.data());
    for (int half = 0; half < 2; ++half) {
      const double* result = half == 0 ? re.data() : im.data();
      const int64_t start = (2 * p + half) * B;
      const int64_t from = std::max<int64_t>(start, x0), to = std::min<int64_t>(start + B, x1);
      for (int64_t x = from; x < to; ++x)
        out[(x - x0) * outStride] =
            float(finite ? result[x - start] + edges(x) : directOutput(f, line, stride, x));
    }
  }
}

// Vertical pass, direct: rows of a strip of columns at a time, accumulated
// in double across the strip.
void verticalDirect(const LineFilter& f, const FilterPlane& plane, const PlanarPixel& g, int y0, int y1, int c0,
                    int c1) {
  const UsedTaps& taps = f.taps();
  const int n = f.length();
  auto sourceRow = [&](int64_t y) { return plane.source + (size_t(y) + g.rowBorder) * g.width + g.border; };
  std::vector<double> acc(size_t(std::min(kStripColumns, c1 - c0)));
  for (int xs = c0; xs < c1; xs += kStripColumns) {
    const int cols = std::min(kStripColumns, c1 - xs);
    for (int y = y0; y < y1; ++y) {
      std::fill(acc.begin(), acc.begin() + cols, 0.0);
      auto addRow = [&](double weight, const float* row) {
        for (int i = 0; i < cols; ++i) acc[size_t(i)] += weight * double(row[xs + i]);
      };
      if (f.below(y) > 0) addRow(f.weightBelow(y), sourceRow(0));
      if (f.beyond(y) < taps.count()) addRow(f.weightBeyond(y), sourceRow(n - 1));
      const int end = f.beyond(y);
      for (int t = f.below(y); t < end; ++t) addRow(taps.w[size_t(t)], sourceRow(int64_t(y) + taps.offset + t));
      float* out = plane.scratch + (size_t(y) + g.rowBorder) * g.width + g.border + size_t(xs);
      for (int i = 0; i < cols; ++i) out[i] = float(acc[size_t(i)]);
    }
  }
}

// Vertical pass by FFT: columns in fixed pairs (2q, 2q + 1), one in the real
// and one in the imaginary part of each transform.
void verticalFft(const LineFilter& f, const FilterPlane& plane, const PlanarPixel& g, int imageWidth, int y0, int y1,
                 int c0, int c1) {
  const int n = f.length();
  const long stride = long(g.width);
  std::vector<double> re, im;
  auto sourceColumn = [&](int x) { return plane.source + size_t(g.rowBorder) * g.width + g.border + size_t(x); };
  for (int q = c0 / 2; q <= (c1 - 1) / 2; ++q) {
    const int xa = 2 * q, xb = 2 * q + 1;
    // The partner of a column is part of the pair even outside [c0, c1), so
    // a column's result does not depend on the range asked for.
    const float* a = sourceColumn(xa);
    const float* b = xb < imageWidth ? sourceColumn(xb) : nullptr;
    const FftCorrelation& fft = *f.fft();
    const int N = fft.size(), B = fft.blockOutputs();
    re.resize(size_t(N));
    im.resize(size_t(N));
    auto edges = [&](const float* col, int64_t y) {
      double sum = 0.0;
      if (f.below(y) > 0) sum += f.weightBelow(y) * double(col[0]);
      if (f.beyond(y) < f.taps().count()) sum += f.weightBeyond(y) * double(col[int64_t(n - 1) * stride]);
      return sum;
    };
    for (int64_t k = y0 / B; k <= (y1 - 1) / B; ++k) {
      // Blocks pair across the two columns here, so each column keeps one
      // block grid from row 0 whatever the band.
      bool finite = loadBlock(re.data(), N, f.blockInputStart(k), a, stride, 0, n);
      if (b)
        finite &= loadBlock(im.data(), N, f.blockInputStart(k), b, stride, 0, n);
      else
        std::fill(im.begin(), im.end(), 0.0);
      if (finite) fft.correlatePair(re.data(), im.data());
      const int64_t start = k * B;
      const int64_t from = std::max<int64_t>(start, y0), to = std::min<int64_t>(start + B, y1);
      for (int64_t y = from; y < to; ++y) {
        float* row = plane.scratch + (size_t(y) + g.rowBorder) * g.width + g.border;
        if (xa >= c0 && xa < c1)
          row[xa] = float(finite ? re[size_t(y - start)] + edges(a, y) : directOutput(f, a, stride, y));
        if (b && xb >= c0 && xb < c1)
          row[xb] = float(finite ? im[size_t(y - start)] + edges(b, y) : directOutput(f, b, stride, y));
      }
    }
  }
}

}  // namespace

bool takesLongKernelPath(const FilterPlane& plane) {
  const int L = std::max(plane.kernelLength, 0);
  const int lead = std::clamp(plane.leadingSkipped, 0, L);
  const int trail = std::clamp(plane.trailingSkipped, 0, L - lead);
  return plane.weights != nullptr && L - lead - trail >= kLongKernelTaps;
}

void longKernelFilterLine(const float* line, long stride, int n, const float* weights, int K, int offset, int first,
                          int count, float* out) {
  if (n <= 0 || K <= 0 || count <= 0) return;
  FilterPlane plane;
  plane.weights = weights;
  // A kernel of K taps whose radius puts tap 0 at `offset`: leading taps
  // are left out to move it.
  plane.kernelLength = K;
  const UsedTaps base = usedTaps(plane);
  UsedTaps taps = base;
  taps.offset = offset;
  const LineFilter f(taps, n);
  std::vector<double> re, im;
  const FlushSubnormals flush;
  filterLine(f, line, stride, 0, n, first, first + count, out, 1, re, im);
}

void longKernelFilterRowsEach(const FilterPlane& plane, const PlanarPixel& g, const PlaneRange& range,
                              const std::function<float*(int y)>& target, const std::function<void(int y)>& finished) {
  const PlaneExtent e = interiorExtent(g);
  if (range.empty() || e.empty()) return;
  const UsedTaps taps = usedTaps(plane);
  const int K = taps.count();
  // Columns the horizontal taps of [x0, x1) reach: the vertical pass fills
  // exactly these, and the horizontal pass reads nothing else.
  const int c0 = int(std::clamp<int64_t>(int64_t(range.x0) + taps.offset, 0, e.width - 1));
  const int c1 = int(std::clamp<int64_t>(int64_t(range.x1) - 1 + taps.offset + K, c0 + 1, e.width));
  const FlushSubnormals flush;

  const LineFilter columns(taps, e.height);
  if (columns.fft())
    verticalFft(columns, plane, g, e.width, range.y0, range.y1, c0, c1);
  else
    verticalDirect(columns, plane, g, range.y0, range.y1, c0, c1);

  const LineFilter rows(taps, e.width);
  std::vector<double> re, im;
  for (int y = range.y0; y < range.y1; ++y) {
    const float* row = plane.scratch + (size_t(y) + g.rowBorder) * g.width + g.border;
    filterLine(rows, row, 1, c0, c1, range.x0, range.x1, target(y), 1, re, im);
    if (finished) finished(y);
  }
}
