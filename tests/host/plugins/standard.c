/* A plug-in that behaves like the ones built on the standard OpenFX C++
 * support library: it refuses to load when a host property the standard
 * guarantees is missing, refuses instances without the project's pixel
 * aspect ratio, and refuses images whose depth or premultiplication is not
 * what the standard says. STANDARD_KIND picks what it renders:
 *   1  8-bit RGBA only: out = 255 - in on RGB, alpha copied
 *   2  16-bit RGB only: out = 65535 - in
 *   3  half float only (a depth the command-line host does not convert)
 *   4  float RGBA: fills the rectangle given by two spatial parameters whose
 *      defaults are normalised (a quarter of the frame in from the bottom
 *      left, half its size) with white, the rest copied */
#include <stdint.h>
#include <string.h>

#include "api/ofx_api.h"

/* Set through setHost; the suites below are fetched from it during onLoad and stay null until
   then. */
static OfxHost* g_host;
static const OfxPropertySuiteV1* g_props;
static const OfxImageEffectSuiteV1* g_effects;
static const OfxParameterSuiteV1* g_params;

static void setHost(OfxHost* host) { g_host = host; }

/* Nonzero only when value is non-null and equals one of the three strings; a null value counts as
   no match instead of being passed to strcmp. */
static int oneOf(const char* value, const char* a, const char* b, const char* c) {
  return value && (strcmp(value, a) == 0 || strcmp(value, b) == 0 || strcmp(value, c) == 0);
}

/* Refuses to load unless setHost ran, all three suites exist, and the host's own property set
   answers both properties checked below; the suites must come first because the host properties
   are read through the property suite. */
static OfxStatus onLoad(void) {
  if (!g_host) return kOfxStatErrMissingHostFeature;
  g_props = g_host->fetchSuite(g_host->host, kOfxPropertySuite, 1);
  g_effects = g_host->fetchSuite(g_host->host, kOfxImageEffectSuite, 1);
  g_params = g_host->fetchSuite(g_host->host, kOfxParameterSuite, 1);
  if (!g_props || !g_effects || !g_params) return kOfxStatErrMissingHostFeature;
  int multipleDepths = 0;
  char* origin = NULL;
  /* Only the status of the read matters here; the value itself is never used. */
  if (g_props->propGetInt(g_host->host, kOfxImageEffectPropSupportsMultipleClipDepths, 0, &multipleDepths) !=
      kOfxStatOK)
    return kOfxStatErrMissingHostFeature;
  /* The origin must both be readable and be one of the three standard values; any other string
     refuses the load. */
  if (g_props->propGetString(g_host->host, kOfxImageEffectHostPropNativeOrigin, 0, &origin) != kOfxStatOK ||
      !oneOf(origin, kOfxHostNativeOriginBottomLeft, kOfxHostNativeOriginTopLeft, kOfxHostNativeOriginCenter))
    return kOfxStatErrMissingHostFeature;
  return kOfxStatOK;
}

#if STANDARD_KIND == 1
/* DEPTH and COMPONENTS drive describe, describeInContext and the checks in fetch, so each build
   declares and accepts exactly one pixel format. */
#define DEPTH kOfxBitDepthByte
#define COMPONENTS kOfxImageComponentRGBA
#elif STANDARD_KIND == 2
#define DEPTH kOfxBitDepthShort
#define COMPONENTS kOfxImageComponentRGB
#elif STANDARD_KIND == 3
#define DEPTH kOfxBitDepthHalf
#define COMPONENTS kOfxImageComponentRGBA
#else
#define DEPTH kOfxBitDepthFloat
#define COMPONENTS kOfxImageComponentRGBA
#endif

static OfxStatus describe(OfxImageEffectHandle effect) {
  OfxPropertySetHandle p;
  g_effects->getPropertySet(effect, &p);
  g_props->propSetString(p, kOfxPropLabel, 0, "Test Standard");
  g_props->propSetString(p, kOfxImageEffectPropSupportedContexts, 0, kOfxImageEffectContextFilter);
  g_props->propSetString(p, kOfxImageEffectPropSupportedPixelDepths, 0, DEPTH);
  return kOfxStatOK;
}

/* Defines a two-component double parameter whose default is given in normalised coordinates;
   indices 0 and 1 of the default property hold x and y. */
