// The render of one frame: validation, configuration, buffers, then the
// film look's list of stages (plugin/FilmStages.h).
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>

#include "device/ByteSize.h"
#include "device/OpenClLibrary.h"
#include "device/PlanarPixel.h"
#include "model/ConversionTables.h"
#include "plugin/FilmStages.h"
#include "plugin/RenderFilm.h"
#include "plugin/RenderFilmGpu.h"
#include "plugin/RenderFilmSetup.h"
#include "stages/ProcessConvertFromPlanarAlpha.h"

using namespace OFX;

namespace {

// The render time truncated toward zero as an unsigned 64-bit frame number;
// negative times wrap modulo 2^64, times that are not numbers give frame 0.
uint64_t frameIndexOf(double time) {
  if (!std::isfinite(time)) return 0;
  const double t = std::trunc(time);
  if (t >= 9223372036854775807.0 || t < -9223372036854775808.0) return 0;
  return uint64_t(int64_t(t));
}

OfxRectI intersect(const OfxRectI& a, const OfxRectI& b) {
  OfxRectI r = {std::max(a.x1, b.x1), std::max(a.y1, b.y1), std::min(a.x2, b.x2), std::min(a.y2, b.y2)};
  if (r.x2 < r.x1) r.x2 = r.x1;
  if (r.y2 < r.y1) r.y2 = r.y1;
  return r;
}

bool isEmpty(const OfxRectI& r) { return r.x2 <= r.x1 || r.y2 <= r.y1; }

// Buffers keep 32-bit sizes; refuse frames whose planes would not fit.
bool planeFits(int width, int height, uint32_t border) {
  const uint64_t w = uint64_t(width) + 2ull * border;
  const uint64_t h = uint64_t(height);
  return w * h <= std::numeric_limits<uint32_t>::max() / sizeof(float);
}

// Bytes of the four three-plane working buffers of a frame.
uint64_t workingSetBytes(int width, int height, uint32_t border) {
  return 4ull * 3ull * (uint64_t(width) + 2ull * border) * uint64_t(height) * sizeof(float);
}

// The largest working set a render may allocate: EMULSA_MEMORY_BUDGET (a
// size such as "2G", "512MiB" or "5e9"; powers of 1024), 8 GiB when unset.
// A setting that is not a size is logged and the default holds.
uint64_t workingSetBudget() {
  constexpr uint64_t kDefault = 8ull << 30;
  const char* text = std::getenv("EMULSA_MEMORY_BUDGET");
  if (text == nullptr || *text == '\0') return kDefault;
  if (const std::optional<uint64_t> size = parseByteSize(text)) return *size;
  Log::print("EMULSA_MEMORY_BUDGET '%s' is not a size (like 2G or 512MiB); the budget is 8 GiB", text);
  return kDefault;
}

// An intensity as the render uses it: within its declared range [0, 1],
// whatever a script or expression set; not-a-number counts as 0.
float intensityAt(DoubleParam* param, double time) {
  const double v = param->getValueAtTime(time);
  if (!(v > 0.0)) return 0.0f;
  return v < 1.0 ? float(v) : 1.0f;
}

}  // namespace

