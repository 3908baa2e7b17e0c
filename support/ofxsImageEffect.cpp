// The effect instance base: clip and parameter caches, abort, defaults of
// the overridable actions.
#include "support/ofxsImageEffect.h"

namespace OFX {

namespace {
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
}  // namespace

ImageEffect::ImageEffect(OfxImageEffectHandle handle) : handle_(handle) {
  // A null handle is an effect without a host (unit tests of processors).
  const OfxImageEffectSuiteV1* suite = hostSuites().imageEffect;
  // Without a handle or a suite the effect keeps an empty property set and a null parameter set.
  if (!handle_ || !suite) return;
  OfxPropertySetHandle props = nullptr;
  // A failed call leaves props_ without a handle and paramSet_ null instead of throwing, so
  // construction itself never fails.
  if (suite->getPropertySet(handle_, &props) == kOfxStatOK) props_.setHandle(props);
  if (suite->getParamSet(handle_, &paramSet_) != kOfxStatOK) paramSet_ = nullptr;
}

ImageEffect::~ImageEffect() = default;

ContextEnum ImageEffect::getContext() const {
  return mapContextStringToEnum(props_.propGetString(kOfxImageEffectPropContext, 0, false));
}

Clip* ImageEffect::fetchClip(const std::string& name) {
  // Clips are cached by name, so the host is asked only once per clip and the same pointer is
  // returned on every later call.
  if (auto it = clips_.find(name); it != clips_.end()) return it->second.get();
  OfxImageClipHandle clip = nullptr;
  OfxPropertySetHandle props = nullptr;
  const OfxStatus status = effectSuite().clipGetHandle(handle_, name.c_str(), &clip, &props);
  if (status != kOfxStatOK) throw Exception::Suite(status);
  if (!clip) throw Exception::Suite(kOfxStatErrBadHandle);
  // The cache entry is created only after the host call has succeeded, so a failed lookup caches
  // nothing.
  auto& slot = clips_[name];
  slot = std::make_unique<Clip>(name, clip, props);
  return slot.get();
}

namespace {
// Looks `name` up in the cache or the host, checking it is of `type`.
template <class P>
P* fetchParam(std::map<std::string, std::unique_ptr<Param>>& cache, OfxParamSetHandle paramSet,
              const std::string& name, const char* type) {
  if (auto it = cache.find(name); it != cache.end()) {
    // A name cached under a different parameter class throws kOfxStatErrUnknown instead of
    // returning a wrong type.
    if (auto* p = dynamic_cast<P*>(it->second.get())) return p;
    throw Exception::Suite(kOfxStatErrUnknown);
  }
  OfxParamHandle handle = nullptr;
  OfxPropertySetHandle props = nullptr;
  const OfxStatus status = paramSuite().paramGetHandle(paramSet, name.c_str(), &handle, &props);
  if (status != kOfxStatOK) throw Exception::Suite(status);
  if (!props && paramSuite().paramGetPropertySet(handle, &props) != kOfxStatOK) props = nullptr;
  // The host's type string must match the requested type exactly, so fetching a choice parameter
  // as a double throws before anything is cached.
  if (PropertySet(props).propGetString(kOfxParamPropType) != type) throw Exception::Suite(kOfxStatErrUnknown);
  auto param = std::make_unique<P>(name, handle, props);
  P* result = param.get();
  cache[name] = std::move(param);
  return result;
}
}  // namespace

DoubleParam* ImageEffect::fetchDoubleParam(const std::string& name) {
  return fetchParam<DoubleParam>(params_, paramSet_, name, kOfxParamTypeDouble);
}

ChoiceParam* ImageEffect::fetchChoiceParam(const std::string& name) {
  return fetchParam<ChoiceParam>(params_, paramSet_, name, kOfxParamTypeChoice);
}

StringParam* ImageEffect::fetchStringParam(const std::string& name) {
  return fetchParam<StringParam>(params_, paramSet_, name, kOfxParamTypeString);
}

bool ImageEffect::abort() const {
  const OfxImageEffectSuiteV1* suite = hostSuites().imageEffect;
  // Without a host handle or an abort entry, rendering is never reported as aborted.
  if (!handle_ || !suite || !suite->abort) return false;
  return suite->abort(handle_) != 0;
}

// An effect that does not render must not report a rendered frame.
void ImageEffect::render(const RenderArguments&) { throwSuiteStatusException(kOfxStatErrUnsupported); }

// Returning false means the effect is not an identity, so the host goes on to render it.
bool ImageEffect::isIdentity(const IsIdentityArguments&, Clip*&, double&) { return false; }

// The default ignores parameter changes; changedClip below likewise ignores clip changes.
void ImageEffect::changedParam(const InstanceChangedArgs&, const std::string&) {}

void ImageEffect::changedClip(const InstanceChangedArgs&, const std::string&) {}

}  // namespace OFX
