// Rendering one frame: the host lays the caller's source frame and a fresh
// output buffer on the clips, runs begin-sequence, render and
// end-sequence, and hands back the output with the leak counters.
#include <algorithm>
#include <cstring>
#include <optional>

#include "CudaFrames.h"
#include "HostState.h"
#include "Instance.h"
#include "OpenClDevice.h"
#include "PixelFormats.h"
#include "SuiteParts.h"

namespace emulsa::host {
namespace {

bool validBounds(const OfxRectI& r) {
  // Sides up to 2^24 and up to 2^28 pixels (16 bytes each) keep every size
  // computation, row bytes included, within int and size_t.
  if (r.x2 <= r.x1 || r.y2 <= r.y1) return false;
  const long long w = static_cast<long long>(r.x2) - r.x1;
  const long long h = static_cast<long long>(r.y2) - r.y1;
  return w <= (1LL << 24) && h <= (1LL << 24) && w * h <= (1LL << 28);
}

size_t pixelCount(const OfxRectI& r) { return size_t(r.x2 - r.x1) * size_t(r.y2 - r.y1); }

void defineGpuArgs(PropertySet& in, const RenderRequest& rq) {
  in.defineInt(kOfxImageEffectPropOpenCLEnabled, {rq.openCLEnabled ? 1 : 0});
  in.defineInt(kOfxImageEffectPropCudaEnabled, {rq.cudaEnabled ? 1 : 0});
  in.defineInt(kOfxImageEffectPropMetalEnabled, {rq.metalEnabled ? 1 : 0});
  in.definePointer(kOfxImageEffectPropOpenCLCommandQueue, {rq.openCLQueue});
  in.definePointer(kOfxImageEffectPropCudaStream, {rq.cudaStream});
  in.definePointer(kOfxImageEffectPropMetalCommandQueue, {rq.metalQueue});
}

void defineCommonArgs(PropertySet& in, const RenderRequest& rq) {
  in.defineDouble(kOfxImageEffectPropRenderScale, {rq.renderScale, rq.renderScale});
  in.defineInt(kOfxImageEffectPropSequentialRenderStatus, {rq.sequential ? 1 : 0});
  in.defineInt(kOfxImageEffectPropInteractiveRenderStatus, {rq.interactive ? 1 : 0});
  defineGpuArgs(in, rq);
}

// Restores the thread count and the abort predicate on every way out.
struct RenderScope {
  Effect& effect;
  unsigned savedThreads;
  RenderScope(Effect& e, const RenderRequest& rq) : effect(e), savedThreads(hostThreadCount()) {
    if (rq.threads) setHostThreadCount(rq.threads);
    effect.runtime.abortAfter = rq.abortAfter;
    effect.runtime.abortCalls = 0;
  }
  ~RenderScope() {
    setHostThreadCount(savedThreads);
    effect.runtime.abortAfter = nullptr;
    for (auto& clip : effect.clips) clip->frame = ClipFrame{};
  }
};

}  // namespace

RenderResult Instance::render(RenderRequest request) {
  RenderRequest& rq = request;
  const RgbaImage* const sourceImage = rq.sharedSource ? rq.sharedSource : rq.source ? &*rq.source : nullptr;
  if (rq.openCLDevice) {
    rq.openCLEnabled = true;
    rq.openCLQueue = rq.openCLDevice->queue();
  }
  if (rq.cudaFrames) {
    rq.cudaEnabled = true;
    rq.cudaStream = rq.cudaFrames->stream();
  }
  if (rq.inClipFormats) {
    const ClipFormat out = clipFormat(kOfxImageEffectOutputClipName);
    rq.outputDepth = out.depth;
    rq.outputComponents = out.components;
    if (effect_->findClip(kOfxImageEffectSimpleSourceClipName)) {
      const ClipFormat in = clipFormat(kOfxImageEffectSimpleSourceClipName);
      rq.sourceDepth = in.depth;
      rq.sourceComponents = in.components;
    }
    if (!hostConvertsDepth(rq.outputDepth) || !hostConvertsDepth(rq.sourceDepth)) {
      RenderResult refused;
      refused.status = kOfxStatErrUnsupported;
      return refused;
    }
  }
  RenderResult result;
  Effect& e = *effect_;
  Clip* output = e.findClip(kOfxImageEffectOutputClipName);
  Clip* source = e.findClip(kOfxImageEffectSimpleSourceClipName);
  const bool depthKnown = bytesPerComponent(rq.outputDepth) > 0 && componentCount(rq.outputComponents) > 0;
  const OfxRectI outBounds = rq.outputBounds ? *rq.outputBounds : sourceImage ? sourceImage->bounds : OfxRectI{0, 0, 0, 0};
  const bool sourceFormatKnown = bytesPerComponent(rq.sourceDepth) > 0 && componentCount(rq.sourceComponents) > 0 &&
                                 (rq.inClipFormats ||
                                  bytesPerComponent(rq.sourceDepth) * componentCount(rq.sourceComponents) <= 16);
  const bool sourceOk = !sourceImage || (sourceFormatKnown && validBounds(sourceImage->bounds) &&
                                       sourceImage->pixels.size() == pixelCount(sourceImage->bounds) * 4);
  if (!output || !depthKnown || !validBounds(outBounds) || !sourceOk) {
    result.status = kOfxStatErrValue;
    return result;
  }

  const long memoryBefore = HostState::get().memoryBlocksOut;
  const long imageMemoryBefore = HostState::get().imageMemoryBlocksOut;
  RenderScope scope(e, rq);

  // The plug-in reads the float RGBA pixels given where they are what it
  // asked for (or no conversion is asked for); other formats and device
  // uploads get a converted copy.
  const bool onDevice = rq.openCLDevice || rq.cudaFrames;
  const auto isFloatRgba = [](const std::string& depth, const std::string& components) {
    return depth == kOfxBitDepthFloat && components == kOfxImageComponentRGBA;
  };
  std::vector<unsigned char> sourceBytes;
  unsigned char* sourceData = nullptr;
  size_t sourceSize = 0;
  if (source && sourceImage) {
    if (!onDevice && (!rq.inClipFormats || isFloatRgba(rq.sourceDepth, rq.sourceComponents))) {
      // Plug-ins only read source images.
      sourceData = reinterpret_cast<unsigned char*>(const_cast<float*>(sourceImage->pixels.data()));
      sourceSize = sourceImage->pixels.size() * sizeof(float);
    } else {
      if (rq.inClipFormats) {
        sourceBytes = packPixels(sourceImage->pixels, rq.sourceDepth, rq.sourceComponents);
      } else {
        sourceBytes.resize(sourceImage->pixels.size() * sizeof(float));
        std::memcpy(sourceBytes.data(), sourceImage->pixels.data(), sourceBytes.size());
      }
      sourceData = sourceBytes.data();
      sourceSize = sourceBytes.size();
    }
    source->frame = ClipFrame{true,       rq.time,    sourceImage->bounds,  rq.sourceDepth, rq.sourceComponents,
                              sourceData, sourceSize, rq.premultiplication};
    source->props.setString(kOfxImageEffectPropPixelDepth, rq.sourceDepth);
    source->props.setString(kOfxImageEffectPropComponents, rq.sourceComponents);
    if (!rq.premultiplication.empty()) source->props.setString(kOfxImageEffectPropPreMultiplication, rq.premultiplication);
  }
  result.bounds = outBounds;
  result.depth = rq.outputDepth;
  result.components = rq.outputComponents;
  const size_t outputSize =
      pixelCount(outBounds) * size_t(componentCount(rq.outputComponents)) * size_t(bytesPerComponent(rq.outputDepth));
  const bool outputDirect = rq.outputAsRgba && !onDevice && isFloatRgba(rq.outputDepth, rq.outputComponents);
  unsigned char* outputData = nullptr;
  if (outputDirect) {
    // An earlier result's memory is reused when large enough, cleared where
    // it is: on the host's threads when it has the frame's size already.
    result.pixels = std::move(rq.outputStorage);
    const size_t floats = pixelCount(outBounds) * 4;
    if (result.pixels.size() == floats)
      clearOnHostThreads(result.pixels.data(), floats);
    else
      result.pixels.assign(floats, 0.0f);
    outputData = reinterpret_cast<unsigned char*>(result.pixels.data());
  } else {
    result.bytes.assign(outputSize, 0);
    outputData = result.bytes.data();
  }
  output->frame = ClipFrame{true,       rq.time,    outBounds,           rq.outputDepth, rq.outputComponents,
                            outputData, outputSize, rq.premultiplication};
  output->props.setString(kOfxImageEffectPropPixelDepth, rq.outputDepth);
  output->props.setString(kOfxImageEffectPropComponents, rq.outputComponents);
  if (!rq.premultiplication.empty()) output->props.setString(kOfxImageEffectPropPreMultiplication, rq.premultiplication);
  e.props.setDoubles(kOfxImageEffectPropProjectSize, {double(outBounds.x2 - outBounds.x1), double(outBounds.y2 - outBounds.y1)});
  e.props.setDoubles(kOfxImageEffectPropProjectOffset, {double(outBounds.x1), double(outBounds.y1)});
  e.props.setDoubles(kOfxImageEffectPropProjectExtent, {double(outBounds.x2), double(outBounds.y2)});
  applyNormalisedDefaults();

  const OfxRectI window = rq.renderWindow.value_or(outBounds);
  bool passThrough = false;
  if (rq.honourIdentity) {
    const IdentityResult id = isIdentity(rq.time, window);
    passThrough = id.identity && id.clip == kOfxImageEffectSimpleSourceClipName && sourceImage &&
                  rq.outputDepth == rq.sourceDepth && rq.outputComponents == rq.sourceComponents &&
                  sourceSize == outputSize &&
                  std::memcmp(&outBounds, &sourceImage->bounds, sizeof(OfxRectI)) == 0;
  }

  if (passThrough) {
    std::memcpy(outputData, sourceData, outputSize);
    result.passedThrough = true;
  } else {
    // OpenCL: the plug-in gets device copies of the frames; they live until
    // the queue has finished and the output has been read back.
    struct DeviceFrames {
      OpenClDevice* device = nullptr;
      void* source = nullptr;
      void* output = nullptr;
      ~DeviceFrames() {
        if (!device) return;
        device->finish();
        device->release(source);
        device->release(output);
      }
    } frames;
    if (rq.openCLDevice) {
      frames.device = rq.openCLDevice;
      if (source && sourceImage) {
        frames.source = rq.openCLDevice->upload(sourceBytes);
        source->frame.deviceData = frames.source;
      }
      frames.output = rq.openCLDevice->upload(result.bytes);
      output->frame.deviceData = frames.output;
      if ((source && sourceImage && !frames.source) || !frames.output) {
        result.status = kOfxStatErrMemory;
        releaseImagesOf(&e);
        return result;
      }
    }
    PropertySet seq;
    seq.defineDouble(kOfxImageEffectPropFrameRange, {rq.time, rq.time});
    seq.defineDouble(kOfxImageEffectPropFrameStep, {1.0});
    seq.defineInt(kOfxPropIsInteractive, {rq.interactive ? 1 : 0});
    defineCommonArgs(seq, rq);
    PropertySet in;
    in.defineDouble(kOfxPropTime, {rq.time});
    in.defineString(kOfxImageEffectPropFieldToRender, {rq.field});
    in.defineInt(kOfxImageEffectPropRenderWindow, {window.x1, window.y1, window.x2, window.y2});
    in.defineInt(kOfxImageEffectPropRenderQualityDraft, {0});
    defineCommonArgs(in, rq);

    std::optional<CudaFrameCopy> cudaSource, cudaOutput;
    if (rq.cudaFrames) {
      if (source && sourceImage) {
        cudaSource.emplace(*rq.cudaFrames, sourceBytes);
        source->frame.deviceData = cudaSource->address();
      }
      cudaOutput.emplace(*rq.cudaFrames, result.bytes);
      output->frame.deviceData = cudaOutput->address();
    }

    result.status = plugin_.action(kOfxImageEffectActionBeginSequenceRender, e.handle(), &seq);
    if (succeeded(result.status)) {
      result.status = plugin_.action(kOfxImageEffectActionRender, e.handle(), &in);
      const OfxStatus end = plugin_.action(kOfxImageEffectActionEndSequenceRender, e.handle(), &seq);
      if (succeeded(result.status) && !succeeded(end)) result.status = end;
    }
    if (cudaOutput && succeeded(result.status)) rq.cudaFrames->download(cudaOutput->address(), result.bytes);
    if (frames.device && !frames.device->download(frames.output, result.bytes) && succeeded(result.status))
      result.status = kOfxStatFailed;
  }

  if (rq.outputAsRgba && !outputDirect && succeeded(result.status)) {
    result.pixels = unpackPixels(result.bytes, pixelCount(outBounds), rq.outputDepth, rq.outputComponents);
    result.bytes = {};
  }
  if (rq.outputAsRgba && rq.source) result.sourcePixels = std::move(rq.source->pixels);
  result.abortCalls = e.runtime.abortCalls;
  result.imagesNotReleased = e.runtime.imagesOut;
  // The frames' memory ends with this call, so forgotten images go too.
  releaseImagesOf(&e);
  e.runtime.imagesOut = 0;
  result.memoryNotFreed = HostState::get().memoryBlocksOut - memoryBefore;
  result.imageMemoryNotFreed = HostState::get().imageMemoryBlocksOut - imageMemoryBefore;
  return result;
}

}  // namespace emulsa::host