void RenderFilm::setupAndProcess(const RenderArguments& args) {
  Log::print("RenderFilm::setupAndProcess");

  std::unique_ptr<Image> dst(m_DstClip->fetchImage(args.time));
  if (!dst) {
    Log::print("m_DstClip INVALID");
    return;
  }
  const BitDepthEnum dstBitDepth = dst->getPixelDepth();
  const PixelComponentEnum dstComponents = dst->getPixelComponents();
  Log::print("dstBitDepth = %d", int(dstBitDepth));
  Log::print("dstComponents = %d", int(dstComponents));

  std::unique_ptr<Image> src(m_SrcClip->fetchImage(args.time));
  if (!src) {
    Log::print("m_SrcClip INVALID");
    return;
  }
  const BitDepthEnum srcBitDepth = src->getPixelDepth();
  const PixelComponentEnum srcComponents = src->getPixelComponents();
  Log::print("srcBitDepth = %d", int(srcBitDepth));
  Log::print("srcComponents = %d", int(srcComponents));

  if (srcBitDepth != dstBitDepth || srcComponents != dstComponents) {
    Log::print("(srcBitDepth != dstBitDepth) || (srcComponents != dstComponents) !!!)");
    throwSuiteStatusException(kOfxStatErrValue);
  }
  // The images themselves must be what the clips promised: float RGBA with pixels.
  if (dstBitDepth != eBitDepthFloat || dstComponents != ePixelComponentRGBA) {
    throwSuiteStatusException(kOfxStatErrUnsupported);
  }

  const OfxRectI srcBounds = src->getBounds();
  const OfxRectI dstBounds = dst->getBounds();
  const int W = srcBounds.x2 - srcBounds.x1;
  const int H = srcBounds.y2 - srcBounds.y1;
  Log::print("zeroRect = %d/%d %d/%d", 0, 0, W, H);
  const uint64_t frameIndex = frameIndexOf(args.time);
  Log::print("frame = %" PRIu64, frameIndex);

  FilmLookConfig filmLookConfig;
  GrainCurves grain;
  fillFilmLookConfig(filmLookConfig, m_NegStock->getValueAtTime(args.time), m_PrintStock->getValueAtTime(args.time),
                     m_ColorSpaceTransform->getValueAtTime(args.time), W, grain);

  // Where the output can be written: inside the render window, the output
  // image and the source that feeds it.
  const OfxRectI outWindow = intersect(args.renderWindow, dstBounds);
  const OfxRectI renderWindow = intersect(outWindow, srcBounds);
  if (W <= 0 || H <= 0 || isEmpty(renderWindow)) {
    if (!args.isEnabledOpenCLRender && !args.isEnabledCudaRender && dst->getPixelData()) {
      clearOutside(*dst, outWindow, renderWindow);
    }
    Log::print("DONE");
    return;
  }

  // Back-end: OpenCL first, then CUDA, else the host's threads. Metal is not
  // a back-end of this plug-in; a render that asks only for it is refused
  // rather than reported done with nothing written.
  const bool onOpenCl = args.isEnabledOpenCLRender;
  const bool onCuda = !onOpenCl && args.isEnabledCudaRender;
  if (!onOpenCl && !onCuda && args.isEnabledMetalRender) {
    Log::print("Metal rendering is not supported");
    throwSuiteStatusException(kOfxStatErrUnsupported);
  }

  if (!src->getPixelData() || !dst->getPixelData()) throwSuiteStatusException(kOfxStatErrValue);

  // Side margins let the horizontal passes run without clamping; the passes
  // clamp taps beyond them, so margins wider than the image buy nothing.
  // Device buffers carry none.
  const bool onDevice = onOpenCl || onCuda;
  const uint32_t cpuBorder = std::min<uint32_t>(filmLookConfig.detailKernelLength / 2u, uint32_t(W));
  const uint32_t border = onDevice ? 0u : cpuBorder;
  if (!planeFits(W, H, border)) throwSuiteStatusException(kOfxStatErrUnsupported);
  const uint64_t workingSet = workingSetBytes(W, H, border);
  const uint64_t budget = workingSetBudget();
  if (workingSet > budget) {
    Log::print("working set of %" PRIu64 " bytes exceeds the budget of %" PRIu64 " bytes", workingSet, budget);
    throwSuiteStatusException(kOfxStatErrMemory);
  }
  // Every working buffer has the source's geometry: the stages read and write
  // them pixel for pixel, so they must agree even when the output's bounds differ.
  PlanarPixelCollection planes;
  if (onOpenCl) {
    Log::print("Alloc PlanarPixelOpenCL");
    if (!OpenCl::Available() || args.pOpenCLCmdQ == nullptr) {
      Log::print("OpenCL rendering is not available");
      throwSuiteStatusException(kOfxStatErrUnsupported);
    }
    if (!gpuImagesAreServed(*src, *dst, renderWindow)) {
      Log::print("OpenCL: images must be packed float RGBA rows covering exactly the render window");
      throwSuiteStatusException(kOfxStatErrUnsupported);
    }
    // Throws kOfxStatErrMemory when a plane cannot be had; the buffers
    // already made go with the collection.
    void* queue = args.pOpenCLCmdQ;
    planes.srcPlanes = std::make_unique<PlanarPixelOpenCl>(queue, uint32_t(W), uint32_t(H));
    planes.workB = std::make_unique<PlanarPixelOpenCl>(queue, uint32_t(W), uint32_t(H));
    planes.workA = std::make_unique<PlanarPixelOpenCl>(queue, uint32_t(W), uint32_t(H));
    planes.scratch = std::make_unique<PlanarPixelOpenCl>(queue, uint32_t(W), uint32_t(H));
  } else if (onCuda) {
    Log::print("Alloc PlanarPixelCuda");
    if (!gpuImagesAreServed(*src, *dst, renderWindow) || !planeFits(W, H, 0)) {
      Log::print("CUDA: images must be packed float RGBA rows covering exactly the render window");
      throwSuiteStatusException(kOfxStatErrUnsupported);
    }
    allocateCudaPlanes(planes, args.pCudaStream, uint32_t(W), uint32_t(H));
  } else {
    Log::print("Alloc PlanarPixelCPU");
    planes.srcPlanes = std::make_unique<PlanarPixelCPU>(this, uint32_t(W), uint32_t(H), border, 0u);
    planes.workB = std::make_unique<PlanarPixelCPU>(this, uint32_t(W), uint32_t(H), border, 0u);
    planes.workA = std::make_unique<PlanarPixelCPU>(this, uint32_t(W), uint32_t(H), border, 0u);
    planes.scratch = std::make_unique<PlanarPixelCPU>(this, uint32_t(W), uint32_t(H), border, 0u);
  }
  // The I/O space's conversions and the process's tables (fillFilmLookConfig
  // has refused an unknown space).
  const FilmIntensities intensities = {intensityAt(m_Grain, args.time), intensityAt(m_Halation, args.time),
                                       intensityAt(m_Color, args.time), intensityAt(m_Weave, args.time)};
  const FilmFrame frame = {*this,
                           args,
                           src.get(),
                           dst.get(),
                           *planes.srcPlanes,
                           *planes.workA,
                           *planes.workB,
                           *planes.scratch,
                           srcBounds,
                           renderWindow,
                           outWindow,
                           filmLookConfig,
                           grain,
                           *ioConversionsFor(filmLookConfig.colorSpaceTransform),
                           conversionTables(),
                           frameIndex,
                           cpuBorder,
                           intensities};
  std::vector<StageStep> stages = filmStages(frame);
  runStages(stages, *this);

  Log::print("DONE");
}
