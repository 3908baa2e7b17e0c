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
#include "CliRenderOptions.h"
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

// The context asked for, else: without inputs a generator (or the general
// context, whose inputs may all be optional); with inputs the filter context
// when it has every clip named, else the general one. Throws UsageError for
// a context the plug-in does not have.
std::string chooseContext(Plugin& plugin, const RenderOptions& o);

// Which file feeds which clip: the positional INPUT goes to Source, or to
// the effect's only mandatory input; --clip names its clip. Every mandatory
// input must be fed. Throws UsageError naming the clips.
std::vector<ClipFiles> resolveClips(Instance& instance, const RenderOptions& o);

// Tells the effect which clips are fed, with how their frames' alpha is
// stored and the frames they hold; returns the project's extent (the
// source's first frame's display window, unless the command line gives
// one). `source` is the clip the frame loop reads ahead, if any.
OfxRectI connectClips(Instance& instance, const std::vector<ClipFiles>& clips, const ClipFiles* source,
                      double firstTime, const RenderOptions& o);

// Every frame at these times of a mandatory clip other than `source` must be
// readable before the first is rendered; an optional clip's sequence may
// lack frames. Throws UsageError.
void checkClipFrames(Instance& instance, const std::vector<ClipFiles>& clips, const ClipFiles* source,
                     const std::vector<double>& times);

// The frame file read as the effect takes it: colour converted into its I/O
// space, or, for a clip of alpha only, with grey as alpha and no conversion.
// outputPath and compression: where the frame's render will be written,
// counted in the memory it needs (see readFrameForEffect).
ImageFile readClipFrame(const ClipFiles& clip, const std::string& path, uint64_t memoryLimit,
                        const FrameColour& colour, std::vector<float> storage = {},
                        const std::string& outputPath = {}, const std::string& compression = {});

}  // namespace emulsa::host
