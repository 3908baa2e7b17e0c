// The frame loop of emulsa render: while the plug-in renders frame i, one
// thread reads (and colour-converts) frame i + 1 and another writes frame
// i - 1. At most one frame is read ahead and one written behind, so memory
// stays bounded; frames are written in order, and the first frame that
// fails (reading, rendering or writing) stops the run with its own error:
// every frame before it is written, none after it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "CliColour.h"
#include "Instance.h"
#include "Progress.h"

namespace emulsa::host {

struct FrameJob {
  double time;
  std::string input;
  std::string output;
};

struct FrameLoopOptions {
  uint64_t memoryLimit = kDefaultMemoryBudget;
  unsigned threads = 0;  // the host's render threads; reading and writing use two more
  OpenClDevice* openCLDevice = nullptr;
  CudaFrames* cudaFrames = nullptr;
  std::string compression;  // of the output files; empty for the format's default
};

// Renders the jobs in order through the instance. Throws the first frame's
// failure (ImageFileError, HostError, UsageError) once the frames before it
// are written.
void renderFrames(Instance& instance, const std::vector<FrameJob>& jobs, const FrameColour& colour,
                  const FrameLoopOptions& options, Progress& progress);

}  // namespace emulsa::host