static void defineSpatial(OfxParamSetHandle params, const char* name, const char* type, double x, double y) {
  OfxPropertySetHandle param;
  g_params->paramDefine(params, kOfxParamTypeDouble2D, name, &param);
  g_props->propSetString(param, kOfxParamPropDoubleType, 0, type);
  g_props->propSetString(param, kOfxParamPropDefaultCoordinateSystem, 0, kOfxParamCoordinatesNormalised);
  g_props->propSetDouble(param, kOfxParamPropDefault, 0, x);
  g_props->propSetDouble(param, kOfxParamPropDefault, 1, y);
}

/* Both clips declare the same components, and the two spatial parameters are defined here so
   renderPixels can look them up by name later. */
static OfxStatus describeInContext(OfxImageEffectHandle effect) {
  OfxPropertySetHandle clip;
  g_effects->clipDefine(effect, kOfxImageEffectSimpleSourceClipName, &clip);
  g_props->propSetString(clip, kOfxImageEffectPropSupportedComponents, 0, COMPONENTS);
  g_effects->clipDefine(effect, kOfxImageEffectOutputClipName, &clip);
  g_props->propSetString(clip, kOfxImageEffectPropSupportedComponents, 0, COMPONENTS);
  OfxParamSetHandle params;
  g_effects->getParamSet(effect, &params);
  /* corner defaults to (0.25, 0.25) and size to (0.5, 0.5), both as fractions of the frame. */
  defineSpatial(params, "corner", kOfxParamDoubleTypeXYAbsolute, 0.25, 0.25);
  defineSpatial(params, "size", kOfxParamDoubleTypeXY, 0.5, 0.5);
  return kOfxStatOK;
}

/* Refuses an instance whose property set lacks the project pixel aspect ratio or holds zero or a
   negative value for it. */
static OfxStatus createInstance(OfxImageEffectHandle effect) {
  OfxPropertySetHandle p;
  double par = 0.0;
  g_effects->getPropertySet(effect, &p);
  if (g_props->propGetDouble(p, kOfxImageEffectPropProjectPixelAspectRatio, 0, &par) != kOfxStatOK || par <= 0.0)
    return kOfxStatErrMissingHostFeature;
  return kOfxStatOK;
}

/* One fetched image: its property set (needed for release), pixel pointer, bounds and bytes per
   row. */
typedef struct View {
  OfxPropertySetHandle props;
  char* data;
  OfxRectI bounds;
  int rowBytes;
} View;

/* Fetches an image and checks that it is what the clip was declared to be. */
static OfxStatus fetch(OfxImageEffectHandle effect, const char* clipName, double time, View* v) {
  /* Zeroing the view first leaves props null on an early failure, so render's release checks skip
     an image that was never fetched. */
  OfxImageClipHandle clip;
  char *depth = NULL, *components = NULL, *premult = NULL;
  int b[4] = {0, 0, 0, 0};
  memset(v, 0, sizeof *v);
  if (g_effects->clipGetHandle(effect, clipName, &clip, NULL) != kOfxStatOK) return kOfxStatFailed;
  if (g_effects->clipGetImage(clip, time, NULL, &v->props) != kOfxStatOK) return kOfxStatFailed;
  g_props->propGetString(v->props, kOfxImageEffectPropPixelDepth, 0, &depth);
  g_props->propGetString(v->props, kOfxImageEffectPropComponents, 0, &components);
  g_props->propGetString(v->props, kOfxImageEffectPropPreMultiplication, 0, &premult);
  g_props->propGetPointer(v->props, kOfxImagePropData, 0, (void**)&v->data);
  g_props->propGetIntN(v->props, kOfxImagePropBounds, 4, b);
  g_props->propGetInt(v->props, kOfxImagePropRowBytes, 0, &v->rowBytes);
  v->bounds.x1 = b[0], v->bounds.y1 = b[1], v->bounds.x2 = b[2], v->bounds.y2 = b[3];
  /* A mismatch in depth or components, a missing data pointer or an unknown premultiplication
     string yields kOfxStatErrFormat; the image stays fetched and render releases it. */
  if (!depth || strcmp(depth, DEPTH) != 0 || !components || strcmp(components, COMPONENTS) != 0 || !v->data ||
      !oneOf(premult, kOfxImageOpaque, kOfxImagePreMultiplied, kOfxImageUnPreMultiplied))
    return kOfxStatErrFormat;
  return kOfxStatOK;
}

/* Both views share bounds, so x indexes the same pixel in both rows; rows are located by each
   view's own y1 and rowBytes. */
