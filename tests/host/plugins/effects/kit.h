/* What the test effects share: the suites they fetch when loaded, images
 * fetched from clips, parameter values and rectangles. Each effect's file
 * has its own copy of these (static) globals, set by its own load action. */
#ifndef EMULSA_TEST_EFFECT_KIT_H
#define EMULSA_TEST_EFFECT_KIT_H

#include <string.h>

#include "OfxApiAdditions.h"

/* Set by setHost when the host hands itself over and read by fetchSuites. It is null until then. */
static OfxHost* g_host;
static const OfxPropertySuiteV1* g_props;
static const OfxImageEffectSuiteV1* g_effects;
static const OfxParameterSuiteV1* g_params;
static const OfxMessageSuiteV2* g_messages;

static inline void setHost(OfxHost* host) { g_host = host; }

static inline OfxStatus fetchSuites(void) {
  /* Without a host there is nothing to fetch from, so the load fails here. */
  if (!g_host) return kOfxStatErrMissingHostFeature;
  g_props = g_host->fetchSuite(g_host->host, kOfxPropertySuite, 1);
  g_effects = g_host->fetchSuite(g_host->host, kOfxImageEffectSuite, 1);
  g_params = g_host->fetchSuite(g_host->host, kOfxParameterSuite, 1);
  g_messages = g_host->fetchSuite(g_host->host, kOfxMessageSuite, 2);
  /* All four suites are requested before this check, and the load fails if any one of them is
     missing. */
  return g_props && g_effects && g_params && g_messages ? kOfxStatOK : kOfxStatErrMissingHostFeature;
}

/* Action names are matched by exact string comparison. */
static inline int is(const char* action, const char* name) { return strcmp(action, name) == 0; }

/* Float RGBA only, in the given contexts (a null-terminated list). */
static inline void describeEffect(OfxImageEffectHandle effect, const char* label, const char* const* contexts) {
  OfxPropertySetHandle p;
  g_effects->getPropertySet(effect, &p);
  g_props->propSetString(p, kOfxPropLabel, 0, label);
  g_props->propSetString(p, kOfxImageEffectPluginPropGrouping, 0, "Emulsa Tests");
  /* The list is written index by index up to its null, so {Filter, General, NULL} fills entries 0
     and 1. */
  for (int i = 0; contexts[i]; ++i) g_props->propSetString(p, kOfxImageEffectPropSupportedContexts, i, contexts[i]);
  g_props->propSetString(p, kOfxImageEffectPropSupportedPixelDepths, 0, kOfxBitDepthFloat);
}

static inline OfxPropertySetHandle defineClip(OfxImageEffectHandle effect, const char* name, const char* components) {
  OfxPropertySetHandle clip;
  /* The clip's property set is returned so callers can go on to mark the clip optional, a mask or
     temporal. */
  g_effects->clipDefine(effect, name, &clip);
  g_props->propSetString(clip, kOfxImageEffectPropSupportedComponents, 0, components);
  return clip;
}

static inline OfxParamHandle param(OfxImageEffectHandle effect, const char* name) {
  OfxParamSetHandle params;
  OfxParamHandle handle = NULL;
  g_effects->getParamSet(effect, &params);
  /* The parameter set is looked up afresh on each call, so the handle belongs to whichever
     instance the effect handle names. */
  g_params->paramGetHandle(params, name, &handle, NULL);
  return handle;
}

static inline double timeOf(OfxPropertySetHandle args) {
  double time = 0.0;
  g_props->propGetDouble(args, kOfxPropTime, 0, &time);
  return time;
}

static inline OfxRectI rectOf(OfxPropertySetHandle set, const char* name) {
  int v[4] = {0, 0, 0, 0};
  /* Four integers, in the order x1, y1, x2, y2. */
  g_props->propGetIntN(set, name, 4, v);
  OfxRectI r = {v[0], v[1], v[2], v[3]};
  return r;
}

static inline void setRectD(OfxPropertySetHandle set, const char* name, double x1, double y1, double x2, double y2) {
  const double v[4] = {x1, y1, x2, y2};
  g_props->propSetDoubleN(set, name, 4, v);
}

static inline int connected(OfxImageEffectHandle effect, const char* clip) {
  OfxImageClipHandle handle;
  OfxPropertySetHandle props;
  int on = 0;
  /* A clip that cannot be found counts as not connected. */
  if (g_effects->clipGetHandle(effect, clip, &handle, &props) != kOfxStatOK) return 0;
  g_props->propGetInt(props, kOfxImageClipPropConnected, 0, &on);
  return on;
}

/* A fetched float RGBA image; data is null when the clip had none. */
typedef struct Image {
  OfxPropertySetHandle props;
  /* Rows run from y1 upward, each holding four floats per pixel. */
  char* data;
  /* Half-open: x2 and y2 lie just outside the image. */
  OfxRectI bounds;
  /* The bytes from one row to the next. Callers step by this instead of by width times 16. */
  int rowBytes;
} Image;

static inline void useImage(Image* image) {
  /* An image that was never fetched keeps its zeroed fields, so pixelAt returns null for every
     pixel of it. */
  if (!image->props) return;
  g_props->propGetPointer(image->props, kOfxImagePropData, 0, (void**)&image->data);
  g_props->propGetInt(image->props, kOfxImagePropRowBytes, 0, &image->rowBytes);
  image->bounds = rectOf(image->props, kOfxImagePropBounds);
}

static inline Image fetchImage(OfxImageEffectHandle effect, const char* clip, double time) {
  Image image;
  OfxImageClipHandle handle;
  /* Zeroed first, so a failed lookup or fetch returns data as null, which callers test. */
  memset(&image, 0, sizeof image);
  if (g_effects->clipGetHandle(effect, clip, &handle, NULL) == kOfxStatOK &&
      g_effects->clipGetImage(handle, time, NULL, &image.props) == kOfxStatOK)
    useImage(&image);
  return image;
}

static inline void releaseImage(Image* image) {
  if (image->props) g_effects->clipReleaseImage(image->props);
  /* Cleared after release, so releasing the same Image again does nothing. */
  memset(image, 0, sizeof *image);
}

/* The pixel at (x, y), null outside the image. */
static inline float* pixelAt(const Image* image, int x, int y) {
  if (!image->data || x < image->bounds.x1 || x >= image->bounds.x2 || y < image->bounds.y1 || y >= image->bounds.y2)
    return NULL;
  /* Rows step by rowBytes in bytes, then 4 floats per pixel. With bounds starting at (10, 20) and
     rowBytes 400, pixel (12, 21) is 400 bytes in plus 8 floats. */
  return (float*)(image->data + (long)(y - image->bounds.y1) * image->rowBytes) + 4 * (x - image->bounds.x1);
}

static inline void logRect(OfxImageEffectHandle effect, const char* text, OfxRectI r) {
  /* The text is followed by x1,y1,x2,y2, as in "source bounds 0,0,64,48". */
  g_messages->message(effect, kOfxMessageLog, "test", "%s %d,%d,%d,%d", text, r.x1, r.y1, r.x2, r.y2);
}

#endif
