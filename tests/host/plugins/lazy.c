/* A filter (a copy) whose overlay drawing calls a function nothing in the
 * process defines, as an effect's OpenGL interact calls OpenGL: a host
 * without a viewer never draws it, and binding lazily it loads and renders. */
#include <string.h>

#include "api/ofx_api.h"

/* Defined nowhere: the reference stays unresolved until it is called. */
extern void emulsaTestOpenGlBegin(int mode);

/* Host handle stored by setHost; mainEntry reads it on load to fetch the two suites below. */
static OfxHost* g_host;
static const OfxPropertySuiteV1* g_props;
static const OfxImageEffectSuiteV1* g_effects;

/* Never called by a host without a viewer. */
void emulsaTestDrawOverlay(void) { emulsaTestOpenGlBegin(1); }

/* The host calls this before any action reaches mainEntry, so g_host is set by the time the load
   action uses it. */
static void setHost(OfxHost* host) { g_host = host; }

/* Copies the source image into the output row by row, assuming four floats (16 bytes) per pixel as
   the float RGBA declared at describe time. */
static OfxStatus render(OfxImageEffectHandle effect, OfxPropertySetHandle in) {
  double time = 0;
  OfxImageClipHandle srcClip, dstClip;
  OfxPropertySetHandle src = NULL, dst = NULL;
  char *s = NULL, *d = NULL;
  int b[4] = {0, 0, 0, 0}, sb[4] = {0, 0, 0, 0}, rowBytes = 0, srcRowBytes = 0;
  g_props->propGetDouble(in, kOfxPropTime, 0, &time);
  g_effects->clipGetHandle(effect, kOfxImageEffectSimpleSourceClipName, &srcClip, NULL);
  g_effects->clipGetHandle(effect, kOfxImageEffectOutputClipName, &dstClip, NULL);
  /* The output image is fetched first; if the source fetch then fails, the output is released
     before returning, so neither image stays held on failure. */
  if (g_effects->clipGetImage(dstClip, time, NULL, &dst) != kOfxStatOK) return kOfxStatFailed;
  if (g_effects->clipGetImage(srcClip, time, NULL, &src) != kOfxStatOK) {
    g_effects->clipReleaseImage(dst);
    return kOfxStatFailed;
  }
  g_props->propGetPointer(dst, kOfxImagePropData, 0, (void**)&d);
  g_props->propGetPointer(src, kOfxImagePropData, 0, (void**)&s);
  /* Bounds are x1, y1, x2, y2 with x2 and y2 exclusive, so b[3] - b[1] is the row count. */
  g_props->propGetIntN(dst, kOfxImagePropBounds, 4, b);
  g_props->propGetIntN(src, kOfxImagePropBounds, 4, sb);
  g_props->propGetInt(dst, kOfxImagePropRowBytes, 0, &rowBytes);
  g_props->propGetInt(src, kOfxImagePropRowBytes, 0, &srcRowBytes);
  /* A row is copied only when the source holds that row and covers the output's whole width; other
     rows are left as the host gave them. Example: with b[0] = 10 and sb[0] = 0 each source row is
     read from byte 160, and 16 * width bytes are copied. */
  for (int y = b[1]; y < b[3]; ++y)
    if (y >= sb[1] && y < sb[3] && b[0] >= sb[0] && b[2] <= sb[2])
      memcpy(d + (long)(y - b[1]) * rowBytes, s + (long)(y - sb[1]) * srcRowBytes + 16L * (b[0] - sb[0]),
             16u * (unsigned)(b[2] - b[0]));
  g_effects->clipReleaseImage(src);
  g_effects->clipReleaseImage(dst);
  return kOfxStatOK;
}

/* Dispatches host actions by name; the overlay function above is never reached from here, so only
   a host that draws overlays would call the unresolved symbol. */
static OfxStatus mainEntry(const char* action, const void* handle, OfxPropertySetHandle in, OfxPropertySetHandle out) {
  OfxImageEffectHandle effect = (OfxImageEffectHandle)handle;
  OfxPropertySetHandle p;
  (void)out;
  if (strcmp(action, kOfxActionLoad) == 0) {
    /* Both suites come from the host here and every later action relies on them, so describe or
       render before a successful load would dereference null. */
    g_props = g_host->fetchSuite(g_host->host, kOfxPropertySuite, 1);
    g_effects = g_host->fetchSuite(g_host->host, kOfxImageEffectSuite, 1);
    return g_props && g_effects ? kOfxStatOK : kOfxStatErrMissingHostFeature;
  }
  if (strcmp(action, kOfxActionDescribe) == 0) {
    /* One pixel depth and one context are declared, which is why render can treat every pixel as
       16 bytes. */
    g_effects->getPropertySet(effect, &p);
    g_props->propSetString(p, kOfxPropLabel, 0, "Test Lazy Copy");
    g_props->propSetString(p, kOfxImageEffectPropSupportedContexts, 0, kOfxImageEffectContextFilter);
    g_props->propSetString(p, kOfxImageEffectPropSupportedPixelDepths, 0, kOfxBitDepthFloat);
    return kOfxStatOK;
  }
  if (strcmp(action, kOfxImageEffectActionDescribeInContext) == 0) {
    g_effects->clipDefine(effect, kOfxImageEffectSimpleSourceClipName, &p);
    g_props->propSetString(p, kOfxImageEffectPropSupportedComponents, 0, kOfxImageComponentRGBA);
    g_effects->clipDefine(effect, kOfxImageEffectOutputClipName, &p);
    g_props->propSetString(p, kOfxImageEffectPropSupportedComponents, 0, kOfxImageComponentRGBA);
    return kOfxStatOK;
  }
  /* Any action not handled here answers kOfxStatReplyDefault, leaving the host's default behaviour
     in place. */
  if (strcmp(action, kOfxImageEffectActionRender) == 0) return render(effect, in);
  return kOfxStatReplyDefault;
}

static OfxPlugin g_plugin = {kOfxImageEffectPluginApi, 1, "org.emulsa.test.lazy", 1, 0, setHost, mainEntry};

OfxExport int OfxGetNumberOfPlugins(void) { return 1; }
/* Only index 0 names a plug-in; any other index yields NULL, matching the count of one. */
OfxExport OfxPlugin* OfxGetPlugin(int nth) { return nth == 0 ? &g_plugin : NULL; }
