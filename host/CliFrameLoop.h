// The frame loop of emulsa render: while the plug-in renders frame i, one
// thread reads (and colour-converts) frame i + 1 and another writes frame
// i - 1. At most one frame is read ahead and one written behind, so memory
// stays bounded; frames are written in order, and the first frame that
// fails (reading, rendering or writing) stops the run with its own error:
// every frame before it is written, none after it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "CliClips.h"
#include "CliColour.h"
#include "Instance.h"
#include "Progress.h"

namespace emulsa::host {

struct FrameJob {
  double time;
  std::string input;  // the frame of the source clip; empty when the effect has none fed
  std::string output;
};

struct FrameLoopOptions {
  uint64_t memoryLimit = kDefaultMemoryBudget;
  unsigned threads = 0;  // the host's render threads; reading and writing use two more
  OpenClDevice* openCLDevice = nullptr;
  CudaFrames* cudaFrames = nullptr;
  std::string compression;  // of the output files; empty for the format's default
  std::optional<SampleDepth> depth;  // of the output files; none: after each input (see outputDepth)
  std::string settingsRecord;        // recorded in each output's header
  std::string software;              // the Software field of each output
  // The clip the jobs' inputs feed (read ahead, one frame at a time), and
  // the frames of every input clip at any time for what else a render asks.
  const ClipFiles* source = nullptr;
  FileFrames* supply = nullptr;
  // The project's extent: the display window of the outputs.
  OfxRectI project{0, 0, 0, 0};
  // Colour space of frames made without an input (the effect's I/O space).
  std::string generatedColourSpace;
};

// Renders the jobs in order through the instance. Throws the first frame's
// failure (ImageFileError, HostError, UsageError) once the frames before it
// are written.
void renderFrames(Instance& instance, const std::vector<FrameJob>& jobs, const FrameColour& colour,
                  const FrameLoopOptions& options, Progress& progress);

}  // namespace emulsa::host
