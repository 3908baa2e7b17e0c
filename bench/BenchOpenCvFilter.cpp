// Reference point for the separable filter: OpenCV's sepFilter2D on the same
// planes, kernel lengths and clamp-to-edge rule, run the way the filter
// stage is measured (three planes, one thread; two threads split the rows
// in two strips). Built only where OpenCV's development files are found.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <thread>
#include <vector>

#include "model/FilmLookConfig.h"

namespace {

void BM_OpenCvSepFilter(benchmark::State& state) {
  const int w = int(state.range(0)), h = int(state.range(1)), length = int(state.range(2));
  const int threads = int(state.range(3));
  cv::setNumThreads(1);
  const std::vector<float> kernel = gaussian1D(float(length) / 8.0f, length);
  const cv::Mat k(length, 1, CV_32F, const_cast<float*>(kernel.data()));
  std::vector<cv::Mat> planes, out;
  for (int c = 0; c < 3; ++c) {
    planes.emplace_back(h, w, CV_32F, cv::Scalar(0.3 + 0.1 * c));
    cv::randu(planes.back(), 0.0, 1.0);
    out.emplace_back(h, w, CV_32F);
  }
  auto strip = [&](int c, int part, int parts) {
    const int y0 = h * part / parts, y1 = h * (part + 1) / parts;
    // The strip's rows plus the rows its taps reach, filtered as one image
    // region so the strip's edges see the real neighbours.
    const int r = length / 2;
    const int a = std::max(0, y0 - r), b = std::min(h, y1 + r);
    cv::Mat result;
    cv::sepFilter2D(planes[size_t(c)].rowRange(a, b), result, CV_32F, k, k, cv::Point(-1, -1), 0.0,
                    cv::BORDER_REPLICATE);
    result.rowRange(y0 - a, y1 - a).copyTo(out[size_t(c)].rowRange(y0, y1));
  };
  for (auto _ : state) {
    if (threads == 1) {
      for (int c = 0; c < 3; ++c) strip(c, 0, 1);
    } else {
      std::thread other([&] {
        for (int c = 0; c < 3; ++c) strip(c, 1, 2);
      });
      for (int c = 0; c < 3; ++c) strip(c, 0, 2);
      other.join();
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * w * h);
}
// Width, height, taps, threads.
BENCHMARK(BM_OpenCvSepFilter)
    ->Args({1920, 1080, 97, 1})
    ->Args({1920, 1080, 97, 2})
    ->Args({1920, 1080, 25, 1})
    ->Args({1920, 1080, 25, 2})
    ->Args({3840, 2160, 97, 1})
    ->Args({3840, 2160, 97, 2})
    ->Args({3840, 2160, 25, 1})
    ->Args({3840, 2160, 25, 2})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
