// Clip preferences and spatial defaults: what the host works out with the
// plug-in about its clips' formats and the project's coordinates.
#include <algorithm>

#include "HostState.h"
#include "Instance.h"
#include "SuiteParts.h"

namespace emulsa::host {
namespace {

// Each clip's preference property is named by one of these prefixes followed by the clip name. For
// example, kDepthPrefix + "Source" gives "OfxImageClipPropDepth_Source". clipPreferences defines
// all three for every clip, but reads only the depth and components ones back.
const std::string kComponentsPrefix = "OfxImageClipPropComponents_";
const std::string kDepthPrefix = "OfxImageClipPropDepth_";
const std::string kParPrefix = "OfxImageClipPropPAR_";

// This is a linear search. Callers treat an empty list as accepting any value, so they test for
// emptiness before calling this.
bool listed(const std::vector<std::string>& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// What the output is by default: premultiplied if any connected input is,
// else straight if any is, else opaque; a generator's (no input connected)
// premultiplied.
std::string defaultOutputPremultiplication(const Effect& e) {
  // `any` records that a connected input was seen, and `straight` records that one of them was
  // unpremultiplied. A premultiplied input returns at once. For example, inputs [opaque,
  // unpremultiplied] give unpremultiplied, [opaque] alone gives opaque, and no connected input
  // gives premultiplied.
  bool any = false, straight = false;
  for (const auto& clip : e.clips) {
    if (clip->isOutput() || !clip->connected()) continue;
    const std::string state = clip->props.getString(kOfxImageEffectPropPreMultiplication);
    if (state == kOfxImagePreMultiplied) return kOfxImagePreMultiplied;
    any = true;
    straight = straight || state == kOfxImageUnPreMultiplied;
  }
  if (!any) return kOfxImagePreMultiplied;
  return straight ? kOfxImageUnPreMultiplied : kOfxImageOpaque;
}

// This keeps a value the plug-in wrote back outside the three known states from reaching the
// Output clip. clipPreferences falls back to the default in that case.
bool isPremultiplicationState(const std::string& s) {
  return s == kOfxImagePreMultiplied || s == kOfxImageUnPreMultiplied || s == kOfxImageOpaque;
}

}  // namespace

// Without an Output clip the answer is premultiplied, the same as a generator's default.
std::string Instance::outputPremultiplication() const {
  const Clip* output = effect_->findClip(kOfxImageEffectOutputClipName);
  return output ? output->props.getString(kOfxImageEffectPropPreMultiplication) : kOfxImagePreMultiplied;
}

// These are the clip's current properties, which clipPreferences and render both overwrite.
ClipFormat Instance::clipFormat(const std::string& name) const {
  const Clip* clip = effect_->findClip(name);
  if (!clip) throw HostError(kOfxStatErrUnknown, "unknown clip '" + name + "'");
  return {clip->props.getString(kOfxImageEffectPropPixelDepth), clip->props.getString(kOfxImageEffectPropComponents)};
}

ClipPreferences Instance::clipPreferences() {
  Effect& e = *effect_;
  PropertySet out;
  // Every clip, the output included, is offered its current components and depth and a pixel
  // aspect ratio of 1 as starting values the plug-in may change.
  for (const auto& clip : e.clips) {
    out.defineString(kComponentsPrefix + clip->name, {clip->props.getString(kOfxImageEffectPropComponents)});
    out.defineString(kDepthPrefix + clip->name, {clip->props.getString(kOfxImageEffectPropPixelDepth)});
    out.defineDouble(kParPrefix + clip->name, {1.0});
  }
  // Frame rate, field order and continuous samples are fixed values offered to the plug-in and
  // never read back.
  out.defineDouble(kOfxImageEffectPropFrameRate, {24.0});
  out.defineString(kOfxImageClipPropFieldOrder, {kOfxImageFieldNone});
  Clip* output = e.findClip(kOfxImageEffectOutputClipName);
  const std::string defaultPremultiplication = defaultOutputPremultiplication(e);
  out.defineString(kOfxImageEffectPropPreMultiplication, {defaultPremultiplication});
  out.defineInt(kOfxImageClipPropContinuousSamples, {0});
  out.defineInt(kOfxImageEffectFrameVarying, {0});

  ClipPreferences prefs;
  // The action gets no in-arguments, only this out set.
  prefs.status = plugin_.action(kOfxImageEffectActionGetClipPreferences, e.handle(), nullptr, &out);
  // Frame varying and premultiplication are applied whatever the status. On failure or
  // reply-default, premultiplication falls back to the computed default, and frame varying is
  // whatever the set holds.
  prefs.frameVarying = out.getInt(kOfxImageEffectFrameVarying, 0, 0) != 0;
  prefs.premultiplication = out.getString(kOfxImageEffectPropPreMultiplication);
  if (prefs.status != kOfxStatOK || !isPremultiplicationState(prefs.premultiplication))
    prefs.premultiplication = defaultPremultiplication;
  e.props.setInt(kOfxImageEffectFrameVarying, prefs.frameVarying ? 1 : 0);
  if (output) output->props.setString(kOfxImageEffectPropPreMultiplication, prefs.premultiplication);
  // Any status other than OK, reply-default included, leaves every clip's depth and components as
  // they were.
  if (prefs.status != kOfxStatOK) return prefs;

  // Only formats the plug-in declared and the host can make are taken.
  const auto depths = e.props.getStrings(kOfxImageEffectPropSupportedPixelDepths);
  for (auto& clip : e.clips) {
    const std::string depth = out.getString(kDepthPrefix + clip->name);
    const std::string components = out.getString(kComponentsPrefix + clip->name);
    const auto accepted = clip->props.getStrings(kOfxImageEffectPropSupportedComponents);
    // Depth and components must both pass, or the clip keeps its old format. A known size is
    // required, and membership of the effect's depth list or the clip's components list is checked
    // only when that list is non-empty.
    const bool depthOk = bytesPerComponent(depth) > 0 && (depths.empty() || listed(depths, depth));
    const bool componentsOk = componentCount(components) > 0 && (accepted.empty() || listed(accepted, components));
    if (depthOk && componentsOk) setClipFormat(*clip, depth, components);
  }
  return prefs;
}

// Nothing happens unless both the project size and the offset have two values. The parameter value
// lock is held for the whole pass.
void Instance::applyNormalisedDefaults() {
  const auto size = effect_->props.getDoubles(kOfxImageEffectPropProjectSize);
  const auto offset = effect_->props.getDoubles(kOfxImageEffectPropProjectOffset);
  if (size.size() < 2 || offset.size() < 2) return;
  std::lock_guard lock(paramValueMutex());
  for (auto& param : effect_->params.params) {
    Param& p = *param;
    // Parameters already given a value, parameters that do not hold doubles, and defaults that are
    // not in normalised coordinates are all left alone.
    if (p.valueSet || !paramHoldsDoubles(p.type) ||
        p.props.getString(kOfxParamPropDefaultCoordinateSystem) != kOfxParamCoordinatesNormalised)
      continue;
    const std::string kind = p.props.getString(kOfxParamPropDoubleType);
    const auto defaults = p.props.getDoubles(kOfxParamPropDefault);
    // Which project axis each component measures, and whether it is a
    // position (offset by the project origin) or a size.
    int axis[2] = {-1, -1};
    bool absolute = false;
    // For example, take a project 1000 by 800 with offset (10, 20). An XY absolute default of
    // (0.5, 0.25) becomes (510, 220). A plain XY default gives (500, 200), because sizes are not
    // offset.
    if (kind == kOfxParamDoubleTypeX || kind == kOfxParamDoubleTypeXAbsolute) axis[0] = 0;
    if (kind == kOfxParamDoubleTypeY || kind == kOfxParamDoubleTypeYAbsolute) axis[0] = 1;
    if (kind == kOfxParamDoubleTypeXY || kind == kOfxParamDoubleTypeXYAbsolute) axis[0] = 0, axis[1] = 1;
    absolute = kind == kOfxParamDoubleTypeXAbsolute || kind == kOfxParamDoubleTypeYAbsolute ||
               kind == kOfxParamDoubleTypeXYAbsolute;
    // Any double type other than the six above leaves both axes at -1, so nothing changes. The
    // bounds on defaults and p.doubles mean a short list updates only the components both lists
    // have.
    for (size_t i = 0; i < 2 && i < defaults.size() && i < p.doubles.size(); ++i) {
      if (axis[i] < 0) continue;
      const size_t a = size_t(axis[i]);
      p.doubles[i] = defaults[i] * size[a] + (absolute ? offset[a] : 0.0);
    }
  }
}

}  // namespace emulsa::host
