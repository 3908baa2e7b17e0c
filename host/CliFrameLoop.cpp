#include "CliFrameLoop.h"

#include <cstring>
#include <mutex>
#include <optional>
#include <utility>

#include "BackgroundTask.h"
#include "HostState.h"
#include "RenderInputs.h"
#include "SuiteParts.h"

namespace emulsa::host {
namespace {

// Pixel buffers of frames done with, handed to the frames that follow: a
// frame's memory is then not given back and faulted in afresh (and zeroed)
// every frame. Holds a few at most.
class SpareBuffers {
 public:
  std::vector<float> take() {
    std::lock_guard lock(mutex_);
    if (spares_.empty()) return {};
    std::vector<float> buffer = std::move(spares_.back());
    spares_.pop_back();
    return buffer;
  }
  void give(std::vector<float> buffer) {
    std::lock_guard lock(mutex_);
    if (spares_.size() < kKept && !buffer.empty()) spares_.push_back(std::move(buffer));
  }

 private:
  static constexpr size_t kKept = 2;
  std::mutex mutex_;
  std::vector<std::vector<float>> spares_;
};

// Where the output's pixels lie in its file: the display window is the
// project's; an output covering exactly the project, from a file without a
// data window of its own, needs none.
std::optional<FileWindows> outputWindows(const std::optional<FileWindows>& input, const OfxRectI& project,
                                         const OfxRectI& bounds) {
  if (input) {
    FileWindows w = *input;
    w.display = project;
    return w;
  }
  if (std::memcmp(&project, &bounds, sizeof bounds) == 0 || isEmptyRect(project)) return std::nullopt;
  return FileWindows{project, 0, 0};
}

// Renders one frame; its source pixels move into the render and the output
// comes back as float RGBA with straight alpha in the frame's image.
void renderFrame(Instance& instance, const FrameJob& job, ImageFile& frame, const FrameLoopOptions& options,
                 SpareBuffers& spares) {
  RenderRequest request;
  request.time = job.time;
  request.supply = options.supply;
  if (options.source) request.sourceClip = options.source->clip;
  if (!job.input.empty()) {
    request.premultiplication = premultiplicationOf(frame);
    request.source = std::move(frame.image);
  } else {
    frame.channels = 4;
    frame.colourSpace = options.generatedColourSpace;
  }
  request.threads = options.threads;
  request.sequential = true;
  request.honourIdentity = true;
  request.inClipFormats = true;
  request.outputAsRgba = true;
  request.outputStorage = spares.take();
  request.openCLDevice = options.openCLDevice;
  request.cudaFrames = options.cudaFrames;
  RenderResult result = instance.render(std::move(request));
  if (options.supply) options.supply->renderDone();
  if (result.supplyError) std::rethrow_exception(result.supplyError);
  if (result.status != kOfxStatOK)
    throw HostError(result.status, "render of " + (job.input.empty() ? job.output : job.input) + " failed: " +
                                       (result.failure.empty() ? statusName(result.status) : result.failure) +
                                       (result.status == kOfxStatErrMemory ? " (out of memory)" : ""));
  frame.image.bounds = result.bounds;
  frame.image.pixels = std::move(result.pixels);
  // Files are written from straight colour.
  if (instance.outputPremultiplication() == kOfxImagePreMultiplied) unpremultiply(frame.image.pixels);
  frame.windows = outputWindows(frame.windows, options.project, result.bounds);
  spares.give(std::move(result.sourcePixels));
}

// How a frame's output is written: at the depth asked for or its input's
// (a generated frame: the format's default), with the settings that made it.
WriteOptions outputFormat(const FrameJob& job, const ImageFile& frame, const FrameLoopOptions& options) {
  WriteOptions format;
  format.compression = options.compression;
  format.depth = outputDepth(job.output, options.depth,
                             job.input.empty() ? std::nullopt : std::optional<SampleDepth>(frame.depth));
  format.settingsRecord = options.settingsRecord;
  format.software = options.software;
  return format;
}

// Brackets the frames in begin and end sequence render; ended on every way out.
struct SequenceScope {
  Instance& instance;
  SequenceScope(Instance& i, const std::vector<FrameJob>& jobs, const FrameLoopOptions& options) : instance(i) {
    RenderRequest like;
    like.sequential = true;
    like.openCLDevice = options.openCLDevice;
    like.cudaFrames = options.cudaFrames;
    const OfxStatus st = instance.beginSequence(jobs.front().time, jobs.back().time, like);
    if (!succeeded(st)) throw HostError(st, "the plug-in refused to begin rendering the frames: " + statusName(st));
  }
  ~SequenceScope() { instance.endSequence(); }
};

}  // namespace

void renderFrames(Instance& instance, const std::vector<FrameJob>& jobs, const FrameColour& colour,
                  const FrameLoopOptions& options, Progress& progress) {
  if (jobs.empty()) return;
  // Declared before the tasks, whose jobs use them until they are destroyed.
  ImageFile next;
  SpareBuffers spares;
  BackgroundTask reader;
  BackgroundTask writer;
  const auto startReading = [&](size_t i) {
    if (jobs[i].input.empty()) return;
    reader.start([&next, &jobs, &options, &colour, &spares, i] {
      next = options.source ? readClipFrame(*options.source, jobs[i].input, options.memoryLimit, colour, spares.take(),
                                            jobs[i].output, options.compression)
                            : readFrameForEffect(jobs[i].input, options.memoryLimit, colour, spares.take(),
                                                 jobs[i].output, options.compression);
    });
  };
  SequenceScope sequence(instance, jobs, options);
  // When a frame fails, the frame before it (being written) is finished
  // first; if that fails too, its failure is the one reported. A frame
  // being read ahead is left to end and forgotten.
  const auto afterEarlierFrames = [&](auto&& step) {
    try {
      step();
    } catch (...) {
      writer.wait();
      throw;
    }
  };

  // Progress belongs to the writer while the loop runs: each frame's time
  // counts from the end of the frame before it (for the first, from here).
  progress.frameStarted();
  startReading(0);
  for (size_t i = 0; i < jobs.size(); ++i) {
    const FrameJob& job = jobs[i];
    ImageFile frame;
    afterEarlierFrames([&] { reader.wait(); });
    frame = std::exchange(next, ImageFile{});
    if (i + 1 < jobs.size()) startReading(i + 1);
    afterEarlierFrames([&] { renderFrame(instance, job, frame, options, spares); });
    writer.wait();
    writer.start([&progress, &colour, &job, &options, &spares, frame = std::move(frame)]() mutable {
      const std::string warning = writeFrameFromEffect(job.output, frame.image, frame, colour, outputFormat(job, frame, options));
      spares.give(std::move(frame.image.pixels));
      progress.frameDone(job.time, job.input.empty() ? "(no input)" : job.input, job.output);
      if (!warning.empty()) progress.warn(warning);
      progress.frameStarted();
    });
  }
  writer.wait();
}

}  // namespace emulsa::host
