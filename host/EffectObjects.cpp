/*
 * Fills the host's property sets for OpenFX parameters, clips and effect descriptors with
 * defaults, so that the plug-in's later reads and writes find each property already defined.
 * defineParam sorts by type: it sets the properties every parameter shares, then those of valued,
 * numeric, text or parametric types, and last copies kOfxParamPropDefault into the parameter's
 * value storage through resetParamValue. paramValueCount and the paramHolds* tests classify types
 * for both steps. Parameters and clips are looked up by a linear search of their
 * definition-ordered lists.
 */
#include "EffectObjects.h"

#include <cfloat>
#include <climits>

#include "OfxApiAdditions.h"

namespace emulsa::host {

// Double2D gives 2, RGB gives 3 and RGBA gives 4. Group, page, push button, parametric and unknown
// types give 0, meaning no value is stored.
int paramValueCount(const std::string& type) {
  if (type == kOfxParamTypeDouble || type == kOfxParamTypeInteger || type == kOfxParamTypeBoolean ||
      type == kOfxParamTypeChoice || type == kOfxParamTypeString || type == kOfxParamTypeCustom)
    return 1;
  if (type == kOfxParamTypeDouble2D || type == kOfxParamTypeInteger2D) return 2;
  if (type == kOfxParamTypeDouble3D || type == kOfxParamTypeInteger3D || type == kOfxParamTypeRGB) return 3;
  if (type == kOfxParamTypeRGBA) return 4;
  return 0;
}

// Colour types count as doubles. Boolean and choice values are kept as ints (see paramHoldsInts).
bool paramHoldsDoubles(const std::string& type) {
  return type == kOfxParamTypeDouble || type == kOfxParamTypeDouble2D || type == kOfxParamTypeDouble3D ||
         type == kOfxParamTypeRGB || type == kOfxParamTypeRGBA;
}
bool paramHoldsInts(const std::string& type) {
  return type == kOfxParamTypeInteger || type == kOfxParamTypeInteger2D || type == kOfxParamTypeInteger3D ||
         type == kOfxParamTypeBoolean || type == kOfxParamTypeChoice;
}
bool paramHoldsText(const std::string& type) { return type == kOfxParamTypeString || type == kOfxParamTypeCustom; }

namespace {

// Types with a value, plus the four without one. Any other type makes defineParam return false
// before it touches the parameter.
bool knownType(const std::string& type) {
  return paramValueCount(type) > 0 || type == kOfxParamTypeGroup || type == kOfxParamTypePage ||
         type == kOfxParamTypePushButton || type == kOfxParamTypeParametric;
}

// All three labels and the script name start as the parameter's name. The icon has two empty
// entries, and the parameter starts shown and enabled.
void defineCommon(PropertySet& p, const std::string& type, const std::string& name) {
  p.defineString(kOfxPropType, {kOfxTypeParameter});
  p.defineString(kOfxPropName, {name});
  p.defineString(kOfxPropLabel, {name});
  p.defineString(kOfxPropShortLabel, {name});
  p.defineString(kOfxPropLongLabel, {name});
  p.defineString(kOfxParamPropType, {type});
  p.defineString(kOfxParamPropScriptName, {name});
  p.defineString(kOfxParamPropHint, {""});
  p.defineString(kOfxParamPropParent, {""});
  p.defineString(kOfxPropIcon, {"", ""});
  p.defineInt(kOfxParamPropSecret, {0});
  p.defineInt(kOfxParamPropEnabled, {1});
  p.definePointer(kOfxParamPropDataPtr, {nullptr});
  p.defineInt(kOfxParamPropHasHostOverlayHandle, {0});
  // A parameter's own interact is never drawn here (no viewer), but plug-ins
  // set it while describing.
  p.definePointer("OfxParamPropInteractV1", {nullptr});
  p.defineDouble("OfxParamPropInteractSize", {0.0, 0.0});
  p.defineDouble("OfxParamPropInteractSizeAspect", {1.0});
  p.defineInt("OfxParamPropInteractMinimumSize", {10, 10});
  p.defineInt("OfxParamPropInteractPreferedSize", {10, 10});
}

// Only string and custom parameters are marked as not animating. Booleans, choices and parametric
// curves are marked as animating.
void defineValued(PropertySet& p, const std::string& type) {
  const bool animates = type != kOfxParamTypeString && type != kOfxParamTypeCustom;
  p.defineInt(kOfxParamPropAnimates, {animates ? 1 : 0});
  p.defineInt(kOfxParamPropIsAnimating, {0});
  p.defineInt(kOfxParamPropIsAutoKeying, {0});
  p.defineInt(kOfxParamPropPersistant, {1});
  p.defineInt(kOfxParamPropEvaluateOnChange, {1});
  p.defineInt(kOfxParamPropCanUndo, {1});
  p.defineString(kOfxParamPropCacheInvalidation, {kOfxParamInvalidateValueChange});
}

// n matches the value count, so Double3D gets three-entry default and range vectors. Colour types
// are bounded to 0..1 (RGB: min {0,0,0}, max {1,1,1}), while other double types span ±DBL_MAX and
// also get an increment, digits and a coordinate system.
void defineNumeric(PropertySet& p, const std::string& type) {
  const size_t n = static_cast<size_t>(paramValueCount(type));
  if (paramHoldsDoubles(type)) {
    const bool colour = type == kOfxParamTypeRGB || type == kOfxParamTypeRGBA;
    p.defineDouble(kOfxParamPropDefault, std::vector<double>(n, 0.0));
    p.defineDouble(kOfxParamPropMin, std::vector<double>(n, colour ? 0.0 : -DBL_MAX));
    p.defineDouble(kOfxParamPropMax, std::vector<double>(n, colour ? 1.0 : DBL_MAX));
    p.defineDouble(kOfxParamPropDisplayMin, std::vector<double>(n, colour ? 0.0 : -DBL_MAX));
    p.defineDouble(kOfxParamPropDisplayMax, std::vector<double>(n, colour ? 1.0 : DBL_MAX));
    if (!colour) {
      p.defineDouble(kOfxParamPropIncrement, {1.0});
      p.defineInt(kOfxParamPropDigits, {2});
      p.defineString(kOfxParamPropDoubleType, {kOfxParamDoubleTypePlain});
      p.defineString(kOfxParamPropDefaultCoordinateSystem, {"OfxParamCoordinatesCanonical"});
    }
    if (type == kOfxParamTypeDouble) p.defineInt("OfxParamPropShowTimeMarker", {0});
  } else if (type == kOfxParamTypeChoice) {
    p.defineInt(kOfxParamPropDefault, {0});
    p.defineString(kOfxParamPropChoiceOption, {}, 0);
  } else if (type == kOfxParamTypeBoolean) {
    p.defineInt(kOfxParamPropDefault, {0});
  } else {
    p.defineInt(kOfxParamPropDefault, std::vector<int>(n, 0));
    p.defineInt(kOfxParamPropMin, std::vector<int>(n, INT_MIN));
    p.defineInt(kOfxParamPropMax, std::vector<int>(n, INT_MAX));
    p.defineInt(kOfxParamPropDisplayMin, std::vector<int>(n, INT_MIN));
    p.defineInt(kOfxParamPropDisplayMax, std::vector<int>(n, INT_MAX));
  }
  // Only types with two or more values get dimension labels, one empty label per value.
  if (n > 1) p.defineString("OfxParamPropDimensionLabel", std::vector<std::string>(n, ""));
}

}  // namespace

// Returns false for an unknown type, leaving name and type unset. Otherwise each branch defines
// kOfxParamPropDefault where the type has a value, so the reset at the end finds it.
bool defineParam(Param& param, const std::string& type, const std::string& name) {
  if (!knownType(type)) return false;
  param.name = name;
  param.type = type;
  PropertySet& p = param.props;
  defineCommon(p, type, name);
  if (type == kOfxParamTypePage) {
    p.defineString(kOfxParamPropPageChild, {}, 0);
  } else if (type == kOfxParamTypeGroup) {
    p.defineInt("OfxParamPropGroupOpen", {1});
  } else if (type == kOfxParamTypePushButton) {
    // A push button has no value.
  } else if (type == kOfxParamTypeParametric) {
    // Curves: their default shape is set through the parametric suite on
    // the descriptor; without control points a curve is the identity.
    defineValued(p, type);
    p.defineInt(kOfxParamPropParametricDimension, {1});
    p.defineDouble(kOfxParamPropParametricUIColour, {}, 0);
    p.definePointer(kOfxParamPropParametricInteractBackground, {nullptr});
    p.defineDouble(kOfxParamPropParametricRange, {0.0, 1.0});
    p.defineString("OfxParamPropDimensionLabel", {}, 0);
  } else if (paramHoldsText(type)) {
    defineValued(p, type);
    p.defineString(kOfxParamPropDefault, {""});
    if (type == kOfxParamTypeString) {
      p.defineString(kOfxParamPropStringMode, {kOfxParamStringIsSingleLine});
      p.defineInt(kOfxParamPropStringFilePathExists, {1});
    } else {
      p.definePointer(kOfxParamPropCustomInterpCallbackV1, {nullptr});
    }
  } else {
    defineValued(p, type);
    defineNumeric(p, type);
  }
  resetParamValue(param);
  return true;
}

// Copies the default, then resizes it to the value count: zeros are padded on and extra entries
// cut off. A Double3D default of {0.5} becomes {0.5, 0, 0}. valueSet is left as it was, and types
// with no value are not touched.
void resetParamValue(Param& param) {
  const size_t n = static_cast<size_t>(paramValueCount(param.type));
  if (paramHoldsDoubles(param.type)) {
    param.doubles = param.props.getDoubles(kOfxParamPropDefault);
    param.doubles.resize(n, 0.0);
  } else if (paramHoldsInts(param.type)) {
    param.ints = param.props.getInts(kOfxParamPropDefault);
    param.ints.resize(n, 0);
  } else if (paramHoldsText(param.type)) {
    param.text = param.props.getString(kOfxParamPropDefault);
  }
}

// The first parameter with this name wins, so with duplicate names the one defined earlier is
// found. Returns null when no parameter has the name.
Param* ParamSet::find(const std::string& name) const {
  for (const auto& p : params)
    if (p->name == name) return p.get();
  return nullptr;
}

// A clip starts required, not a mask, with tiles and doubled field extraction. Its supported
// components start as an empty list, to be filled in while the plug-in describes.
void defineClipDescriptorProperties(PropertySet& p, const std::string& name) {
  p.defineString(kOfxPropType, {kOfxTypeClip});
  p.defineString(kOfxPropName, {name});
  p.defineString(kOfxPropLabel, {name});
  p.defineString(kOfxPropShortLabel, {name});
  p.defineString(kOfxPropLongLabel, {name});
  p.defineString(kOfxImageEffectPropSupportedComponents, {}, 0);
  p.defineInt(kOfxImageEffectPropTemporalClipAccess, {0});
  p.defineInt(kOfxImageClipPropOptional, {0});
  p.defineString(kOfxImageClipPropFieldExtraction, {kOfxImageFieldDoubled});
  p.defineInt(kOfxImageClipPropIsMask, {0});
  p.defineInt(kOfxImageEffectPropSupportsTiles, {1});
}

// Every GPU render property starts as "false", so an effect is treated as CPU-only unless it sets
// one. Frame threading is left to the host, and render safety starts as instance-safe.
void defineEffectDescriptorProperties(PropertySet& p) {
  p.defineString(kOfxPropType, {kOfxTypeImageEffect});
  p.defineString(kOfxPropLabel, {""});
  p.defineString(kOfxPropShortLabel, {""});
  p.defineString(kOfxPropLongLabel, {""});
  p.defineInt(kOfxPropVersion, {0}, 0);
  p.defineString(kOfxPropVersionLabel, {""});
  p.defineString(kOfxPropPluginDescription, {""});
  p.defineString(kOfxImageEffectPropSupportedContexts, {}, 0);
  p.defineString(kOfxImageEffectPluginPropGrouping, {""});
  p.defineInt(kOfxImageEffectPluginPropSingleInstance, {0});
  p.defineString(kOfxImageEffectPluginRenderThreadSafety, {kOfxImageEffectRenderInstanceSafe});
  p.defineInt(kOfxImageEffectPluginPropHostFrameThreading, {1});
  p.definePointer("OfxImageEffectPluginPropOverlayInteractV1", {nullptr});
  p.defineInt(kOfxImageEffectPropSupportsMultiResolution, {1});
  p.defineInt(kOfxImageEffectPropSupportsTiles, {1});
  p.defineInt(kOfxImageEffectPropTemporalClipAccess, {0});
  p.defineString(kOfxImageEffectPropSupportedPixelDepths, {}, 0);
  p.defineInt(kOfxImageEffectPluginPropFieldRenderTwiceAlways, {1});
  p.defineInt(kOfxImageEffectPropSupportsMultipleClipDepths, {0});
  p.defineInt(kOfxImageEffectPropSupportsMultipleClipPARs, {0});
  p.defineString(kOfxImageEffectPropClipPreferencesSlaveParam, {}, 0);
  p.defineString(kOfxPluginPropFilePath, {""});
  p.defineString(kOfxImageEffectPropOpenCLRenderSupported, {"false"});
  p.defineString(kOfxImageEffectPropCudaRenderSupported, {"false"});
  p.defineString(kOfxImageEffectPropCudaStreamSupported, {"false"});
  p.defineString(kOfxImageEffectPropMetalRenderSupported, {"false"});
  p.defineString(kOfxImageEffectPropOpenCLSupported, {"false"});
}

// Same search as ParamSet::find: the first clip with the name, or null.
Clip* Effect::findClip(const std::string& name) const {
  for (const auto& c : clips)
    if (c->name == name) return c.get();
  return nullptr;
}

}  // namespace emulsa::host
