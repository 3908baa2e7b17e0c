/* A merge of two inputs in the general context: out = mix * A + (1 - mix) * B
 * over the union of their frames (outside a frame its pixels are 0). B is
 * fetched through the image plane suite's colour plane, as multi-plane
 * effects do. mix 1 is A and mix 0 is B itself: the effect says so. */
#include "kit.h"

/* Fetched by this file's load alongside kit.h's suites. The render fetches B only through it. */
static const FnOfxImageEffectPlaneSuiteV2* g_planes;

static OfxStatus load(void) {
  OfxStatus st = fetchSuites();
  g_planes = g_host->fetchSuite(g_host->host, kFnOfxImageEffectPlaneSuite, 2);
  /* The load fails if either the shared suites or the plane suite is missing. */
  return st == kOfxStatOK && g_planes ? kOfxStatOK : kOfxStatErrMissingHostFeature;
}

static OfxStatus describeInContext(OfxImageEffectHandle effect) {
  OfxParamSetHandle params;
  OfxPropertySetHandle mix;
  defineClip(effect, "A", kOfxImageComponentRGBA);
  defineClip(effect, "B", kOfxImageComponentRGBA);
  defineClip(effect, kOfxImageEffectOutputClipName, kOfxImageComponentRGBA);
  g_effects->getParamSet(effect, &params);
  g_params->paramDefine(params, kOfxParamTypeDouble, "mix", &mix);
  /* The default of 0.5 is an even mix, and the value stays within 0 to 1. */
  g_props->propSetDouble(mix, kOfxParamPropDefault, 0, 0.5);
  g_props->propSetDouble(mix, kOfxParamPropMin, 0, 0.0);
  g_props->propSetDouble(mix, kOfxParamPropMax, 0, 1.0);
  return kOfxStatOK;
}

static double mixAt(OfxImageEffectHandle effect, double time) {
  /* Starts at 0.5, the parameter's default. */
  double mix = 0.5;
  g_params->paramGetValueAtTime(param(effect, "mix"), time, &mix);
  return mix;
}

static OfxStatus isIdentity(OfxImageEffectHandle effect, OfxPropertySetHandle in, OfxPropertySetHandle out) {
  const double mix = mixAt(effect, timeOf(in));
  /* Only a mix of exactly 0 or 1 is an identity. Any value between them needs a render. */
  if (mix != 0.0 && mix != 1.0) return kOfxStatReplyDefault;
  /* A mix of 1 passes A through and a mix of 0 passes B. */
  g_props->propSetString(out, kOfxPropName, 0, mix == 1.0 ? "A" : "B");
  return kOfxStatOK;
}

static OfxStatus render(OfxImageEffectHandle effect, OfxPropertySetHandle in) {
  const double time = timeOf(in);
  const OfxRectI window = rectOf(in, kOfxImageEffectPropRenderWindow);
  const float mix = (float)mixAt(effect, time);
  int views = 0;
  OfxImageClipHandle bClip;
  Image a = fetchImage(effect, "A", time);
  Image dst = fetchImage(effect, kOfxImageEffectOutputClipName, time);
  Image b;
  memset(&b, 0, sizeof b);
  g_effects->clipGetHandle(effect, "B", &bClip, NULL);
  /* Only a single view is handled. The render fails when the host reports any other count or
     cannot report one. */
  if (g_planes->getViewCount(effect, &views) != kOfxStatOK || views != 1) return kOfxStatFailed;
  /* Fetches view 0's colour plane of B. If the fetch fails, b keeps data as null and counts as 0
     everywhere. */
  if (g_planes->clipGetImagePlane(bClip, time, 0, kFnOfxImagePlaneColour, NULL, &b.props) == kOfxStatOK) useImage(&b);
  if (!dst.data) return kOfxStatFailed;
  for (int y = window.y1; y < window.y2; ++y)
    for (int x = window.x1; x < window.x2; ++x) {
      float* o = pixelAt(&dst, x, y);
      const float* pa = pixelAt(&a, x, y);
      const float* pb = pixelAt(&b, x, y);
      if (!o) continue;
      /* A missing input pixel counts as 0 in all four channels, alpha included. Mix 0.25 with A at
         0.8 and B at 0.4 gives 0.2 + 0.3 = 0.5. */
      for (int c = 0; c < 4; ++c) o[c] = mix * (pa ? pa[c] : 0.0f) + (1.0f - mix) * (pb ? pb[c] : 0.0f);
    }
  releaseImage(&a);
  releaseImage(&b);
  releaseImage(&dst);
  return kOfxStatOK;
}

static OfxStatus mainEntry(const char* action, const void* handle, OfxPropertySetHandle in, OfxPropertySetHandle out) {
  OfxImageEffectHandle effect = (OfxImageEffectHandle)handle;
  /* Only the general context, which allows clips named A and B. */
  static const char* const contexts[] = {kOfxImageEffectContextGeneral, NULL};
  if (is(action, kOfxActionLoad)) return load();
  if (is(action, kOfxActionDescribe)) return describeEffect(effect, "Test Merge", contexts), kOfxStatOK;
  if (is(action, kOfxImageEffectActionDescribeInContext)) return describeInContext(effect);
  if (is(action, kOfxImageEffectActionIsIdentity)) return isIdentity(effect, in, out);
  if (is(action, kOfxImageEffectActionRender)) return render(effect, in);
  return kOfxStatReplyDefault;
}

OfxPlugin g_mergePlugin = {kOfxImageEffectPluginApi, 1, "org.emulsa.test.merge", 1, 0, setHost, mainEntry};
