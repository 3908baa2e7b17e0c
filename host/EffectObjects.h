// The host's side of OpenFX objects: parameters, parameter sets, clips and
// effects (descriptors and instances). The C handles given to plug-ins are
// pointers to these objects.
#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "PropertySet.h"
#include "api/ofx_api.h"

namespace emulsa::host {

class Effect;

struct Param {
  std::string name;
  std::string type;
  PropertySet props;
  // Current value: doubles for the floating types, ints for integer,
  // boolean and choice types, text for string and custom types.
  std::vector<double> doubles;
  std::vector<int> ints;
  std::string text;
  // Parametric parameters: the control points (position, value) of each
  // curve, in increasing position.
  std::vector<std::vector<std::pair<double, double>>> curves;
  bool valueSet = false;  // set by the user or the plug-in since the default

  OfxParamHandle handle() { return reinterpret_cast<OfxParamHandle>(this); }
  static Param* fromHandle(OfxParamHandle h) { return reinterpret_cast<Param*>(h); }
};

// Fills a parameter's properties with the defaults of its type; false for
// a type the host does not know.
bool defineParam(Param& param, const std::string& type, const std::string& name);
// Sets the value of a parameter from its kOfxParamPropDefault.
void resetParamValue(Param& param);
// Number of values a parameter of this type carries, 0 if it has none.
int paramValueCount(const std::string& type);
bool paramHoldsDoubles(const std::string& type);
bool paramHoldsInts(const std::string& type);
bool paramHoldsText(const std::string& type);

// Guards parameter values, which renders read from several threads.
std::mutex& paramValueMutex();

struct ParamSet {
  PropertySet props;
  std::vector<std::unique_ptr<Param>> params;  // in definition order

  Param* find(const std::string& name) const;
  OfxParamSetHandle handle() { return reinterpret_cast<OfxParamSetHandle>(this); }
  static ParamSet* fromHandle(OfxParamSetHandle h) { return reinterpret_cast<ParamSet*>(h); }
};

// One image offered on a clip during a render: the host's own pixel storage.
struct ClipFrame {
  bool present = false;
  double time = 0.0;
  OfxRectI bounds{0, 0, 0, 0};  // the pixels handed out
  OfxRectI rod{0, 0, 0, 0};     // the whole frame's region of definition
  std::string depth = kOfxBitDepthFloat;
  std::string components = kOfxImageComponentRGBA;
  unsigned char* pixels = nullptr;  // the bottom-left pixel of bounds
  size_t size = 0;                  // bytes at pixels
  int rowBytes = 0;                 // 0: rows follow each other without a gap
  std::string premultiplication;                 // empty: premultiplied, opaque for RGB
  void* deviceData = nullptr;  // GPU render: the frame's device copy, handed out as the image data
  std::shared_ptr<const void> storage;  // keeps the pixels of a frame fetched during the render
};

struct Clip {
  std::string name;
  PropertySet props;
  Effect* owner = nullptr;
  ClipFrame frame;  // laid out by the render call (the source at the render time, the output)

  bool isOutput() const { return name == kOfxImageEffectOutputClipName; }
  bool connected() const { return props.getInt(kOfxImageClipPropConnected) != 0; }

  OfxImageClipHandle handle() { return reinterpret_cast<OfxImageClipHandle>(this); }
  static Clip* fromHandle(OfxImageClipHandle h) { return reinterpret_cast<Clip*>(h); }
};

void defineClipDescriptorProperties(PropertySet& props, const std::string& name);

// What a render offers the image effect suite beyond the frames it laid
// out on the clips: other clips and other times, and regions of definition.
// Called from any thread while the render lasts.
class RenderFrames {
 public:
  virtual ~RenderFrames() = default;
  // The image of an input clip at a time, laid out for the effect; null
  // when the clip has no frame then. It stays valid until the render ends.
  virtual const ClipFrame* frame(Clip& clip, double time) = 0;
  // The region of definition of a clip at a time (the output's is the
  // effect's); empty when an input has no frame then.
  virtual OfxRectI regionOfDefinition(Clip& clip, double time) = 0;
};

// State an instance keeps for the calls a render makes back into the host.
struct InstanceRuntime {
  std::function<bool(int)> abortAfter;  // given the 1-based number of the abort() call
  std::atomic<int> abortCalls{0};
  std::atomic<int> imagesOut{0};  // fetched and not yet released
  RenderFrames* frames = nullptr;  // during a render
};

class Effect {
 public:
  explicit Effect(bool instance) : isInstance(instance) {}

  bool isInstance;
  PropertySet props;
  ParamSet params;
  std::vector<std::unique_ptr<Clip>> clips;  // in definition order
  InstanceRuntime runtime;
  std::mutex clipMutex;

  Clip* findClip(const std::string& name) const;
  OfxImageEffectHandle handle() { return reinterpret_cast<OfxImageEffectHandle>(this); }
  static Effect* fromHandle(OfxImageEffectHandle h) { return reinterpret_cast<Effect*>(h); }
};

void defineEffectDescriptorProperties(PropertySet& props);

}  // namespace emulsa::host
