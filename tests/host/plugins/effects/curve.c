/* Colour curves: each of red, green and blue through its own curve of a
 * parametric parameter (blue's default halves it; red's and green's are the
 * identity), plus a "lift" added to all three, held as text in a custom
 * parameter. Alpha is copied. */
#include <stdlib.h>

#include "kit.h"

/* Fetched only by this file's load, next to the suites kit.h fetches. */
static const OfxParametricParameterSuiteV1* g_curves;

static OfxStatus load(void) {
  const OfxStatus st = fetchSuites();
  g_curves = g_host->fetchSuite(g_host->host, kOfxParametricParameterSuite, 1);
  /* The load fails unless both the shared suites and the parametric suite were found. */
  return st == kOfxStatOK && g_curves ? kOfxStatOK : kOfxStatErrMissingHostFeature;
}

static OfxStatus describeInContext(OfxImageEffectHandle effect) {
  OfxParamSetHandle params;
  OfxPropertySetHandle p;
  OfxParamHandle curve;
  defineClip(effect, kOfxImageEffectSimpleSourceClipName, kOfxImageComponentRGBA);
  defineClip(effect, kOfxImageEffectOutputClipName, kOfxImageComponentRGBA);
  g_effects->getParamSet(effect, &params);
  g_params->paramDefine(params, kOfxParamTypeParametric, "curve", &p);
  /* The three curves, indexed 0, 1 and 2, match the render's red, green and blue channels. */
  g_props->propSetInt(p, kOfxParamPropParametricDimension, 0, 3);
  /* The parametric suite works on a parameter handle, not on the property set paramDefine
     returned, so the handle is looked up by name. */
  g_params->paramGetHandle(params, "curve", &curve, NULL);
  /* Both points go on curve 2 at time 0 without an animation key: (0, 0) here and (1, 0.5) next. */
  g_curves->parametricParamAddControlPoint(curve, 2, 0.0, 0.0, 0.0, false);
  g_curves->parametricParamAddControlPoint(curve, 2, 0.0, 1.0, 0.5, false);
  g_params->paramDefine(params, kOfxParamTypeCustom, "lift", &p);
  /* A custom parameter's value is a string, so its default is the text "0", which the render reads
     as lift 0. */
  g_props->propSetString(p, kOfxParamPropDefault, 0, "0");
  return kOfxStatOK;
}

static OfxStatus render(OfxImageEffectHandle effect, OfxPropertySetHandle in) {
  const double time = timeOf(in);
  const OfxRectI window = rectOf(in, kOfxImageEffectPropRenderWindow);
  const OfxParamHandle curve = param(effect, "curve");
  const char* liftText = NULL;
  g_params->paramGetValueAtTime(param(effect, "lift"), time, &liftText);
  /* atof turns "0.25" into 0.25 and text that is not a number into 0. A null string also gives 0. */
  const double lift = liftText ? atof(liftText) : 0.0;
  Image src = fetchImage(effect, kOfxImageEffectSimpleSourceClipName, time);
  Image dst = fetchImage(effect, kOfxImageEffectOutputClipName, time);
  if (!dst.data) return kOfxStatFailed;
  for (int y = window.y1; y < window.y2; ++y)
    for (int x = window.x1; x < window.x2; ++x) {
      float* o = pixelAt(&dst, x, y);
      const float* s = pixelAt(&src, x, y);
      if (!o) continue;
      for (int c = 0; c < 3; ++c) {
        double v = 0.0;
        /* Each channel's source value (0 where there is no source pixel) runs through its own
           curve at the render time. Any failure ends the render as failed. */
        if (g_curves->parametricParamGetValue(curve, c, time, s ? s[c] : 0.0, &v) != kOfxStatOK) return kOfxStatFailed;
        /* Nothing clamps the result: a curve value of 0.9 with lift 0.2 writes 1.1. */
        o[c] = (float)(v + lift);
      }
      /* Alpha bypasses the curves and becomes 0 where there is no source pixel. */
      o[3] = s ? s[3] : 0.0f;
    }
  releaseImage(&src);
  releaseImage(&dst);
  return kOfxStatOK;
}

static OfxStatus mainEntry(const char* action, const void* handle, OfxPropertySetHandle in, OfxPropertySetHandle out) {
  OfxImageEffectHandle effect = (OfxImageEffectHandle)handle;
  static const char* const contexts[] = {kOfxImageEffectContextFilter, NULL};
  (void)out;
  if (is(action, kOfxActionLoad)) return load();
  if (is(action, kOfxActionDescribe)) return describeEffect(effect, "Test Curves", contexts), kOfxStatOK;
  if (is(action, kOfxImageEffectActionDescribeInContext)) return describeInContext(effect);
  if (is(action, kOfxImageEffectActionRender)) return render(effect, in);
  return kOfxStatReplyDefault;
}

OfxPlugin g_curvePlugin = {kOfxImageEffectPluginApi, 1, "org.emulsa.test.curve", 1, 0, setHost, mainEntry};