static void renderPixels(OfxImageEffectHandle effect, double time, const View* src, View* dst) {
  const int width = dst->bounds.x2 - dst->bounds.x1;
  double corner[2] = {0, 0}, size[2] = {0, 0};
  OfxParamSetHandle params;
  OfxParamHandle param;
  g_effects->getParamSet(effect, &params);
  g_params->paramGetHandle(params, "corner", &param, NULL);
  g_params->paramGetValueAtTime(param, time, &corner[0], &corner[1]);
  g_params->paramGetHandle(params, "size", &param, NULL);
  g_params->paramGetValueAtTime(param, time, &size[0], &size[1]);
  for (int y = dst->bounds.y1; y < dst->bounds.y2; ++y) {
    const char* in = src->data + (long)(y - src->bounds.y1) * src->rowBytes;
    char* out = dst->data + (long)(y - dst->bounds.y1) * dst->rowBytes;
#if STANDARD_KIND == 1
    /* Index i % 4 == 3 is alpha and is copied; colour bytes are inverted, e.g. 200 becomes 55
       while alpha 128 stays 128. */
    for (int i = 0; i < width * 4; ++i) ((uint8_t*)out)[i] = i % 4 == 3 ? ((const uint8_t*)in)[i] : (uint8_t)(255 - ((const uint8_t*)in)[i]);
#elif STANDARD_KIND == 2
    /* Three 16-bit values per pixel, all inverted: 1000 becomes 64535. */
    for (int i = 0; i < width * 3; ++i) ((uint16_t*)out)[i] = (uint16_t)(65535 - ((const uint16_t*)in)[i]);
#elif STANDARD_KIND == 4
    for (int x = 0; x < width; ++x) {
      const int px = dst->bounds.x1 + x;
      /* Pixel coordinates are compared directly with the parameter values, so they are read as
         pixel units. Example: if the host returns corner (480, 270) and size (960, 540), pixel
         (480, 270) is inside while x = 1440 is not, because the upper edge is exclusive. */
      const int inside = px >= corner[0] && px < corner[0] + size[0] && y >= corner[1] && y < corner[1] + size[1];
      for (int c = 0; c < 4; ++c) ((float*)out)[4 * x + c] = inside ? 1.0f : ((const float*)in)[4 * x + c];
    }
#else
    (void)in, (void)out, (void)width;
#endif
  }
}

/* Fetches output then source, requires identical bounds, renders, then releases whatever was
   fetched; the first failing status is the one returned. */
static OfxStatus render(OfxImageEffectHandle effect, OfxPropertySetHandle in) {
  double time = 0.0;
  View src, dst;
  g_props->propGetDouble(in, kOfxPropTime, 0, &time);
  OfxStatus st = fetch(effect, kOfxImageEffectOutputClipName, time, &dst);
  if (st == kOfxStatOK) st = fetch(effect, kOfxImageEffectSimpleSourceClipName, time, &src);
  /* Comparing the four ints of the bounds byte by byte rejects a source offset from or sized
     differently to the output with kOfxStatErrValue. */
  if (st == kOfxStatOK && memcmp(&src.bounds, &dst.bounds, sizeof src.bounds) != 0) st = kOfxStatErrValue;
  if (st == kOfxStatOK) renderPixels(effect, time, &src, &dst);
  /* Images are released whatever the status, so one fetched before a later check failed is still
     returned to the host. */
  if (src.props) g_effects->clipReleaseImage(src.props);
  if (dst.props) g_effects->clipReleaseImage(dst.props);
  return st;
}

/* Each action goes to its helper; unknown actions answer kOfxStatReplyDefault. */
static OfxStatus mainEntry(const char* action, const void* handle, OfxPropertySetHandle in, OfxPropertySetHandle out) {
  OfxImageEffectHandle effect = (OfxImageEffectHandle)handle;
  (void)out;
  if (strcmp(action, kOfxActionLoad) == 0) return onLoad();
  if (strcmp(action, kOfxActionDescribe) == 0) return describe(effect);
  if (strcmp(action, kOfxImageEffectActionDescribeInContext) == 0) return describeInContext(effect);
  if (strcmp(action, kOfxActionCreateInstance) == 0) return createInstance(effect);
  if (strcmp(action, kOfxImageEffectActionRender) == 0) return render(effect, in);
  return kOfxStatReplyDefault;
}

static OfxPlugin g_plugin = {kOfxImageEffectPluginApi, 1, "org.emulsa.test.standard", 1, 0, setHost, mainEntry};

OfxExport int OfxGetNumberOfPlugins(void) { return 1; }
OfxExport OfxPlugin* OfxGetPlugin(int nth) { return nth == 0 ? &g_plugin : NULL; }
