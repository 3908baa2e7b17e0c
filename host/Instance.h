// An effect instance driven the way a host drives it: parameter values,
// change notifications, identity queries and renders of single frames.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ParametricCurve.h"
#include "Plugin.h"

namespace emulsa::host {

class CudaFrames;
class OpenClDevice;

// A float RGBA image: bounds in pixels, rows bottom to top, 4 floats a pixel.
struct RgbaImage {
  OfxRectI bounds{0, 0, 0, 0};
  std::vector<float> pixels;

  int width() const { return bounds.x2 - bounds.x1; }
  int height() const { return bounds.y2 - bounds.y1; }
};

// Frames of an instance's input clips at any time, for a render to fetch
// what the request does not carry: other clips, other times (temporal
// access), the frames an effect says it needs. Called from any thread.
class FrameSupply {
 public:
  virtual ~FrameSupply() = default;
  // The frame of the named clip at time as float RGBA (colour and alpha
  // related as the clip's connection says), or null when the clip has no
  // frame then. May throw: the render then fails and hands the exception
  // back in RenderResult::supplyError.
  virtual std::shared_ptr<const RgbaImage> frame(const std::string& clip, double time) = 0;
};

struct RenderRequest {
  double time = 0.0;
  std::optional<RgbaImage> source;  // none: the source clip has no frame at this time
  // The input clip `source` is a frame of.
  std::string sourceClip = kOfxImageEffectSimpleSourceClipName;
  // Every other frame the effect fetches; none: only `source` is there.
  FrameSupply* supply = nullptr;
  // A source frame the caller keeps, read in place of `source` without a
  // copy (float RGBA requests on the CPU); it must outlive the render.
  const RgbaImage* sharedSource = nullptr;
  // What the host says the source pixels are. The pixels are always given as
  // float RGBA; a smaller format reads a prefix of each row, so any depth and
  // components can be announced to test a plug-in's checks.
  std::string sourceDepth = kOfxBitDepthFloat;
  std::string sourceComponents = kOfxImageComponentRGBA;
  // Output image: the effect's region of definition unless given; depth and
  // components as the host chooses them for the Output clip.
  std::optional<OfxRectI> outputBounds;
  std::string outputDepth = kOfxBitDepthFloat;
  std::string outputComponents = kOfxImageComponentRGBA;
  std::optional<OfxRectI> renderWindow;  // the output bounds unless given
  double renderScale = 1.0;
  std::string field = kOfxImageFieldNone;
  bool sequential = false;
  bool interactive = false;
  unsigned threads = 0;                   // multi-thread suite size, 0 for the hardware's
  std::function<bool(int)> abortAfter;    // abort() returns true when this says so for the n-th call
  bool openCLEnabled = false;
  bool cudaEnabled = false;
  bool metalEnabled = false;
  void* openCLQueue = nullptr;
  void* cudaStream = nullptr;
  void* metalQueue = nullptr;
  // An OpenCL render on this device: the host enables OpenCL, hands the
  // plug-in the device's queue and device copies of the frames, waits for
  // the queue after the render and reads the output back.
  OpenClDevice* openCLDevice = nullptr;
  // A CUDA render on this device: the host enables CUDA, hands the plug-in
  // the device's stream and device copies of the frames, waits for the
  // stream after the render and reads the output back.
  CudaFrames* cudaFrames = nullptr;
  bool honourIdentity = false;  // ask is-identity first and pass the source through if so
  // As a real host does: convert the source into the Source clip's depth and
  // components, make the output in the Output clip's, and ignore the four
  // format fields above. RenderResult::rgba() converts the output back.
  bool inClipFormats = false;
  // How the source's colour relates to its alpha (kOfxImagePreMultiplied,
  // kOfxImageUnPreMultiplied or kOfxImageOpaque), told to the plug-in on the
  // source clip (the output's follows from the clip preferences); empty: as
  // the clip says.
  std::string premultiplication;
  // The output wanted as float RGBA in RenderResult::pixels, bytes left
  // empty: an Output clip in float RGBA gets that buffer itself, any other
  // format is converted. With the source given by move, the render then
  // copies no frame (unless it renders on a GPU).
  bool outputAsRgba = false;
  // With outputAsRgba: memory for RenderResult::pixels (an earlier result's,
  // given back), used when large enough, so frame after frame renders into
  // the same pages.
  std::vector<float> outputStorage;
};

struct RenderResult {
  OfxStatus status = kOfxStatOK;
  std::string failure;          // why the host itself did not render, when it did not
  std::exception_ptr supplyError;  // what the frame supply threw, failing the render
  bool passedThrough = false;  // identity: the identity clip's frame was copied, nothing rendered
  OfxRectI bounds{0, 0, 0, 0};
  std::string depth;
  std::string components;
  std::vector<unsigned char> bytes;  // the output image, rows bottom to top
  std::vector<float> pixels;         // the output as float RGBA, with outputAsRgba
  std::vector<float> sourcePixels;   // with outputAsRgba: the source's pixels, handed back for reuse
  // Leak counters, read when the render has returned.
  int imagesNotReleased = 0;
  long imageMemoryNotFreed = 0;
  long memoryNotFreed = 0;
  int abortCalls = 0;

