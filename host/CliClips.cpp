/*
 * Matches the files on the emulsa render command line to an effect's input clips and supplies
 * their frames. chooseContext works on the plug-in, before an instance exists. resolveClips then
 * assigns files to that instance's input clips. connectClips tells the instance each clip's
 * premultiplication and frame range and returns the project extent, and checkClipFrames checks the
 * other clips' files ahead of rendering. During renders, FileFrames reads frames on request into a
 * map keyed by clip and path, guarded by a mutex; renderDone prunes that map between renders.
 */
#include "CliClips.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "Cli.h"
#include "CliPlugins.h"

namespace emulsa::host {
namespace {

// Builds the comma-separated list used in error messages; an empty list reads "none".
std::string joined(const std::vector<std::string>& items) {
  std::string s;
  for (const auto& item : items) s += (s.empty() ? "" : ", ") + item;
  return s.empty() ? "none" : s;
}

// A nonzero optional property on the described clip marks it optional; callers pass names taken
// from the instance's input clips.
bool optionalClip(Instance& instance, const std::string& clip) {
  return instance.effect().findClip(clip)->props.getInt(kOfxImageClipPropOptional) != 0;
}

// The output clip never counts, so naming it with --clip cannot steer the choice of context.
bool hasClip(const Effect& described, const std::string& name) {
  for (const auto& clip : described.clips)
    if (clip->name == name && name != kOfxImageEffectOutputClipName) return true;
  return false;
}

}  // namespace

// Order of choice: an explicit --context, else the contexts below in turn, else the plug-in's
// first context. For example, with no input and no clips, a plug-in offering general and filter
// gets general. With --clip Mask=m.png, filter is taken only if its descriptor has a Mask clip,
// else general.
std::string chooseContext(Plugin& plugin, const RenderOptions& o) {
  const auto has = [&plugin](const char* context) { return plugin.supportsContext(context); };
  if (!o.context.empty()) {
    if (plugin.supportsContext(o.context)) return o.context;
    std::string offered;
    for (const auto& c : plugin.contexts()) offered += (offered.empty() ? "" : ", ") + shortContextName(c);
    throw UsageError("plug-in " + plugin.info().identifier + " has no " + shortContextName(o.context) +
                     " context (it has " + (offered.empty() ? "none" : offered) + ")");
  }
  // No files at all: a generator first, then contexts whose inputs may all be optional.
  if (o.input.empty() && o.clips.empty()) {
    for (const char* c : {kOfxImageEffectContextGenerator, kOfxImageEffectContextGeneral, kOfxImageEffectContextFilter})
      if (has(c)) return c;
  }
  // With no --clip options `all` stays true, so filter wins whenever it is offered.
  for (const char* c : {kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral}) {
    if (!has(c)) continue;
    const Effect& described = plugin.contextDescriptor(c);
    bool all = true;
    for (const auto& clip : o.clips) all = all && hasClip(described, clip.first);
    if (all) return c;
  }
  if (has(kOfxImageEffectContextGeneral)) return kOfxImageEffectContextGeneral;
  if (has(kOfxImageEffectContextFilter)) return kOfxImageEffectContextFilter;
  // Reached only when neither filter nor general exists, e.g. a generator-only plug-in given an
  // input.
  const auto all = plugin.contexts();
  if (all.empty()) throw HostError(kOfxStatErrUnsupported, "plug-in " + plugin.info().identifier + " has no context");
  return all.front();
}

// Mandatory inputs are collected first so that the positional INPUT can target the single one, and
// so that every one can be checked as fed at the end.
std::vector<ClipFiles> resolveClips(Instance& instance, const RenderOptions& o) {
  const std::string& id = instance.plugin().info().identifier;
  const std::vector<std::string> inputs = instance.inputClips();
  std::vector<std::string> mandatory;
  for (const auto& name : inputs)
    if (!optionalClip(instance, name)) mandatory.push_back(name);
  std::vector<ClipFiles> clips;
  // INPUT goes to Source if present, else to the only mandatory input, else to a lone optional
  // input; zero or several candidates are refused.
  if (!o.input.empty()) {
    std::string target;
    if (std::find(inputs.begin(), inputs.end(), kOfxImageEffectSimpleSourceClipName) != inputs.end())
      target = kOfxImageEffectSimpleSourceClipName;
    else if (mandatory.size() == 1)
      target = mandatory.front();
    else if (mandatory.empty() && inputs.size() == 1)
      target = inputs.front();
    else if (inputs.empty())
      throw UsageError("plug-in " + id + " takes no input in the " + shortContextName(instance.context()) +
                       " context: give OUTPUT alone");
    else
      throw UsageError("plug-in " + id + " has no clip Source but the inputs " + joined(inputs) +
                       ": give each with --clip NAME=FILE, and OUTPUT alone");
    clips.emplace_back(target, o.input);
  }
  // Each --clip must name an input of this context and may not repeat a clip already fed,
  // including the one INPUT took.
  for (const auto& [name, path] : o.clips) {
    if (std::find(inputs.begin(), inputs.end(), name) == inputs.end())
      throw UsageError("plug-in " + id + " has no input clip " + name + " in the " +
                       shortContextName(instance.context()) + " context (its inputs: " + joined(inputs) + ")");
    for (const ClipFiles& c : clips)
      if (c.clip == name) throw UsageError("clip " + name + " is given twice");
    clips.emplace_back(name, path);
  }
  for (const auto& name : mandatory) {
    bool fed = false;
    for (const ClipFiles& c : clips) fed = fed || c.clip == name;
    if (!fed)
      throw UsageError("plug-in " + id + " needs its input clip " + name + ": give " +
                       (name == kOfxImageEffectSimpleSourceClipName ? "INPUT and OUTPUT, or --clip Source=FILE"
                                                                    : "--clip " + name + "=FILE"));
  }
  // A clip whose format has only alpha components is read without colour conversion (see
  // readClipFrame).
  for (ClipFiles& c : clips) c.alphaOnly = instance.clipFormat(c.clip).components == kOfxImageComponentAlpha;
  return clips;
}

// Project extent precedence: --format-from is assigned after --size, so it wins when both are
// given; otherwise the source clip's first frame; otherwise 1920x1080.
OfxRectI connectClips(Instance& instance, const std::vector<ClipFiles>& clips, const ClipFiles* source,
                      double firstTime, const RenderOptions& o) {
  std::optional<OfxRectI> project;
  if (o.size) project = OfxRectI{0, 0, o.size->first, o.size->second};
  if (!o.formatFrom.empty()) project = probeImageFile(o.formatFrom).format();
  for (const ClipFiles& clip : clips) {
    ClipConnection connection;
    std::vector<long> onDisk;
    // A sequence's frame range spans its first and last frame numbers on disk, e.g. 1001 to 1100,
    // whatever gaps lie between.
    if (clip.sequence) onDisk = framesOnDisk(*clip.sequence);
    if (!onDisk.empty()) connection.frameRange = std::make_pair(double(onDisk.front()), double(onDisk.back()));
    std::string sample = clip.pathAt(firstTime);
    std::error_code ec;
    // If the frame at the first time is missing, the first frame on disk is probed instead; a
    // sequence with no frames is not probed.
    if (clip.sequence && !std::filesystem::exists(sample, ec))
      sample = onDisk.empty() ? std::string() : framePath(*clip.sequence, onDisk.front());
    if (!sample.empty()) {
      const ImageFileInfo info = probeImageFile(sample);
      // Two channels (grey and alpha) or four or more mean stored alpha, taken as unpremultiplied;
      // one or three channels mean opaque.
      connection.premultiplication = info.channels == 2 || info.channels >= 4 ? kOfxImageUnPreMultiplied : kOfxImageOpaque;
      // Only the source clip sets the extent, and only when the command line gave none.
      if (!project && &clip == source) project = info.format();
    }
    instance.connectClip(clip.clip, connection);
  }
  return project.value_or(OfxRectI{0, 0, 1920, 1080});
}

// The source is skipped because the frame loop reads it ahead itself. Missing frames of an
// optional sequence are passed over; anything else unreadable throws, with a "not found" message
// when the file does not exist.
void checkClipFrames(Instance& instance, const std::vector<ClipFiles>& clips, const ClipFiles* source,
                     const std::vector<double>& times) {
  for (const ClipFiles& clip : clips) {
    if (&clip == source) continue;
    const bool optional = optionalClip(instance, clip.clip);
    for (double time : times) {
      const std::string path = clip.pathAt(time);
      if (const std::string why = whyNotReadable(path); !why.empty()) {
        if (clip.sequence && optional) continue;
        throw UsageError(std::filesystem::exists(path) ? why : "input frame not found: " + path);
      }
      // A still is the same file at every time, so checking it once is enough.
      if (!clip.sequence) break;
    }
  }
}

ClipFiles::ClipFiles(std::string clipName, std::string filePath)
    : clip(std::move(clipName)), path(std::move(filePath)), sequence(parseSequence(path)) {}

// Times round to the nearest frame: 12.5 reads frame 13, 12.4 reads frame 12.
std::string ClipFiles::pathAt(double time) const {
  return sequence ? framePath(*sequence, std::lround(time)) : path;
}

// An alpha-only clip is read with straight alpha and no conversion. For a one-channel file the
// first value of each four-value pixel is copied into its alpha, so the grey becomes the mask.
ImageFile readClipFrame(const ClipFiles& clip, const std::string& path, uint64_t memoryLimit,
                        const FrameColour& colour, std::vector<float> storage, const std::string& outputPath,
                        const std::string& compression) {
  if (!clip.alphaOnly)
    return readFrameForEffect(path, memoryLimit, colour, std::move(storage), outputPath, compression);
  ImageFile file = readImageFile(path, memoryLimit, AlphaForm::Straight, std::move(storage));
  if (file.channels == 1)
    for (size_t i = 0; i + 3 < file.image.pixels.size(); i += 4) file.image.pixels[i + 3] = file.image.pixels[i];
  return file;
}

FileFrames::FileFrames(std::vector<ClipFiles> clips, const FrameColour& colour, uint64_t memoryLimit)
    : clips_(std::move(clips)), colour_(colour), memoryLimit_(memoryLimit) {}

// The path is worked out before locking; the read itself happens under the lock, so concurrent
// requests for one frame read it once.
std::shared_ptr<const RgbaImage> FileFrames::frame(const std::string& clip, double time) {
  const ClipFiles* files = nullptr;
  for (const ClipFiles& c : clips_)
    if (c.clip == clip) files = &c;
  if (!files || !std::isfinite(time)) return nullptr;
  const std::string path = files->pathAt(time);
  std::lock_guard lock(mutex_);
  const auto key = std::make_pair(clip, path);
  if (auto it = kept_.find(key); it != kept_.end()) {
    it->second.used = true;
    return it->second.image;
  }
  // A sequence holds the frames it has; a still must be there.
  std::error_code ec;
  // A still is not checked here: a missing still makes the read throw.
  if (files->sequence && !std::filesystem::exists(path, ec)) return nullptr;
  auto image = std::make_shared<RgbaImage>(readClipFrame(*files, path, memoryLimit_, colour_).image);
  // Stored as used so that it survives the renderDone that follows this render.
  kept_[key] = Kept{image, true};
  return image;
}

// Mark and sweep: an entry used since the last call survives with its flag cleared, and one left
// unused is erased. For example, if one render uses frames 10 and 11 and the next uses 11 and 12,
// frame 10 is dropped after the second render.
void FileFrames::renderDone() {
  std::lock_guard lock(mutex_);
  for (auto it = kept_.begin(); it != kept_.end();) {
    if (it->second.used) {
      it->second.used = false;
      ++it;
    } else {
      it = kept_.erase(it);
    }
  }
}

}  // namespace emulsa::host
