/* Deliberately broken plug-in libraries, one per BROKEN_KIND:
 * 1 no entry points, 2 no plug-ins, 3 a null plug-in, 4 a wrong API name,
 * 5 a wrong API version, 6 a load action that fails, 7 two plug-ins of which
 * the first fails to describe itself and the second is fine. */
#include <string.h>

#include "api/ofx_api.h"

#if BROKEN_KIND == 1
OfxExport int notAnOpenFXEntryPoint(void) { return 1; }
#else
static void setHost(OfxHost* host) { (void)host; }

static OfxStatus mainEntry(const char* action, const void* handle, OfxPropertySetHandle in, OfxPropertySetHandle out) {
  (void)handle;
  (void)in;
  (void)out;
#if BROKEN_KIND == 6
  if (strcmp(action, kOfxActionLoad) == 0) return kOfxStatErrFatal;
#elif BROKEN_KIND == 7
  if (strcmp(action, kOfxActionDescribe) == 0) return kOfxStatFailed;
#else
  (void)action;
#endif
  return kOfxStatReplyDefault;
}

#if BROKEN_KIND == 4
#define API_NAME "OfxSomethingElseAPI"
#else
#define API_NAME kOfxImageEffectPluginApi
#endif
#if BROKEN_KIND == 5
#define API_VERSION 2
#else
#define API_VERSION 1
#endif

static OfxPlugin g_plugin = {API_NAME, API_VERSION, "org.emulsa.test.broken", 1, 0, setHost, mainEntry};

/* Kind 7's second plug-in: a filter that describes itself and its clips. */
static OfxHost* g_fineHost;
static void setFineHost(OfxHost* host) { g_fineHost = host; }

static OfxStatus fineEntry(const char* action, const void* handle, OfxPropertySetHandle in, OfxPropertySetHandle out) {
  const OfxPropertySuiteV1* props = g_fineHost->fetchSuite(g_fineHost->host, kOfxPropertySuite, 1);
  const OfxImageEffectSuiteV1* effects = g_fineHost->fetchSuite(g_fineHost->host, kOfxImageEffectSuite, 1);
  OfxImageEffectHandle effect = (OfxImageEffectHandle)handle;
  OfxPropertySetHandle p;
  (void)in, (void)out;
  if (strcmp(action, kOfxActionDescribe) == 0) {
    effects->getPropertySet(effect, &p);
    props->propSetString(p, kOfxImageEffectPropSupportedContexts, 0, kOfxImageEffectContextFilter);
    props->propSetString(p, kOfxImageEffectPropSupportedPixelDepths, 0, kOfxBitDepthFloat);
    return kOfxStatOK;
  }
  if (strcmp(action, kOfxImageEffectActionDescribeInContext) == 0) {
    effects->clipDefine(effect, kOfxImageEffectSimpleSourceClipName, &p);
    effects->clipDefine(effect, kOfxImageEffectOutputClipName, &p);
    return kOfxStatOK;
  }
  return kOfxStatReplyDefault;
}
static OfxPlugin g_fine = {kOfxImageEffectPluginApi, 1, "org.emulsa.test.fine", 1, 0, setFineHost, fineEntry};

OfxExport int OfxGetNumberOfPlugins(void) { return BROKEN_KIND == 2 ? 0 : BROKEN_KIND == 7 ? 2 : 1; }
OfxExport OfxPlugin* OfxGetPlugin(int nth) {
  if (BROKEN_KIND == 7 && nth == 1) return &g_fine;
  return BROKEN_KIND == 3 ? NULL : &g_plugin;
}
#endif