  // The output as floats; empty unless the depth is float.
  std::vector<float> floats() const;
  // The output as float RGBA whatever its depth and components (8- and
  // 16-bit values scaled to 0..1). Throws std::invalid_argument for a
  // format the host does not convert.
  std::vector<float> rgba() const;
};

struct ClipFormat {
  std::string depth;
  std::string components;
};

// What the plug-in answered in the clip-preferences action.
struct ClipPreferences {
  OfxStatus status = kOfxStatReplyDefault;
  bool frameVarying = false;
  std::string premultiplication;  // of the output
};

// How the host feeds an input clip.
struct ClipConnection {
  bool connected = true;
  // How its frames' colour relates to their alpha.
  std::string premultiplication = kOfxImageUnPreMultiplied;
  // The frames it holds (a sequence), when known.
  std::optional<std::pair<double, double>> frameRange;
};

struct IdentityResult {
  OfxStatus status = kOfxStatReplyDefault;
  bool identity = false;
  std::string clip;
  double time = 0.0;
};

class Instance {
 public:
  // Sends the destroy-instance action.
  ~Instance();
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  const std::string& context() const { return context_; }
  Effect& effect() { return *effect_; }
  Plugin& plugin() { return plugin_; }

  // Parameter values by name. Throws HostError (kOfxStatErrUnknown for an
  // unknown name, kOfxStatErrValue for a parameter of another kind or a
  // bad option).
  Param& param(const std::string& name);
  void setDouble(const std::string& name, double value, int component = 0);
  double getDouble(const std::string& name, int component = 0);
  void setInt(const std::string& name, int value, int component = 0);  // integer, boolean, choice
  int getInt(const std::string& name, int component = 0);
  void setString(const std::string& name, const std::string& value);
  std::string getString(const std::string& name);
  // A choice by option text or, failing that, by index written in digits.
  void setChoice(const std::string& name, const std::string& optionOrIndex);
  std::vector<std::string> choiceOptions(const std::string& name);
  // The control points of curve `index` of a parametric parameter (kept in
  // order of position). Throws HostError for another kind or a curve it
  // does not have.
  void setCurve(const std::string& name, int index, const CurvePoints& points);

  IdentityResult isIdentity(double time, std::optional<OfxRectI> window = {});
  // Connects or disconnects an input clip (unconnected optional clips say
  // so to the effect), tells the effect and runs the clip preferences again.
  // Throws HostError for an unknown clip or the output.
  void connectClip(const std::string& name, const ClipConnection& connection);
  // The input clips in definition order.
  std::vector<std::string> inputClips() const;
  // The project's extent (the frame format), in pixels: the default region
  // of definition of generators and the measure of normalised parameters.
  // Unless set, each render takes the source's bounds.
  void setProject(const OfxRectI& extent);
  // The frames the effect is rendered over.
  void setFrameRange(double first, double last);
  // Brackets the renders of a sequence of frames: renders in between are
  // not each wrapped in begin and end sequence render. `like` gives the
  // render arguments (GPU queues, interactivity).
  OfxStatus beginSequence(double first, double last, const RenderRequest& like = {});
  OfxStatus endSequence();
  // How the output's colour relates to its alpha, as the clip preferences
  // left it (kOfxImagePreMultiplied, kOfxImageUnPreMultiplied, kOfxImageOpaque).
  std::string outputPremultiplication() const;
  // Runs the clip-preferences action and applies the depths and components
  // the plug-in asks for, where they are ones it declared.
  ClipPreferences clipPreferences();
  ClipFormat clipFormat(const std::string& clip) const;
  // begin instance changed, instance changed, end instance changed.
  OfxStatus paramChanged(const std::string& name, const std::string& reason = kOfxChangeUserEdited,
                         double time = 0.0);
  OfxStatus clipChanged(const std::string& name, const std::string& reason = kOfxChangeUserEdited,
                        double time = 0.0);
  // Taken by value: a request moved in gives its source frame to the render.
  RenderResult render(RenderRequest request);

 private:
  friend class Plugin;
  Instance(Plugin& plugin, std::string context, const Effect& descriptor);
  OfxStatus changed(const std::string& type, const std::string& name, const std::string& reason, double time);
  Param& typedParam(const std::string& name, bool (*holds)(const std::string&), const char* kind);
  // Spatial defaults given in normalised coordinates, in pixels of the
  // current project size, for parameters nobody has set.
  void applyNormalisedDefaults();
  void useProject(const OfxRectI& extent);

  std::shared_ptr<Bundle> keepLoaded_;
  Plugin& plugin_;
  std::string context_;
  std::unique_ptr<Effect> effect_;
  std::optional<OfxRectI> project_;
  std::optional<std::pair<double, double>> sequence_;  // between begin and end sequence render
  RenderRequest sequenceArgs_;
};

}  // namespace emulsa::host
