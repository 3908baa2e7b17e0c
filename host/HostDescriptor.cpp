// The OfxHost structure given to plug-ins: the host's property set and
// fetchSuite, which knows the suites and versions this host provides.
#include <cstring>

#include "HostState.h"
#include "OfxApiAdditions.h"
#include "device/OpenClApi.h"
#include "PropertySet.h"
#include "api/ofx_api.h"

namespace emulsa::host {
namespace {

// Built once; every value set here stays fixed for the process, except the two CUDA properties,
// which announceCudaRender rewrites.
PropertySet makeHostProperties() {
  PropertySet p;
  p.defineString(kOfxPropType, {kOfxTypeImageEffectHost});
  p.defineString(kOfxPropName, {"org.emulsa.host"});
  p.defineString(kOfxPropLabel, {"Emulsa command-line host"});
  // The API version is given as two ints, major then minor.
  p.defineInt(kOfxPropAPIVersion, {1, 4});
  p.defineInt(kOfxPropVersion, {1, 0, 0});
  p.defineString(kOfxPropVersionLabel, {"1.0.0"});
  p.defineInt(kOfxImageEffectHostPropIsBackground, {1});
  p.defineInt(kOfxImageEffectPropSupportsOverlays, {0});
  p.defineInt(kOfxImageEffectPropSupportsMultiResolution, {1});
  p.defineInt(kOfxImageEffectPropSupportsTiles, {1});
  p.defineInt(kOfxImageEffectPropTemporalClipAccess, {1});
  p.defineString(kOfxImageEffectPropSupportedComponents,
                 {kOfxImageComponentRGBA, kOfxImageComponentRGB, kOfxImageComponentAlpha});
  p.defineString(kOfxImageEffectPropSupportedContexts,
                 {kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral, kOfxImageEffectContextGenerator});
  p.defineString(kOfxImageEffectPropSupportedPixelDepths, {kOfxBitDepthFloat, kOfxBitDepthShort, kOfxBitDepthByte});
  p.defineInt(kOfxImageEffectPropSupportsMultipleClipDepths, {0});
  p.defineInt(kOfxImageEffectPropSupportsMultipleClipPARs, {0});
  p.defineInt(kOfxImageEffectPropSetableFrameRate, {0});
  p.defineInt(kOfxImageEffectPropSetableFielding, {0});
  p.defineInt(kOfxImageEffectInstancePropSequentialRender, {0});
  p.defineInt(kOfxParamHostPropSupportsCustomInteract, {0});
  p.defineInt(kOfxParamHostPropSupportsCustomAnimation, {0});
  p.defineInt(kOfxParamHostPropSupportsStringAnimation, {0});
  p.defineInt(kOfxParamHostPropSupportsChoiceAnimation, {0});
  p.defineInt(kOfxParamHostPropSupportsBooleanAnimation, {0});
  // -1 announces no limit on the number of parameters.
  p.defineInt(kOfxParamHostPropMaxParameters, {-1});
  p.defineInt(kOfxParamHostPropMaxPages, {0});
  p.defineInt(kOfxParamHostPropPageRowColumnCount, {0, 0});
  p.definePointer(kOfxPropHostOSHandle, {nullptr});
  // GPU rendering is announced only for back-ends this host drives.
  // OpenCL buffers are driven wherever an OpenCL library can be loaded.
  p.defineString(kOfxImageEffectPropOpenCLRenderSupported, {OpenCl::api() ? "true" : "false"});
  p.defineString(kOfxImageEffectPropOpenCLSupported, {"false"});
  p.defineString(kOfxImageEffectPropCudaRenderSupported, {"false"});
  p.defineString(kOfxImageEffectPropCudaStreamSupported, {"false"});
  p.defineString(kOfxImageEffectPropMetalRenderSupported, {"false"});
  // Read by plug-ins built on the common support library when they load.
  p.defineString(kOfxImageEffectPropOpenGLRenderSupported, {"false"});
  p.defineInt(kOfxImageEffectPropRenderQualityDraft, {0});
  p.defineString(kOfxImageEffectHostPropNativeOrigin, {kOfxHostNativeOriginBottomLeft});
  p.defineInt(kOfxParamHostPropSupportsParametricAnimation, {0});
  return p;
}

// A function-local static is built on first call rather than at static initialisation.
// announceCudaRender and ofxHost share this one object, so a change made by the former is what
// plug-ins read through the latter's handle.
PropertySet& hostProperties() {
  static PropertySet props = makeHostProperties();
  return props;
}

}  // namespace

// Both CUDA properties are written together, so the render and stream properties always carry the
// same value.
void announceCudaRender(bool on) {
  hostProperties().setString(kOfxImageEffectPropCudaRenderSupported, on ? "true" : "false");
  hostProperties().setString(kOfxImageEffectPropCudaStreamSupported, on ? "true" : "false");
}

namespace {

// Each suite is returned only for the exact version listed. The message and plane suites have
// versions 1 and 2 as separate entries, so any other version yields nullptr. The property set
// handle argument is ignored.
const void* fetchSuite(OfxPropertySetHandle, const char* name, int version) {
  // A null name returns nullptr without being noted.
  if (!name) return nullptr;
  const auto is = [name](const char* suite) { return std::strcmp(name, suite) == 0; };
  if (is(kOfxPropertySuite) && version == 1) return propertySuiteV1();
  if (is(kOfxImageEffectSuite) && version == 1) return imageEffectSuiteV1();
  if (is(kOfxParameterSuite) && version == 1) return parameterSuiteV1();
  if (is(kOfxMemorySuite) && version == 1) return memorySuiteV1();
  if (is(kOfxMultiThreadSuite) && version == 1) return multiThreadSuiteV1();
  if (is(kOfxMessageSuite) && version == 1) return messageSuiteV1();
  if (is(kOfxMessageSuite) && version == 2) return messageSuiteV2();
  if (is(kOfxParametricParameterSuite) && version == 1) return parametricParameterSuiteV1();
  if (is(kFnOfxImageEffectPlaneSuite) && version == 1) return imagePlaneSuiteV1();
  if (is(kFnOfxImageEffectPlaneSuite) && version == 2) return imagePlaneSuiteV2();
  // Reached for any unknown name or unlisted version; HostState logs each name and version once.
  HostState::get().noteMissingSuite(name, version);
  return nullptr;
}

}  // namespace

OfxHost* ofxHost() {
  // Built on first call; every plug-in receives the same OfxHost address, whose host handle is the
  // shared property set.
  static OfxHost host{hostProperties().handle(), fetchSuite};
  return &host;
}

}  // namespace emulsa::host
