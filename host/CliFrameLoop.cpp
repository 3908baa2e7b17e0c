#include "CliFrameLoop.h"

#include <utility>

#include "BackgroundTask.h"
#include "HostState.h"
#include "SuiteParts.h"

namespace emulsa::host {
namespace {

// Renders one frame; its source pixels move into the render and the output
// comes back as float RGBA in the frame's image.
void renderFrame(Instance& instance, const FrameJob& job, ImageFile& frame, const FrameLoopOptions& options) {
  RenderRequest request;
  request.time = job.time;
  request.premultiplication = premultiplicationOf(frame);
  request.source = std::move(frame.image);
  request.threads = options.threads;
  request.sequential = true;
  request.honourIdentity = true;
  request.inClipFormats = true;
  request.outputAsRgba = true;
  request.openCLDevice = options.openCLDevice;
  request.cudaFrames = options.cudaFrames;
  RenderResult result = instance.render(std::move(request));
  if (result.status != kOfxStatOK)
    throw HostError(result.status, "render of " + job.input + " failed: " + statusName(result.status) +
                                       (result.status == kOfxStatErrMemory ? " (out of memory)" : ""));
  frame.image.bounds = result.bounds;
  frame.image.pixels = std::move(result.pixels);
}

}  // namespace

void renderFrames(Instance& instance, const std::vector<FrameJob>& jobs, const FrameColour& colour,
                  const FrameLoopOptions& options, Progress& progress) {
  if (jobs.empty()) return;
  // Declared before the tasks, whose jobs use it until they are destroyed.
  ImageFile next;
  BackgroundTask reader;
  BackgroundTask writer;
  const auto startReading = [&](size_t i) {
    reader.start([&next, &jobs, &options, &colour, i] {
      next = readFrameForEffect(jobs[i].input, options.memoryLimit, colour);
    });
  };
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
    afterEarlierFrames([&] { renderFrame(instance, job, frame, options); });
    writer.wait();
    writer.start([&progress, &colour, &job, &options, frame = std::move(frame)]() mutable {
      const std::string warning = writeFrameFromEffect(job.output, frame.image, frame, colour, options.compression);
      progress.frameDone(job.time, job.input, job.output);
      if (!warning.empty()) progress.warn(warning);
      progress.frameStarted();
    });
  }
  writer.wait();
}

}  // namespace emulsa::host
