// The input clips of emulsa render: which file (a still or a numbered
// sequence) feeds which clip of the effect, and the frames of those files
// handed to renders on demand.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "CliColour.h"
#include "Instance.h"
#include "Sequence.h"

namespace emulsa::host {

// One input clip fed from files.
struct ClipFiles {
  std::string clip;  // the effect's clip name
  std::string path;  // as given: a file, or a pattern frame.####.exr
  std::optional<SequencePattern> sequence;
  // A clip that takes only alpha (a mask): read as it is, without colour
  // conversion, a one-channel (grey) file giving its alpha.
  bool alphaOnly = false;

  ClipFiles(std::string clipName, std::string filePath);
  // The file of the frame at a time: the nearest frame of a sequence, the
  // still at every time.
  std::string pathAt(double time) const;
};

// Reads the frames renders ask for, converted into the effect's I/O space
// (masks as they are). A frame a render used is kept for the next render,
// which a temporal effect usually asks for again; the others are let go.
class FileFrames final : public FrameSupply {
 public:
  FileFrames(std::vector<ClipFiles> clips, const FrameColour& colour, uint64_t memoryLimit);

  // Null for a clip fed by no file, and for a frame of a sequence that is
  // not on disk. Throws ImageFileError for a file that cannot be read.
  std::shared_ptr<const RgbaImage> frame(const std::string& clip, double time) override;
  // Between renders: forgets the frames the render before did not use.
  void renderDone();

  const std::vector<ClipFiles>& clips() const { return clips_; }

 private:
  struct Kept {
    std::shared_ptr<const RgbaImage> image;
    bool used = true;
  };
  std::vector<ClipFiles> clips_;
  const FrameColour& colour_;
  uint64_t memoryLimit_;
  std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, Kept> kept_;  // by clip and file
};

// The frame file read as the effect takes it: colour converted into its I/O
// space, or, for a clip of alpha only, with grey as alpha and no conversion.
ImageFile readClipFrame(const ClipFiles& clip, const std::string& path, uint64_t memoryLimit,
                        const FrameColour& colour, std::vector<float> storage = {});

}  // namespace emulsa::host
