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

// Values per part of one block of the column transforms (2 MiB of doubles).
constexpr int kMaxBlockValues = 1 << 18;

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
// every sample those outputs reach) into out[x - x0].
void filterLine(const LineFilter& f, const float* line, long stride, int64_t lo, int64_t hi, int x0, int x1,
                float* out, std::vector<double>& re, std::vector<double>& im) {
  if (f.fft() == nullptr) {
    for (int x = x0; x < x1; ++x) out[x - x0] = float(directOutput(f, line, stride, x));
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
        out[x - x0] = float(finite ? result[x - start] + edges(x) : directOutput(f, line, stride, x));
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

// Vertical pass by FFT: columns in fixed groups of 2S from column 0 (so a
// column's result does not depend on the band or range asked for), the
// first S in the real and the next S in the imaginary parts of S transforms
// run side by side; each block row is one contiguous run of a source row.
void verticalFft(const LineFilter& f, const FilterPlane& plane, const PlanarPixel& g, int imageWidth, int y0, int y1,
                 int c0, int c1) {
  const FftCorrelation& fft = *f.fft();
  const int n = f.length();
  const int N = fft.size(), B = fft.blockOutputs();
  // Lanes per part: up to 16, fewer for narrow images and for transforms so
  // long that the block would outgrow the caches.
  const int S = std::clamp(std::min(kMaxBlockValues / N, (imageWidth + 1) / 2), 1, 16);
  const size_t values = size_t(N) * size_t(S);
  std::vector<double> re(values), im(values);
  auto sourceRow = [&](int64_t y) { return plane.source + (size_t(y) + g.rowBorder) * g.width + g.border; };
  const float* first = sourceRow(0);
  const float* last = sourceRow(n - 1);
  const long stride = long(g.width);
  for (int x0 = (c0 / (2 * S)) * 2 * S; x0 < c1; x0 += 2 * S) {
    // Lanes of the real part: columns x0 + s; of the imaginary part: x0 + S + s.
    const int realCount = std::clamp(imageWidth - x0, 0, S);
    const int imagCount = std::clamp(imageWidth - x0 - S, 0, S);
    for (int64_t k = y0 / B; k <= (y1 - 1) / B; ++k) {
      const int64_t inputStart = f.blockInputStart(k);
      double check = 0.0;
      for (int i = 0; i < N; ++i) {
        double* r = re.data() + size_t(i) * size_t(S);
        double* m = im.data() + size_t(i) * size_t(S);
        const int64_t y = inputStart + i;
        if (y < 0 || y >= n) {
          std::fill(r, r + S, 0.0);
          std::fill(m, m + S, 0.0);
          continue;
        }
        const float* row = sourceRow(y) + x0;
        for (int s = 0; s < realCount; ++s) {
          r[s] = double(row[s]);
          check += r[s] - r[s];
        }
        std::fill(r + realCount, r + S, 0.0);
        for (int s = 0; s < imagCount; ++s) {
          m[s] = double(row[S + s]);
          check += m[s] - m[s];
        }
        std::fill(m + imagCount, m + S, 0.0);
      }
      const bool finite = check == 0.0;
      if (finite) fft.correlatePairs(re.data(), im.data(), S);
      const int64_t start = k * B;
      const int64_t from = std::max<int64_t>(start, y0), to = std::min<int64_t>(start + B, y1);
      for (int64_t y = from; y < to; ++y) {
        float* out = plane.scratch + (size_t(y) + g.rowBorder) * g.width + g.border;
        const double below = f.below(y) > 0 ? f.weightBelow(y) : 0.0;
        const double beyond = f.beyond(y) < f.taps().count() ? f.weightBeyond(y) : 0.0;
        const size_t at = size_t(y - start) * size_t(S);
        for (int part = 0; part < 2; ++part) {
          const int base = x0 + part * S;
          const int count = part == 0 ? realCount : imagCount;
          const double* result = (part == 0 ? re.data() : im.data()) + at;
          for (int s = 0; s < count; ++s) {
            const int x = base + s;
            if (x < c0 || x >= c1) continue;
            double sum;
            if (finite) {
              sum = result[s];
              if (f.below(y) > 0) sum += below * double(first[x]);
              if (f.beyond(y) < f.taps().count()) sum += beyond * double(last[x]);
            } else {
              sum = directOutput(f, first + x, stride, y);
            }
            out[x] = float(sum);
          }
        }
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
  plane.kernelLength = K;
  UsedTaps taps = usedTaps(plane);
  taps.offset = offset;  // instead of the centred kernel's
  const LineFilter f(taps, n);
  std::vector<double> re, im;
  const FlushSubnormals flush;
  filterLine(f, line, stride, 0, n, first, first + count, out, re, im);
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
    filterLine(rows, row, 1, c0, c1, range.x0, range.x1, target(y), re, im);
    if (finished) finished(y);
  }
}
