// Describe-time objects: the effect descriptor and its clip descriptors.
// Multi-valued properties are written at explicit indices counted by the
// descriptor object, so describing the same host handle twice gives no
// duplicate entries.
#include "support/ofxsImageEffect.h"

namespace OFX {

namespace {
// Throws Exception::HostInadequate when the host has no image effect suite, so callers can
// dereference the result without checking it.
const OfxImageEffectSuiteV1& effectSuite() {
  const OfxImageEffectSuiteV1* suite = hostSuites().imageEffect;
  if (!suite) throwHostMissingSuiteException(kOfxImageEffectSuite);
  return *suite;
}

const OfxParameterSuiteV1& paramSuite() {
  const OfxParameterSuiteV1* suite = hostSuites().parameter;
  if (!suite) throwHostMissingSuiteException(kOfxParameterSuite);
  return *suite;
}

// The GPU capability properties are strings, not ints, so booleans are written as these two words.
const char* trueOrFalse(bool v) { return v ? "true" : "false"; }

// Defines a parameter, or takes the existing one when the host has it
// already (a re-describe of the same handle).
OfxPropertySetHandle defineParam(OfxParamSetHandle paramSet, const char* type, const std::string& name) {
  const OfxParameterSuiteV1& suite = paramSuite();
  OfxPropertySetHandle props = nullptr;
  // A kOfxStatErrExists status is retried below; any other failure falls straight through to the
  // throw.
  OfxStatus status = suite.paramDefine(paramSet, type, name.c_str(), &props);
  if (status == kOfxStatErrExists) {
    OfxParamHandle param = nullptr;
    // Clears whatever the failed define may have written, so only a property set from the lookup
    // is used.
    props = nullptr;
    status = suite.paramGetHandle(paramSet, name.c_str(), &param, &props);
    if (status == kOfxStatOK && !props) status = suite.paramGetPropertySet(param, &props);
  }
  // Throws for any failing status, and throws kOfxStatErrBadHandle when the host reported success
  // but returned no property set.
  if (status != kOfxStatOK) throw Exception::Suite(status);
  if (!props) throw Exception::Suite(kOfxStatErrBadHandle);
  return props;
}
}  // namespace

ClipDescriptor::ClipDescriptor(const std::string& name, OfxPropertySetHandle props) : name_(name), props_(props) {}

// Writes at index nComponents_ and only then increments it, so a throwing write leaves the count
// unchanged; adding RGBA and then Alpha fills indices 0 and 1.
void ClipDescriptor::addSupportedComponent(PixelComponentEnum c) {
  props_.propSetString(kOfxImageEffectPropSupportedComponents, mapPixelComponentEnumToString(c), nComponents_);
  ++nComponents_;
}

void ClipDescriptor::setTemporalClipAccess(bool v) {
  // Boolean properties are stored as ints 0 or 1.
  props_.propSetInt(kOfxImageEffectPropTemporalClipAccess, v ? 1 : 0);
}
void ClipDescriptor::setSupportsTiles(bool v) { props_.propSetInt(kOfxImageEffectPropSupportsTiles, v ? 1 : 0); }
void ClipDescriptor::setIsMask(bool v) { props_.propSetInt(kOfxImageClipPropIsMask, v ? 1 : 0); }
void ClipDescriptor::setOptional(bool v) { props_.propSetInt(kOfxImageClipPropOptional, v ? 1 : 0); }

// The property set is obtained before the parameter set, and either failure throws, so a
// constructed descriptor always has both handles.
ImageEffectDescriptor::ImageEffectDescriptor(OfxImageEffectHandle handle) : handle_(handle) {
  const OfxImageEffectSuiteV1& suite = effectSuite();
  OfxPropertySetHandle props = nullptr;
  OfxStatus status = suite.getPropertySet(handle_, &props);
  if (status != kOfxStatOK) throw Exception::Suite(status);
  props_.setHandle(props);
  status = suite.getParamSet(handle_, &paramSet_);
  if (status != kOfxStatOK) throw Exception::Suite(status);
}

ImageEffectDescriptor::~ImageEffectDescriptor() = default;

void ImageEffectDescriptor::setLabel(const std::string& label) { props_.propSetString(kOfxPropLabel, label); }

void ImageEffectDescriptor::setLabels(const std::string& label, const std::string& shortLabel,
                                      const std::string& longLabel) {
  props_.propSetString(kOfxPropLabel, label);
  props_.propSetString(kOfxPropShortLabel, shortLabel);
  props_.propSetString(kOfxPropLongLabel, longLabel);
}

void ImageEffectDescriptor::setPluginGrouping(const std::string& group) {
  props_.propSetString(kOfxImageEffectPluginPropGrouping, group);
}

// Description and version are newer than many hosts: optional.
void ImageEffectDescriptor::setPluginDescription(const std::string& description) {
  props_.propSetString(kOfxPropPluginDescription, description, 0, false);
}

void ImageEffectDescriptor::setVersion(int major, int minor, int micro, int build, const std::string& label) {
  const int parts[] = {major, minor, micro, build};
  // Writes the four parts into indices 0 to 3 of a single multi-valued property: setVersion(1, 2,
  // 0, 7, ...) stores 1, 2, 0 and 7.
  for (int i = 0; i < 4; ++i) props_.propSetInt(kOfxPropVersion, parts[i], i, false);
  props_.propSetString(kOfxPropVersionLabel, label, 0, false);
}

void ImageEffectDescriptor::addSupportedContext(ContextEnum c) {
  // Same explicit-index counting as addSupportedComponent, using nContexts_.
  props_.propSetString(kOfxImageEffectPropSupportedContexts, mapContextEnumToString(c), nContexts_);
  ++nContexts_;
}

void ImageEffectDescriptor::addSupportedBitDepth(BitDepthEnum d) {
  props_.propSetString(kOfxImageEffectPropSupportedPixelDepths, mapBitDepthEnumToString(d), nDepths_);
  ++nDepths_;
}

void ImageEffectDescriptor::setSingleInstance(bool v) {
  props_.propSetInt(kOfxImageEffectPluginPropSingleInstance, v ? 1 : 0);
}
void ImageEffectDescriptor::setHostFrameThreading(bool v) {
  props_.propSetInt(kOfxImageEffectPluginPropHostFrameThreading, v ? 1 : 0);
}
void ImageEffectDescriptor::setSupportsMultiResolution(bool v) {
  props_.propSetInt(kOfxImageEffectPropSupportsMultiResolution, v ? 1 : 0);
}
void ImageEffectDescriptor::setSupportsTiles(bool v) {
  props_.propSetInt(kOfxImageEffectPropSupportsTiles, v ? 1 : 0);
}
void ImageEffectDescriptor::setTemporalClipAccess(bool v) {
  props_.propSetInt(kOfxImageEffectPropTemporalClipAccess, v ? 1 : 0);
}
void ImageEffectDescriptor::setRenderTwiceAlways(bool v) {
  props_.propSetInt(kOfxImageEffectPluginPropFieldRenderTwiceAlways, v ? 1 : 0);
}
void ImageEffectDescriptor::setSupportsMultipleClipPARs(bool v) {
  props_.propSetInt(kOfxImageEffectPropSupportsMultipleClipPARs, v ? 1 : 0);
}
void ImageEffectDescriptor::setSupportsMultipleClipDepths(bool v) {
  props_.propSetInt(kOfxImageEffectPropSupportsMultipleClipDepths, v ? 1 : 0);
}

// GPU capabilities are strings, and unknown to hosts without GPU rendering.
void ImageEffectDescriptor::setSupportsOpenCLBuffersRender(bool v) {
  props_.propSetString(kOfxImageEffectPropOpenCLRenderSupported, trueOrFalse(v), 0, false);
}
void ImageEffectDescriptor::setSupportsOpenCLImagesRender(bool v) {
  props_.propSetString(kOfxImageEffectPropOpenCLSupported, trueOrFalse(v), 0, false);
}
void ImageEffectDescriptor::setSupportsCudaRender(bool v) {
  props_.propSetString(kOfxImageEffectPropCudaRenderSupported, trueOrFalse(v), 0, false);
}
void ImageEffectDescriptor::setSupportsCudaStream(bool v) {
  props_.propSetString(kOfxImageEffectPropCudaStreamSupported, trueOrFalse(v), 0, false);
}
void ImageEffectDescriptor::setSupportsMetalRender(bool v) {
  props_.propSetString(kOfxImageEffectPropMetalRenderSupported, trueOrFalse(v), 0, false);
}

void ImageEffectDescriptor::addClipPreferencesSlaveParam(const std::string& paramName) {
  // The post-increment passes the old count as the index, so the first slave parameter goes to
  // index 0.
  props_.propSetString(kOfxImageEffectPropClipPreferencesSlaveParam, paramName, nSlaveParams_++);
}

void ClipPreferencesSetter::setOutputFrameVarying(bool varying) {
  out_.propSetInt(kOfxImageEffectFrameVarying, varying ? 1 : 0);
  // The flag is set only after the property write succeeds, recording that the preferences differ
  // from what the host supplied.
  changed_ = true;
}

ClipDescriptor* ImageEffectDescriptor::defineClip(const std::string& name) {
  // A name that has already been defined returns the cached descriptor without calling clipDefine
  // again.
  for (auto& clip : clips_)
    if (clip->getName() == name) return clip.get();
  OfxPropertySetHandle props = nullptr;
  const OfxStatus status = effectSuite().clipDefine(handle_, name.c_str(), &props);
  if (status != kOfxStatOK) throw Exception::Suite(status);
  // clips_ owns each descriptor through a unique_ptr, so the returned pointer stays valid for the
  // lifetime of the effect descriptor, even when the vector grows.
  clips_.push_back(std::make_unique<ClipDescriptor>(name, props));
  return clips_.back().get();
}

namespace {
template <class D>
D* defineTyped(std::vector<std::unique_ptr<ParamDescriptor>>& params, OfxParamSetHandle paramSet,
               const char* type, const std::string& name) {
  // A cached name with a different descriptor type is rejected with kOfxStatErrExists instead of
  // being redefined.
  for (auto& p : params)
    if (p->getName() == name) {
      if (auto* d = dynamic_cast<D*>(p.get())) return d;
      throw Exception::Suite(kOfxStatErrExists);
    }
  // The host is asked before anything is cached, so a throwing defineParam leaves params_
  // unchanged.
  auto descriptor = std::make_unique<D>(name, defineParam(paramSet, type, name));
  D* result = descriptor.get();
  params.push_back(std::move(descriptor));
  return result;
}
}  // namespace

DoubleParamDescriptor* ImageEffectDescriptor::defineDoubleParam(const std::string& name) {
  return defineTyped<DoubleParamDescriptor>(params_, paramSet_, kOfxParamTypeDouble, name);
}
ChoiceParamDescriptor* ImageEffectDescriptor::defineChoiceParam(const std::string& name) {
  return defineTyped<ChoiceParamDescriptor>(params_, paramSet_, kOfxParamTypeChoice, name);
}
StringParamDescriptor* ImageEffectDescriptor::defineStringParam(const std::string& name) {
  return defineTyped<StringParamDescriptor>(params_, paramSet_, kOfxParamTypeString, name);
}
PageParamDescriptor* ImageEffectDescriptor::definePageParam(const std::string& name) {
  return defineTyped<PageParamDescriptor>(params_, paramSet_, kOfxParamTypePage, name);
}

}  // namespace OFX
