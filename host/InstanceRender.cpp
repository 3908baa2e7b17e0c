// Rendering one frame as a host does: the effect's region of definition
// sizes the output, its regions of interest say what of each input it is
// handed (clamped to the frame), the frames it needs are fetched, an
// identity passes its clip's frame through without a render, and the render
// action runs inside begin and end sequence render (unless a sequence is
// open). The output comes back with the leak counters.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "CudaFrames.h"
#include "HostState.h"
#include "Instance.h"
#include "OfxApiAdditions.h"
#include "OpenClDevice.h"
#include "PixelFormats.h"
#include "RenderActions.h"
#include "RenderInputs.h"
#include "SuiteParts.h"

namespace emulsa::host {
namespace {

// Empty and inverted rectangles are refused as well. For example, 20000 by 20000 has sides under
// 2^24 (16,777,216) but an area of 400,000,000, which is over 2^28 (268,435,456), so it fails.
bool validBounds(const OfxRectI& r) {
  // Sides up to 2^24 and up to 2^28 pixels (16 bytes each) keep every size
  // computation, row bytes included, within int and size_t.
  if (r.x2 <= r.x1 || r.y2 <= r.y1) return false;
  const long long w = static_cast<long long>(r.x2) - r.x1;
  const long long h = static_cast<long long>(r.y2) - r.y1;
  return w <= (1LL << 24) && h <= (1LL << 24) && w * h <= (1LL << 28);
}

// Requires x2 >= x1 and y2 >= y1. Callers pass rectangles that validBounds accepted or that they
// built themselves.
size_t pixelCount(const OfxRectI& r) { return size_t(r.x2 - r.x1) * size_t(r.y2 - r.y1); }

// This is used only for the region-of-definition failure message.
std::string rectText(const OfxRectI& r) {
  return std::to_string(r.x1) + "," + std::to_string(r.y1) + " to " + std::to_string(r.x2) + "," + std::to_string(r.y2);
}

// Begin sequence, render and end sequence all get these same GPU switches and queue pointers from
// the same request.
void defineGpuArgs(PropertySet& in, const RenderRequest& rq) {
  in.defineInt(kOfxImageEffectPropOpenCLEnabled, {rq.openCLEnabled ? 1 : 0});
  in.defineInt(kOfxImageEffectPropCudaEnabled, {rq.cudaEnabled ? 1 : 0});
  in.defineInt(kOfxImageEffectPropMetalEnabled, {rq.metalEnabled ? 1 : 0});
  in.definePointer(kOfxImageEffectPropOpenCLCommandQueue, {rq.openCLQueue});
  in.definePointer(kOfxImageEffectPropCudaStream, {rq.cudaStream});
  in.definePointer(kOfxImageEffectPropMetalCommandQueue, {rq.metalQueue});
}

void defineCommonArgs(PropertySet& in, const RenderRequest& rq) {
  // Render scale is given as the same value for x and y.
  in.defineDouble(kOfxImageEffectPropRenderScale, {rq.renderScale, rq.renderScale});
  in.defineInt(kOfxImageEffectPropSequentialRenderStatus, {rq.sequential ? 1 : 0});
  in.defineInt(kOfxImageEffectPropInteractiveRenderStatus, {rq.interactive ? 1 : 0});
  defineGpuArgs(in, rq);
}

// Used for both begin and end sequence render, with a frame step of 1. Passing the same request to
// both keeps the two argument sets identical.
PropertySet sequenceArgs(double first, double last, const RenderRequest& rq) {
  PropertySet seq;
  seq.defineDouble(kOfxImageEffectPropFrameRange, {first, last});
  seq.defineDouble(kOfxImageEffectPropFrameStep, {1.0});
  seq.defineInt(kOfxPropIsInteractive, {rq.interactive ? 1 : 0});
  defineCommonArgs(seq, rq);
  return seq;
}

// The request with the GPU switches of its device, if it has one.
void enableDevices(RenderRequest& rq) {
  // A device overrides the request's own switch and queue or stream pointer. Without one, the
  // caller's values pass unchanged. Metal has no device here, so its values are always the
  // caller's.
  if (rq.openCLDevice) {
    rq.openCLEnabled = true;
    rq.openCLQueue = rq.openCLDevice->queue();
  }
  if (rq.cudaFrames) {
    rq.cudaEnabled = true;
    rq.cudaStream = rq.cudaFrames->stream();
  }
}

// Restores the thread count, the abort predicate and the clips' frames on
// every way out.
struct RenderScope {
  // In render this is declared after the inputs, so it is destroyed first. That clears
  // effect.runtime.frames before the frames it points at go away.
  Effect& effect;
  unsigned savedThreads;
  RenderScope(Effect& e, const RenderRequest& rq, RenderFrames& frames) : effect(e), savedThreads(hostThreadCount()) {
    // A thread count of 0 keeps the current count. The destructor restores the saved count either
    // way.
    if (rq.threads) setHostThreadCount(rq.threads);
    effect.runtime.abortAfter = rq.abortAfter;
    effect.runtime.abortCalls = 0;
    effect.runtime.frames = &frames;
  }
  ~RenderScope() {
    setHostThreadCount(savedThreads);
    effect.runtime.abortAfter = nullptr;
    effect.runtime.frames = nullptr;
    // Every clip's frame is reset. This stops pointers into the request's pixels or the result's
    // buffers from outliving the call.
    for (auto& clip : effect.clips) clip->frame = ClipFrame{};
  }
};

bool isFloatRgba(const std::string& depth, const std::string& components) {
  return depth == kOfxBitDepthFloat && components == kOfxImageComponentRGBA;
}

OfxRectI projectOf(const Effect& e) {
  const auto offset = e.props.getDoubles(kOfxImageEffectPropProjectOffset);
  const auto extent = e.props.getDoubles(kOfxImageEffectPropProjectExtent);
  // If either property lacks two values, this fixed rectangle is returned. Otherwise the offset
  // gives the lower corner and the extent gives the upper, truncated to int.
  if (offset.size() < 2 || extent.size() < 2) return {0, 0, 1920, 1080};
  return {int(offset[0]), int(offset[1]), int(extent[0]), int(extent[1])};
}

// Writes an identity clip's frame (none: transparent black) into an output
// of the given format.
void passThrough(const RgbaImage* image, const OfxRectI& out, const std::string& depth, const std::string& components,
                 unsigned char* data) {
  // For float RGBA output the copy goes straight into `data`. Any other format goes through a
  // zeroed float RGBA scratch buffer that is packed afterwards. The zero fill makes everything
  // outside the image transparent black.
  const bool direct = isFloatRgba(depth, components);
  std::vector<float> rgba(direct ? 0 : pixelCount(out) * 4, 0.0f);
  float* target = direct ? reinterpret_cast<float*>(data) : rgba.data();
  if (direct) std::fill(target, target + pixelCount(out) * 4, 0.0f);
  // Only the overlap of image and output is copied, row by row. With no image, r is empty and the
  // loop does not run.
  const OfxRectI r = image ? intersectRects(out, image->bounds) : OfxRectI{0, 0, 0, 0};
  for (int y = r.y1; y < r.y2 && !isEmptyRect(r); ++y) {
    // For example, take an image with x1 = 10, y1 = 5 and width 100. At y = 7 and r.x1 = 12 the
    // row starts at (2 * 100 + 2) * 4 = 808 floats.
    const float* from = image->pixels.data() + (size_t(y - image->bounds.y1) * size_t(image->width()) +
                                                 size_t(r.x1 - image->bounds.x1)) * 4;
    float* to = target + (size_t(y - out.y1) * size_t(out.x2 - out.x1) + size_t(r.x1 - out.x1)) * 4;
    std::memcpy(to, from, size_t(r.x2 - r.x1) * 4 * sizeof(float));
  }
  if (!direct) {
    // The packed bytes are copied over the output buffer, which render sized from this depth and
    // these components.
    const std::vector<unsigned char> packed = packPixels(rgba, depth, components);
    std::memcpy(data, packed.data(), packed.size());
  }
}

}  // namespace

OfxStatus Instance::beginSequence(double first, double last, const RenderRequest& like) {
  // An open sequence is ended first, so begins never nest.
  if (sequence_) endSequence();
  // Only the scale, interactivity, sequential flag and GPU settings of `like` are kept.
  // enableDevices then fills in the queue and stream of any device.
  sequenceArgs_ = RenderRequest{};
  sequenceArgs_.renderScale = like.renderScale;
  sequenceArgs_.interactive = like.interactive;
  sequenceArgs_.sequential = like.sequential;
  sequenceArgs_.openCLDevice = like.openCLDevice;
  sequenceArgs_.cudaFrames = like.cudaFrames;
  sequenceArgs_.openCLQueue = like.openCLQueue;
  sequenceArgs_.cudaStream = like.cudaStream;
  sequenceArgs_.openCLEnabled = like.openCLEnabled;
  sequenceArgs_.cudaEnabled = like.cudaEnabled;
  enableDevices(sequenceArgs_);
  PropertySet seq = sequenceArgs(first, last, sequenceArgs_);
  const OfxStatus st = plugin_.action(kOfxImageEffectActionBeginSequenceRender, effect_->handle(), &seq);
  // A sequence is recorded only on success. After a failed begin, each render brackets itself.
  if (succeeded(st)) sequence_ = std::make_pair(first, last);
  return st;
}

OfxStatus Instance::endSequence() {
  // With no open sequence nothing is sent. Otherwise the stored arguments repeat the ones begin
  // sent.
  if (!sequence_) return kOfxStatOK;
  PropertySet seq = sequenceArgs(sequence_->first, sequence_->second, sequenceArgs_);
  // The sequence is cleared before the action, so even a failed end closes it.
  sequence_.reset();
  return plugin_.action(kOfxImageEffectActionEndSequenceRender, effect_->handle(), &seq);
}

RenderResult Instance::render(RenderRequest request) {
  RenderRequest& rq = request;
  // sharedSource takes precedence over source. With neither, the source clip pointer stays null
  // and no source frame is handed out.
  const RgbaImage* const sourceImage = rq.sharedSource ? rq.sharedSource : rq.source ? &*rq.source : nullptr;
  enableDevices(rq);
  RenderResult result;
  Effect& e = *effect_;
  Clip* output = e.findClip(kOfxImageEffectOutputClipName);
  Clip* source = sourceImage ? e.findClip(rq.sourceClip) : nullptr;
  // Naming the Output clip as sourceClip drops the source.
  if (source && source->isOutput()) source = nullptr;
  // The clips' formats replace the request's four format fields. A depth the host cannot convert
  // fails with unsupported before the plug-in is sent anything.
  if (rq.inClipFormats) {
    const ClipFormat out = clipFormat(kOfxImageEffectOutputClipName);
    rq.outputDepth = out.depth;
    rq.outputComponents = out.components;
    if (source) {
      const ClipFormat in = clipFormat(source->name);
      rq.sourceDepth = in.depth;
      rq.sourceComponents = in.components;
    }
    if (!hostConvertsDepth(rq.outputDepth) || !hostConvertsDepth(rq.sourceDepth)) {
      result.status = kOfxStatErrUnsupported;
      return result;
    }
  }
  const bool depthKnown = bytesPerComponent(rq.outputDepth) > 0 && componentCount(rq.outputComponents) > 0;
  // Outside inClipFormats, the announced bytes per pixel (bytes per component times components)
  // must not exceed 16, the size of the float RGBA pixel actually held. Such formats read a prefix
  // of the float rows.
  const bool sourceFormatKnown = bytesPerComponent(rq.sourceDepth) > 0 && componentCount(rq.sourceComponents) > 0 &&
                                 (rq.inClipFormats ||
                                  bytesPerComponent(rq.sourceDepth) * componentCount(rq.sourceComponents) <= 16);
  // The pixel vector must hold exactly 4 floats for each pixel of the source's bounds.
  const bool sourceOk = !sourceImage || (sourceFormatKnown && validBounds(sourceImage->bounds) &&
                                       sourceImage->pixels.size() == pixelCount(sourceImage->bounds) * 4);
  if (!output || !depthKnown || !sourceOk || (rq.outputBounds && !validBounds(*rq.outputBounds))) {
    result.status = kOfxStatErrValue;
    return result;
  }
  // This applies only when a premultiplication is requested, it differs from the clip's, and the
  // clip's components are not RGB. The clip preferences then run again so the output's
  // premultiplication follows the change.
  if (source && !rq.premultiplication.empty() &&
      source->props.getString(kOfxImageEffectPropPreMultiplication) != rq.premultiplication &&
      source->props.getString(kOfxImageEffectPropComponents) != kOfxImageComponentRGB) {
    // The source's alpha is not what the clip said: a host tells the effect
    // and asks its preferences again.
    source->props.setString(kOfxImageEffectPropPreMultiplication, rq.premultiplication);
    clipPreferences();
  }
  // Without a project of its own the frame is the project.
  if (!project_) {
    // Output bounds take precedence over the source's bounds. With neither, projectOf falls back
    // to its fixed rectangle.
    if (rq.outputBounds) useProject(*rq.outputBounds);
    else if (sourceImage) useProject(sourceImage->bounds);
  }
  const OfxRectI project = projectOf(e);

  // The counters are read before the inputs are built. The differences in finish then count only
  // blocks taken during this render and not given back.
  const long memoryBefore = HostState::get().memoryBlocksOut;
  const long imageMemoryBefore = HostState::get().imageMemoryBlocksOut;
  const bool onDevice = rq.openCLDevice || rq.cudaFrames;
  RenderInputs inputs(rq, source ? sourceImage : nullptr, onDevice);
  RenderScope scope(e, rq, inputs);
  // finish runs on every return after the scope exists. A refusal or a supply exception overrides
  // only a successful status, so a plug-in's own error is kept.
  const auto finish = [&] {
    if (!inputs.refusal().empty() && succeeded(result.status)) {
      result.status = kOfxStatErrUnsupported;
      result.failure = inputs.refusal();
    }
    result.supplyError = inputs.supplyError();
    if (result.supplyError && succeeded(result.status)) result.status = kOfxStatFailed;
    result.abortCalls = e.runtime.abortCalls;
    result.imagesNotReleased = e.runtime.imagesOut;
    // The frames' memory ends with this call, so forgotten images go too.
    releaseImagesOf(&e);
    e.runtime.imagesOut = 0;
    result.memoryNotFreed = HostState::get().memoryBlocksOut - memoryBefore;
    result.imageMemoryNotFreed = HostState::get().imageMemoryBlocksOut - imageMemoryBefore;
  };

  // The output covers the effect's region of definition.
  OfxRectI outBounds{0, 0, 0, 0};
  if (rq.outputBounds) {
    outBounds = *rq.outputBounds;
  } else {
    // This is asked only when no output bounds were given. An empty or oversized answer fails with
    // a message, for example "... is empty (0,0 to 0,0)".
    outBounds = askRegionOfDefinition(plugin_, e, inputs, context_, rq.time, rq.renderScale, project);
    if (!validBounds(outBounds)) {
      result.status = kOfxStatErrValue;
      result.failure = "the effect's region of definition at time " + std::to_string(rq.time) + " is " +
                       (isEmptyRect(outBounds) ? "empty" : "too large") + " (" + rectText(outBounds) + ")";
      finish();
      return result;
    }
  }
  inputs.setOutputRegion(outBounds);
  const OfxRectI window = rq.renderWindow.value_or(outBounds);

  // The regions of interest are asked for the render window. This has to come before the source is
  // set up below, because inputs.handedOut uses their answers.
  askRegionsOfInterest(plugin_, e, inputs, rq.time, rq.renderScale, window);
  fetchFramesNeeded(plugin_, e, inputs, rq.time);

  // The plug-in reads the float RGBA pixels given where they are what it
  // asked for (or no conversion is asked for); other formats and device
  // uploads get a converted copy. Only what the effect asked for is handed
  // out (on a GPU, the whole frame).
  std::vector<unsigned char> sourceBytes;
  unsigned char* sourceData = nullptr;
  if (source) {
    // On a CPU without inClipFormats the source is always read in place. With inClipFormats only a
    // Source clip in float RGBA is. On a device it never is, because the upload needs a byte copy.
    const bool inPlace = !onDevice && (!rq.inClipFormats || isFloatRgba(rq.sourceDepth, rq.sourceComponents));
    // A smaller format announced over float pixels (to test a plug-in's
    // checks) reads a prefix of each whole row.
    const bool announcedOnly = inPlace && !isFloatRgba(rq.sourceDepth, rq.sourceComponents);
    // On a device, or with a format only announced, the whole frame is given. Otherwise only the
    // part handed out for the effect's regions of interest is given.
    const OfxRectI given =
        onDevice || announcedOnly ? sourceImage->bounds : inputs.handedOut(source->name, sourceImage->bounds);
    size_t sourceSize = 0;
    int rowBytes = 0;
    if (isEmptyRect(given)) {
      // It asked for nothing of this frame.
    } else if (inPlace) {
      // Plug-ins only read source images.
      const size_t offset = (size_t(given.y1 - sourceImage->bounds.y1) * size_t(sourceImage->width()) +
                             size_t(given.x1 - sourceImage->bounds.x1)) * 4;
      sourceData = reinterpret_cast<unsigned char*>(const_cast<float*>(sourceImage->pixels.data() + offset));
      sourceSize = (sourceImage->pixels.size() - offset) * sizeof(float);
      // rowBytes stays 0 for an announced-only format.
      rowBytes = announcedOnly ? 0 : sourceImage->width() * 4 * int(sizeof(float));
    } else {
      // The rectangles are compared bytewise. A whole frame skips the crop copy.
      const bool whole = std::memcmp(&given, &sourceImage->bounds, sizeof given) == 0;
      const std::vector<float> cropped = whole ? std::vector<float>{} : cropPixels(*sourceImage, given);
      const std::vector<float>& pixels = whole ? sourceImage->pixels : cropped;
      // The copy is packed into the clip's format when formats come from the clips, and is
      // otherwise a byte copy of the floats. Device uploads read this buffer.
      if (rq.inClipFormats) {
        sourceBytes = packPixels(pixels, rq.sourceDepth, rq.sourceComponents);
      } else {
        sourceBytes.resize(pixels.size() * sizeof(float));
        std::memcpy(sourceBytes.data(), pixels.data(), sourceBytes.size());
      }
      sourceData = sourceBytes.data();
      sourceSize = sourceBytes.size();
    }
    source->frame = ClipFrame{};
    // The frame is present only when pixels were handed out, so an empty region leaves the clip
    // with no frame.
    source->frame.present = sourceData != nullptr;
    source->frame.time = rq.time;
    source->frame.bounds = given;
    source->frame.rod = sourceImage->bounds;
    source->frame.depth = rq.sourceDepth;
    source->frame.components = rq.sourceComponents;
    source->frame.pixels = sourceData;
    source->frame.size = sourceSize;
    source->frame.rowBytes = rowBytes;
    source->frame.premultiplication = source->props.getString(kOfxImageEffectPropPreMultiplication);
    // The clip's properties are set to the format actually handed out, so they agree with the
    // frame.
    source->props.setString(kOfxImageEffectPropPixelDepth, rq.sourceDepth);
    source->props.setString(kOfxImageEffectPropComponents, rq.sourceComponents);
  }
  result.bounds = outBounds;
  result.depth = rq.outputDepth;
  result.components = rq.outputComponents;
  const size_t outputSize =
      pixelCount(outBounds) * size_t(componentCount(rq.outputComponents)) * size_t(bytesPerComponent(rq.outputDepth));
  // Direct output means the plug-in writes straight into result.pixels. Device renders always use
  // result.bytes, because uploads and downloads go through it.
  const bool outputDirect = rq.outputAsRgba && !onDevice && isFloatRgba(rq.outputDepth, rq.outputComponents);
  unsigned char* outputData = nullptr;
  if (outputDirect) {
    // An earlier result's memory is reused when large enough, cleared where
    // it is: on the host's threads when it has the frame's size already.
    result.pixels = std::move(rq.outputStorage);
    const size_t floats = pixelCount(outBounds) * 4;
    // Storage of exactly the frame's size is cleared on the host threads. Otherwise assign refills
    // the vector, which keeps its capacity when that suffices.
    if (result.pixels.size() == floats)
      clearOnHostThreads(result.pixels.data(), floats);
    else
      result.pixels.assign(floats, 0.0f);
    outputData = reinterpret_cast<unsigned char*>(result.pixels.data());
  } else {
    // The byte output starts zeroed, so pixels the plug-in leaves unwritten read as zero.
    result.bytes.assign(outputSize, 0);
    outputData = result.bytes.data();
  }
  output->frame = ClipFrame{};
  output->frame.present = true;
  output->frame.time = rq.time;
  output->frame.bounds = outBounds;
  output->frame.rod = outBounds;
  output->frame.depth = rq.outputDepth;
  output->frame.components = rq.outputComponents;
  output->frame.pixels = outputData;
  output->frame.size = outputSize;
  output->frame.premultiplication = output->props.getString(kOfxImageEffectPropPreMultiplication);
  output->props.setString(kOfxImageEffectPropPixelDepth, rq.outputDepth);
  output->props.setString(kOfxImageEffectPropComponents, rq.outputComponents);

  bool passedThrough = false;
  if (rq.honourIdentity) {
    // Identity is asked for the render window. The pass-through happens only when the answer names
    // a clip other than the output. That clip's frame is fetched at the identity time, and a
    // missing frame gives transparent black. Neither the render action nor the sequence bracket is
    // sent.
    const IdentityResult id = isIdentity(rq.time, window);
    Clip* clip = id.identity ? e.findClip(id.clip) : nullptr;
    if (clip && !clip->isOutput()) {
      const std::shared_ptr<const RgbaImage> image = inputs.image(*clip, id.time);
      passThrough(image.get(), outBounds, rq.outputDepth, rq.outputComponents, outputData);
      passedThrough = true;
      result.passedThrough = true;
    }
  }

  if (!passedThrough) {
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
      if (source) {
        // On a device the source is never in place, so sourceBytes holds its copy, or nothing when
        // the effect asked for none of it.
        frames.source = rq.openCLDevice->upload(sourceBytes);
        source->frame.deviceData = frames.source;
      }
      frames.output = rq.openCLDevice->upload(result.bytes);
      output->frame.deviceData = frames.output;
      // If either upload fails, the render fails with a memory error before the render action is
      // sent.
      if ((source && !frames.source) || !frames.output) {
        result.status = kOfxStatErrMemory;
        finish();
      return result;
      }
    }
    PropertySet in;
    in.defineDouble(kOfxPropTime, {rq.time});
    in.defineString(kOfxImageEffectPropFieldToRender, {rq.field});
    in.defineInt(kOfxImageEffectPropRenderWindow, {window.x1, window.y1, window.x2, window.y2});
    in.defineInt(kOfxImageEffectPropRenderQualityDraft, {0});
    defineCommonArgs(in, rq);

    // These are declared here so they live through the render action and the download that follows
    // it.
    std::optional<CudaFrameCopy> cudaSource, cudaOutput;
    if (rq.cudaFrames) {
      if (source) {
        cudaSource.emplace(*rq.cudaFrames, sourceBytes);
        source->frame.deviceData = cudaSource->address();
      }
      cudaOutput.emplace(*rq.cudaFrames, result.bytes);
      output->frame.deviceData = cudaOutput->address();
    }

    // Inside an open sequence only the render action is sent. Otherwise it is bracketed by a begin
    // and end over this single time. A failed begin skips the render. End is always sent after a
    // successful begin, and its failure is reported only when the render succeeded.
    if (sequence_) {
      result.status = plugin_.action(kOfxImageEffectActionRender, e.handle(), &in);
    } else {
      PropertySet seq = sequenceArgs(rq.time, rq.time, rq);
      result.status = plugin_.action(kOfxImageEffectActionBeginSequenceRender, e.handle(), &seq);
      if (succeeded(result.status)) {
        result.status = plugin_.action(kOfxImageEffectActionRender, e.handle(), &in);
        const OfxStatus end = plugin_.action(kOfxImageEffectActionEndSequenceRender, e.handle(), &seq);
        if (succeeded(result.status) && !succeeded(end)) result.status = end;
      }
    }
    // The CUDA output is read back only on success. The OpenCL output is always read back, and a
    // failed download turns success into failure.
    if (cudaOutput && succeeded(result.status)) rq.cudaFrames->download(cudaOutput->address(), result.bytes);
    if (frames.device && !frames.device->download(frames.output, result.bytes) && succeeded(result.status))
      result.status = kOfxStatFailed;
  }

  // Conversion to float RGBA happens only on success. On failure the bytes are kept and pixels
  // stays empty.
  if (rq.outputAsRgba && !outputDirect && succeeded(result.status)) {
    result.pixels = unpackPixels(result.bytes, pixelCount(outBounds), rq.outputDepth, rq.outputComponents);
    result.bytes = {};
  }
  // Only a source given by value hands its pixels back; a sharedSource stays with its caller.
  if (rq.outputAsRgba && rq.source) result.sourcePixels = std::move(rq.source->pixels);
  // finish comes last, so the leak counters cover the whole render, the output conversion
  // included.
  finish();
  return result;
}

}  // namespace emulsa::host
