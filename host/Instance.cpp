/*
 * Builds a running effect instance from a plug-in's descriptor and drives its actions. The
 * constructor copies the descriptor's properties, clips and parameters, gives every clip one pixel
 * depth and its own components, sets a 1920x1080 project, then runs the create-instance action and
 * clip preferences. Afterwards the host sets the project, frame range, input connections and
 * parameter values. The typed setters and getters check the parameter's type and component and
 * hold the shared parameter-value mutex while they touch the value. Change notices are wrapped in
 * begin and end instance-changed actions, and the destructor ends any open sequence before
 * destroying the instance.
 */
#include "Instance.h"

#include <algorithm>
#include <cstring>

#include "HostState.h"
#include "OfxApiAdditions.h"
#include "PixelFormats.h"
#include "SuiteParts.h"

namespace emulsa::host {

namespace {

// The depth and components the host gives a clip: the richest the plug-in
// accepts (float, then 16-bit, then 8-bit; RGBA, then RGB, then Alpha), else
// the first it lists, which the host cannot convert to.
std::string firstAccepted(const std::vector<std::string>& accepted, std::initializer_list<const char*> preferred) {
  // With no list from the plug-in, the first preferred value is used: float depth, or RGBA
  // components.
  if (accepted.empty()) return *preferred.begin();
  for (const char* p : preferred)
    if (std::find(accepted.begin(), accepted.end(), p) != accepted.end()) return p;
  // Nothing preferred is listed, so the plug-in's first entry is returned as it is. For example, a
  // list of only YUVA components gives YUVA.
  return accepted.front();
}

// The depth comes from the effect's descriptor, not from a clip, so the constructor gives every
// clip the same depth.
std::string chooseDepth(const Effect& descriptor) {
  return firstAccepted(descriptor.props.getStrings(kOfxImageEffectPropSupportedPixelDepths),
                       {kOfxBitDepthFloat, kOfxBitDepthShort, kOfxBitDepthByte});
}

// Components are chosen per clip from that clip's own supported list.
std::string chooseComponents(const Clip& clip) {
  return firstAccepted(clip.props.getStrings(kOfxImageEffectPropSupportedComponents),
                       {kOfxImageComponentRGBA, kOfxImageComponentRGB, kOfxImageComponentAlpha});
}


// Gives a new instance clip its format and fixed defaults. The 0..0 frame ranges stay until
// setFrameRange sets the output's range or connectClip sets an input's range.
void defineInstanceClip(Clip& clip, const std::string& depth) {
  PropertySet& p = clip.props;
  setClipFormat(clip, depth, chooseComponents(clip));
  // The host feeds the output and every mandatory input; an optional input
  // is connected only when the user gives it something.
  p.setInt(kOfxImageClipPropConnected, clip.isOutput() || !p.getInt(kOfxImageClipPropOptional) ? 1 : 0);
  p.setDouble(kOfxImagePropPixelAspectRatio, 1.0);
  p.setDouble(kOfxImageEffectPropFrameRate, 24.0);
  p.setDoubles(kOfxImageEffectPropFrameRange, {0.0, 0.0});
  p.setDouble(kOfxImageEffectPropUnmappedFrameRate, 24.0);
  p.setDoubles(kOfxImageEffectPropUnmappedFrameRange, {0.0, 0.0});
  p.setString(kOfxImageClipPropFieldOrder, kOfxImageFieldNone);
  p.setInt(kOfxImageClipPropContinuousSamples, 0);
}

}  // namespace

// The unmapped depth and components are set equal to the mapped ones, so plug-ins see no
// conversion between what the clip holds and what they get.
void setClipFormat(Clip& clip, const std::string& depth, const std::string& components) {
  PropertySet& p = clip.props;
  p.setString(kOfxImageEffectPropPixelDepth, depth);
  p.setString(kOfxImageEffectPropComponents, components);
  p.setString(kOfxImageClipPropUnmappedPixelDepth, depth);
  p.setString(kOfxImageClipPropUnmappedComponents, components);
  // RGB has no alpha to relate to; otherwise the state the clip was given
  // stays (premultiplied until told).
  if (components == kOfxImageComponentRGB)
    p.setString(kOfxImageEffectPropPreMultiplication, kOfxImageOpaque);
  else if (p.getString(kOfxImageEffectPropPreMultiplication).empty())
    p.setString(kOfxImageEffectPropPreMultiplication, kOfxImagePreMultiplied);
}

// Size is the extent's width and height, offset its bottom-left corner, extent its top-right
// corner. For example, {100, 50, 2020, 1130} gives size 1920x1080, offset 100,50 and extent
// 2020,1130. applyNormalisedDefaults runs only after all three are stored.
void Instance::useProject(const OfxRectI& r) {
  PropertySet& p = effect_->props;
  p.setDoubles(kOfxImageEffectPropProjectSize, {double(r.x2 - r.x1), double(r.y2 - r.y1)});
  p.setDoubles(kOfxImageEffectPropProjectOffset, {double(r.x1), double(r.y1)});
  p.setDoubles(kOfxImageEffectPropProjectExtent, {double(r.x2), double(r.y2)});
  applyNormalisedDefaults();
}

// Unlike useProject, this also records the extent in project_. The constructor's default project
// is not recorded.
void Instance::setProject(const OfxRectI& extent) {
  project_ = extent;
  useProject(extent);
}

// Duration counts both ends: frames 1 to 100 give 100. Only the output clip's range follows;
// inputs get theirs from connectClip.
void Instance::setFrameRange(double first, double last) {
  Effect& e = *effect_;
  e.props.setDoubles(kOfxImageEffectPropFrameRange, {first, last});
  e.props.setDouble(kOfxImageEffectInstancePropEffectDuration, last - first + 1.0);
  if (Clip* output = e.findClip(kOfxImageEffectOutputClipName)) {
    output->props.setDoubles(kOfxImageEffectPropFrameRange, {first, last});
    output->props.setDoubles(kOfxImageEffectPropUnmappedFrameRange, {first, last});
  }
}

// Names of the clips that are not the output, in the descriptor's order.
std::vector<std::string> Instance::inputClips() const {
  std::vector<std::string> names;
  for (const auto& clip : effect_->clips)
    if (!clip->isOutput()) names.push_back(clip->name);
  return names;
}

// Throws for an unknown name or for the output clip. The properties are set before clipChanged and
// clipPreferences run, so the plug-in sees the new connection when it responds.
void Instance::connectClip(const std::string& name, const ClipConnection& connection) {
  Clip* clip = effect_->findClip(name);
  if (!clip || clip->isOutput()) throw HostError(kOfxStatErrUnknown, "the effect has no input clip '" + name + "'");
  PropertySet& p = clip->props;
  p.setInt(kOfxImageClipPropConnected, connection.connected ? 1 : 0);
  // An RGB clip keeps the opaque state setClipFormat gave it, whatever the connection says.
  if (p.getString(kOfxImageEffectPropComponents) != kOfxImageComponentRGB)
    p.setString(kOfxImageEffectPropPreMultiplication, connection.premultiplication);
  // Without a frame range, the clip keeps the range it had, 0..0 at first.
  if (connection.frameRange) {
    const auto [first, last] = *connection.frameRange;
    p.setDoubles(kOfxImageEffectPropFrameRange, {first, last});
    p.setDoubles(kOfxImageEffectPropUnmappedFrameRange, {first, last});
  }
  clipChanged(name);
  clipPreferences();
}

// keepLoaded_ holds a shared reference to the plug-in's bundle for as long as the instance exists.
Instance::Instance(Plugin& plugin, std::string context, const Effect& descriptor)
    : keepLoaded_(plugin.bundle().shared_from_this()), plugin_(plugin), context_(std::move(context)) {
  effect_ = std::make_unique<Effect>(true);
  Effect& e = *effect_;
  // The descriptor's properties are merged first, so the instance-specific values set below
  // override any that the descriptor holds.
  e.props.merge(descriptor.props);
  e.props.setString(kOfxPropType, kOfxTypeImageEffectInstance);
  e.props.setString(kOfxImageEffectPropContext, context_);
  // Instance data starts null; it is the plug-in's to set.
  e.props.definePointer(kOfxPropInstanceData, {nullptr});
  e.props.setInt(kOfxPropIsInteractive, 0);
  e.props.setInt(kOfxImageEffectInstancePropSequentialRender, 0);
  e.props.setDouble(kOfxImageEffectPropFrameRate, 24.0);
  e.props.setDouble(kOfxImageEffectPropProjectPixelAspectRatio, 1.0);
  e.props.setDouble(kOfxImageEffectInstancePropEffectDuration, 1.0);
  e.props.setDoubles(kOfxImageEffectPropFrameRange, {0.0, 0.0});
  e.props.setInt(kOfxImageEffectFrameVarying, 0);

  // One depth is chosen for the whole effect and passed to every clip.
  const std::string depth = chooseDepth(descriptor);
  for (const auto& dclip : descriptor.clips) {
    auto clip = std::make_unique<Clip>();
    clip->name = dclip->name;
    clip->owner = &e;
    clip->props.merge(dclip->props);
    defineInstanceClip(*clip, depth);
    e.clips.push_back(std::move(clip));
  }
  e.params.props.merge(descriptor.params.props);
  for (const auto& dparam : descriptor.params.params) {
    auto param = std::make_unique<Param>();
    param->name = dparam->name;
    param->type = dparam->type;
    param->props.merge(dparam->props);
    // resetParamValue runs after the properties and curves are copied, so it sets the starting
    // value from them.
    param->curves = dparam->curves;  // a parametric parameter's default shape
    param->props.setString(kOfxPropType, kOfxTypeParameterInstance);
    resetParamValue(*param);
    e.params.params.push_back(std::move(param));
  }

  // A default project is in place before create-instance, so the plug-in can read a project while
  // it is created. setProject replaces it later.
  useProject({0, 0, 1920, 1080});
  const OfxStatus st = plugin_.action(kOfxActionCreateInstance, e.handle());
  // On failure the images held for this effect are released and the constructor throws. Since it
  // throws, the destructor never runs, so no destroy-instance action follows.
  if (!succeeded(st)) {
    releaseImagesOf(&e);
    throw HostError(st, "plug-in " + plugin_.info().identifier + " failed to create an instance (" + statusName(st) + ")");
  }
  applyNormalisedDefaults();
  clipPreferences();
}

// Order: close an open sequence, run destroy-instance, then release any images the plug-in still
// holds.
Instance::~Instance() {
  if (sequence_) endSequence();
  plugin_.action(kOfxActionDestroyInstance, effect_->handle());
  releaseImagesOf(effect_.get());
}

// The error message lists only parameters that hold values or curves, so names without a value are
// left out.
Param& Instance::param(const std::string& name) {
  Param* p = effect_->params.find(name);
  if (!p) {
    std::string known;
    for (const auto& q : effect_->params.params)
      if (paramValueCount(q->type) > 0 || q->type == kOfxParamTypeParametric)
        known += (known.empty() ? "" : ", ") + q->name;
    throw HostError(kOfxStatErrUnknown, "unknown parameter '" + name + "' (parameters: " + known + ")");
  }
  return *p;
}

// holds decides whether the parameter's type fits; kind names the expected type in the error
// message.
Param& Instance::typedParam(const std::string& name, bool (*holds)(const std::string&), const char* kind) {
  Param& p = param(name);
  if (!holds(p.type)) throw HostError(kOfxStatErrValue, "parameter '" + name + "' is a " + p.type + ", not " + kind);
  return p;
}

// component must lie in 0..paramValueCount-1. valueSet marks the value as one set by the host
// rather than the default.
void Instance::setDouble(const std::string& name, double value, int component) {
  Param& p = typedParam(name, paramHoldsDoubles, "a floating-point parameter");
  if (component < 0 || component >= paramValueCount(p.type))
    throw HostError(kOfxStatErrBadIndex, "parameter '" + name + "' has no component " + std::to_string(component));
  std::lock_guard lock(paramValueMutex());
  p.doubles[size_t(component)] = value;
  p.valueSet = true;
}

double Instance::getDouble(const std::string& name, int component) {
  Param& p = typedParam(name, paramHoldsDoubles, "a floating-point parameter");
  if (component < 0 || component >= paramValueCount(p.type))
    throw HostError(kOfxStatErrBadIndex, "parameter '" + name + "' has no component " + std::to_string(component));
  std::lock_guard lock(paramValueMutex());
  return p.doubles[size_t(component)];
}

void Instance::setInt(const std::string& name, int value, int component) {
  Param& p = typedParam(name, paramHoldsInts, "an integer, boolean or choice parameter");
  if (component < 0 || component >= paramValueCount(p.type))
    throw HostError(kOfxStatErrBadIndex, "parameter '" + name + "' has no component " + std::to_string(component));
  // A choice's value is an option index. With three options only 0, 1 and 2 are accepted.
  if (p.type == kOfxParamTypeChoice) {
    const auto count = int(p.props.getStrings(kOfxParamPropChoiceOption).size());
    if (value < 0 || value >= count)
      throw HostError(kOfxStatErrValue, "choice '" + name + "' has no option " + std::to_string(value));
  }
  std::lock_guard lock(paramValueMutex());
  p.ints[size_t(component)] = value;
  p.valueSet = true;
}

int Instance::getInt(const std::string& name, int component) {
  Param& p = typedParam(name, paramHoldsInts, "an integer, boolean or choice parameter");
  if (component < 0 || component >= paramValueCount(p.type))
    throw HostError(kOfxStatErrBadIndex, "parameter '" + name + "' has no component " + std::to_string(component));
  std::lock_guard lock(paramValueMutex());
  return p.ints[size_t(component)];
}

void Instance::setString(const std::string& name, const std::string& value) {
  Param& p = typedParam(name, paramHoldsText, "a string parameter");
  std::lock_guard lock(paramValueMutex());
  p.text = value;
  p.valueSet = true;
}

std::string Instance::getString(const std::string& name) {
  Param& p = typedParam(name, paramHoldsText, "a string parameter");
  std::lock_guard lock(paramValueMutex());
  return p.text;
}

// The dimension falls back to 1 when the property is absent. The points are put through
// addCurvePoint into a new list before the lock is taken, so the lock covers only the swap.
void Instance::setCurve(const std::string& name, int index, const CurvePoints& points) {
  Param& p = param(name);
  if (p.type != kOfxParamTypeParametric) throw HostError(kOfxStatErrValue, "parameter '" + name + "' is not a curve");
  const int dimension = p.props.getInt(kOfxParamPropParametricDimension, 0, 1);
  if (index < 0 || index >= dimension)
    throw HostError(kOfxStatErrBadIndex, "curve parameter '" + name + "' has curves 0 to " + std::to_string(dimension - 1) +
                                             ", not " + std::to_string(index));
  CurvePoints sorted;
  for (const auto& [position, value] : points) addCurvePoint(sorted, position, value);
  std::lock_guard lock(paramValueMutex());
  // Curves are grown to the dimension when fewer are stored, so any valid index can be assigned.
  if (p.curves.size() < size_t(dimension)) p.curves.resize(size_t(dimension));
  p.curves[size_t(index)] = std::move(sorted);
  p.valueSet = true;
}

std::vector<std::string> Instance::choiceOptions(const std::string& name) {
  Param& p = param(name);
  if (p.type != kOfxParamTypeChoice) throw HostError(kOfxStatErrValue, "parameter '" + name + "' is not a choice");
  return p.props.getStrings(kOfxParamPropChoiceOption);
}

// An option name is matched first, then a decimal index. With options {Low, High}, "High" and "1"
// both give 1, while "2" throws and lists "0 Low, 1 High". An option literally named "2" would win
// over index 2.
void Instance::setChoice(const std::string& name, const std::string& optionOrIndex) {
  const auto options = choiceOptions(name);
  int index = -1;
  for (size_t i = 0; i < options.size() && index < 0; ++i)
    if (options[i] == optionOrIndex) index = int(i);
  // At most 8 digits, so std::stoi cannot overflow.
  const bool digits = !optionOrIndex.empty() && optionOrIndex.size() < 9 &&
                      std::all_of(optionOrIndex.begin(), optionOrIndex.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (index < 0 && digits && std::stoi(optionOrIndex) < int(options.size())) index = std::stoi(optionOrIndex);
  if (index < 0) {
    std::string list;
    for (size_t i = 0; i < options.size(); ++i)
      list += (i ? ", " : "") + std::to_string(i) + " " + options[i];
    throw HostError(kOfxStatErrValue, "choice '" + name + "' has no option '" + optionOrIndex + "' (options: " + list + ")");
  }
  setInt(name, index);
}

// With no window, a 1920x1080 render window is used. Only kOfxStatOK counts as identity. The clip
// name defaults to empty and the time to the time asked.
IdentityResult Instance::isIdentity(double time, std::optional<OfxRectI> window) {
  PropertySet in, out;
  const OfxRectI w = window.value_or(OfxRectI{0, 0, 1920, 1080});
  in.defineDouble(kOfxPropTime, {time});
  in.defineString(kOfxImageEffectPropFieldToRender, {kOfxImageFieldNone});
  in.defineInt(kOfxImageEffectPropRenderWindow, {w.x1, w.y1, w.x2, w.y2});
  in.defineDouble(kOfxImageEffectPropRenderScale, {1.0, 1.0});
  out.defineString(kOfxPropName, {""});
  out.defineDouble(kOfxPropTime, {time});
  IdentityResult r;
  r.status = plugin_.action(kOfxImageEffectActionIsIdentity, effect_->handle(), &in, &out);
  r.identity = r.status == kOfxStatOK;
  r.clip = out.getString(kOfxPropName);
  r.time = out.getDouble(kOfxPropTime, 0, time);
  return r;
}

// All three actions always run, even when begin fails. The first failure, in the order begin,
// change, end, is returned; otherwise the change action's status is returned.
OfxStatus Instance::changed(const std::string& type, const std::string& name, const std::string& reason, double time) {
  PropertySet reasonArgs;
  reasonArgs.defineString(kOfxPropChangeReason, {reason});
  PropertySet in;
  in.defineString(kOfxPropType, {type});
  in.defineString(kOfxPropName, {name});
  in.defineString(kOfxPropChangeReason, {reason});
  in.defineDouble(kOfxPropTime, {time});
  in.defineDouble(kOfxImageEffectPropRenderScale, {1.0, 1.0});
  const OfxStatus begin = plugin_.action(kOfxActionBeginInstanceChanged, effect_->handle(), &reasonArgs);
  const OfxStatus st = plugin_.action(kOfxActionInstanceChanged, effect_->handle(), &in);
  const OfxStatus end = plugin_.action(kOfxActionEndInstanceChanged, effect_->handle(), &reasonArgs);
  if (!succeeded(begin)) return begin;
  if (!succeeded(st)) return st;
  return succeeded(end) ? st : end;
}

OfxStatus Instance::paramChanged(const std::string& name, const std::string& reason, double time) {
  // Called only for its throw on an unknown parameter name.
  param(name);
  return changed(kOfxTypeParameter, name, reason, time);
}

OfxStatus Instance::clipChanged(const std::string& name, const std::string& reason, double time) {
  if (!effect_->findClip(name)) throw HostError(kOfxStatErrUnknown, "unknown clip '" + name + "'");
  return changed(kOfxTypeClip, name, reason, time);
}

// Empty unless the depth is float. Trailing bytes too few to make a float are dropped.
std::vector<float> RenderResult::floats() const {
  if (depth != kOfxBitDepthFloat) return {};
  std::vector<float> out(bytes.size() / sizeof(float));
  if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
  return out;
}

// The pixel count is the bounds' width times height; unpackPixels converts from the result's depth
// and components.
std::vector<float> RenderResult::rgba() const {
  return unpackPixels(bytes, size_t(bounds.x2 - bounds.x1) * size_t(bounds.y2 - bounds.y1), depth, components);
}

}  // namespace emulsa::host
