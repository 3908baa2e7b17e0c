// Back-end dispatch of one image operation and the row-band split of the
// render window over CPU threads.
#include "support/ofxsProcessing.h"

#include <algorithm>
#include <cstdint>

#include "support/ofxsImageEffect.h"

namespace OFX {

namespace {
// Used by cpuThreadCount both as the divisor and as the cap on row width, so a window one row tall
// gives exactly one unit of work at any width.
constexpr int64_t kPixelsPerThread = 4096;

bool isEmpty(const OfxRectI& r) { return r.x1 >= r.x2 || r.y1 >= r.y2; }

// Compares edges only, so an empty inner rectangle still counts as inside when its coordinates lie
// within outer; process therefore checks emptiness separately.
bool isInside(const OfxRectI& inner, const OfxRectI& outer) {
  return outer.x1 <= inner.x1 && inner.x2 <= outer.x2 && outer.y1 <= inner.y1 && inner.y2 <= outer.y2;
}
}  // namespace

ImageProcessor::ImageProcessor(ImageEffect& effect) : _effect(effect) {}

ImageProcessor::~ImageProcessor() = default;

// A back-end whose flag is off gets a null handle, so a handle from an earlier call is never kept
// beside a cleared flag.
void ImageProcessor::setGPURenderArgs(const RenderArguments& args) {
  _isEnabledOpenCLRender = args.isEnabledOpenCLRender;
  _isEnabledCudaRender = args.isEnabledCudaRender;
  _isEnabledMetalRender = args.isEnabledMetalRender;
  _pOpenCLCmdQ = args.isEnabledOpenCLRender ? args.pOpenCLCmdQ : nullptr;
  _pCudaStream = args.isEnabledCudaRender ? args.pCudaStream : nullptr;
  _pMetalCmdQ = args.isEnabledMetalRender ? args.pMetalCmdQ : nullptr;
}

unsigned int ImageProcessor::cpuThreadCount(const OfxRectI& window, unsigned int nCPUs) {
  // 64-bit so that huge or inverted windows cannot overflow; for every window
  // whose 32-bit product fits this gives the same count.
  const int64_t width = std::clamp<int64_t>(int64_t{window.x2} - window.x1, 0, kPixelsPerThread);
  const int64_t height = std::max<int64_t>(int64_t{window.y2} - window.y1, 0);
  // Example: a 1920x1080 window gives 1920*1080/4096 = 506 units, cut to nCPUs (8 on eight cores);
  // a 10x10 window gives 0 units, raised to one thread below.
  const int64_t byWork = width * height / kPixelsPerThread;
  const unsigned int threads = static_cast<unsigned int>(std::min<int64_t>(byWork, nCPUs));
  return threads == 0 ? 1 : threads;
}

void ImageProcessor::multiThreadFunction(unsigned int threadId, unsigned int nThreads) {
  const OfxRectI& w = _renderWindow;
  if (isEmpty(w)) return;
  // A thread count of zero is treated as one, so the division below stays defined.
  const uint64_t n = nThreads == 0 ? 1 : nThreads;
  const uint64_t dy = static_cast<uint64_t>(int64_t{w.y2} - w.y1);
  // Ceiling division makes the bands cover every row: 10 rows over 4 threads gives bands of 3,
  // that is rows 0-3, 3-6, 6-9 and 9-10.
  uint64_t bandHeight = (dy + n - 1) / n;
  if (bandHeight == 0) bandHeight = 1;
  const uint64_t first = threadId * bandHeight;
  // Threads past the last row get no band: 2 rows over 4 threads leaves threads 2 and 3 idle.
  if (first >= dy) return;
  const uint64_t last = std::min<uint64_t>((threadId + uint64_t{1}) * bandHeight, dy);
  OfxRectI band = w;
  band.y1 = static_cast<int>(w.y1 + static_cast<int64_t>(first));
  band.y2 = static_cast<int>(w.y1 + static_cast<int64_t>(last));
  multiThreadProcessImages(band);
}

// The default GPU and CPU stages throw kOfxStatErrUnsupported, so a derived processor must
// override the stage of each back-end it can be sent to.
void ImageProcessor::processImagesOpenCL() {
  Log::print("processImagesOpenCL not implemented");
  throwSuiteStatusException(kOfxStatErrUnsupported);
}

void ImageProcessor::processImagesCuda() {
  Log::print("processImagesCuda not implemented");
  throwSuiteStatusException(kOfxStatErrUnsupported);
}

void ImageProcessor::processImagesMetal() {
  Log::print("processImagesMetal not implemented");
  throwSuiteStatusException(kOfxStatErrUnsupported);
}

void ImageProcessor::multiThreadProcessImages(OfxRectI) {
  Log::print("multiThreadProcessImages not implemented");
  throwSuiteStatusException(kOfxStatErrUnsupported);
}

void ImageProcessor::process() {
  // Returns before preProcess when a destination is set and the window is empty or not within its
  // bounds; with no destination the window is not checked.
  if (_dstImg && (!isInside(_renderWindow, _dstImg->getBounds()) || isEmpty(_renderWindow))) return;
  preProcess();
  // Only one back-end runs, chosen in the order OpenCL, CUDA, Metal, host threads; if it throws,
  // postProcess is skipped.
  if (_isEnabledOpenCLRender) {
    Log::print("processing via OpenCL");
    processImagesOpenCL();
  } else if (_isEnabledCudaRender) {
    Log::print("processing via CUDA");
    processImagesCuda();
  } else if (_isEnabledMetalRender) {
    Log::print("processing via Metal");
    processImagesMetal();
  } else {
    Log::print("processing via CPU");
    multiThread(cpuThreadCount(_renderWindow, MultiThread::getNumCPUs()));
  }
  postProcess();
}

}  // namespace OFX
