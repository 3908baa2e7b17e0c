// The image plane suite: the colour plane of a clip (the image
// clipGetImage gives; this host has no other planes) and, in version 2, the
// views of a single-view host.
#include <cstring>

#include "EffectObjects.h"
#include "HostState.h"
#include "OfxApiAdditions.h"
#include "SuiteParts.h"

namespace emulsa::host {
namespace {

char g_mainView[] = "Main";

OfxStatus planeOf(OfxImageClipHandle clip, OfxTime time, int view, const char* plane, const OfxRectD* region,
                  OfxPropertySetHandle* out) {
  if (out) *out = nullptr;
  if (!clip) return kOfxStatErrBadHandle;
  if (!plane || !out) return kOfxStatErrValue;
  // Planes and views this host does not have are missing images.
  if (view != 0 || std::strcmp(plane, kFnOfxImagePlaneColour) != 0) return kOfxStatFailed;
  return clipImage(clip, time, region, out);
}

OfxStatus planeV1(OfxImageClipHandle clip, OfxTime time, const char* plane, OfxRectD* region,
                  OfxPropertySetHandle* out) {
  return planeOf(clip, time, 0, plane, region, out);
}

OfxStatus planeV2(OfxImageClipHandle clip, OfxTime time, int view, const char* plane, OfxRectD* region,
                  OfxPropertySetHandle* out) {
  return planeOf(clip, time, view, plane, region, out);
}

OfxStatus regionOfView(OfxImageClipHandle clip, OfxTime time, int view, OfxRectD* bounds) {
  if (view != 0) return kOfxStatErrBadIndex;
  return clipRegionOfDefinition(clip, time, bounds);
}

OfxStatus viewName(OfxImageEffectHandle effect, int view, char** name) {
  if (!effect) return kOfxStatErrBadHandle;
  if (!name) return kOfxStatErrValue;
  if (view != 0) return kOfxStatErrBadIndex;
  *name = g_mainView;
  return kOfxStatOK;
}

OfxStatus viewCount(OfxImageEffectHandle effect, int* count) {
  if (!effect) return kOfxStatErrBadHandle;
  if (!count) return kOfxStatErrValue;
  *count = 1;
  return kOfxStatOK;
}

const FnOfxImageEffectPlaneSuiteV1 kSuiteV1 = {planeV1};
const FnOfxImageEffectPlaneSuiteV2 kSuiteV2 = {planeV2, regionOfView, viewName, viewCount};

}  // namespace

const void* imagePlaneSuiteV1() { return &kSuiteV1; }
const void* imagePlaneSuiteV2() { return &kSuiteV2; }

}  // namespace emulsa::host
