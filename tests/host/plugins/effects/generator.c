/* A generator of a flat colour, in two versions. Its extent is the project
 * unless "size" (pixels) is set, then the rectangle at "origin" of that
 * size. Version 2 makes premultiplied colour with the colour's alpha and
 * says so in its clip preferences; version 1 made opaque colour. */
#include "kit.h"

static OfxStatus describeInContext(OfxImageEffectHandle effect) {
  OfxParamSetHandle params;
  OfxPropertySetHandle p;
  /* The generator context has no source, so the output is the only clip. */
  defineClip(effect, kOfxImageEffectOutputClipName, kOfxImageComponentRGBA);
  g_effects->getParamSet(effect, &params);
  g_params->paramDefine(params, kOfxParamTypeRGBA, "color", &p);
  /* Every channel of the colour defaults to 1, which is opaque white. */
  for (int c = 0; c < 4; ++c) g_props->propSetDouble(p, kOfxParamPropDefault, c, 1.0);
  g_params->paramDefine(params, kOfxParamTypeInteger2D, "origin", NULL);
  g_params->paramDefine(params, kOfxParamTypeInteger2D, "size", &p);
  g_props->propSetInt(p, kOfxParamPropMin, 0, 0);
  /* Both size components have a minimum of 0, so only 0 marks an unset size. */
  g_props->propSetInt(p, kOfxParamPropMin, 1, 0);
  return kOfxStatOK;
}

static OfxStatus regionOfDefinition(OfxImageEffectHandle effect, OfxPropertySetHandle in, OfxPropertySetHandle out) {
  int origin[2] = {0, 0}, size[2] = {0, 0};
  const double time = timeOf(in);
  g_params->paramGetValueAtTime(param(effect, "origin"), time, &origin[0], &origin[1]);
  g_params->paramGetValueAtTime(param(effect, "size"), time, &size[0], &size[1]);
  /* A zero or negative width or height means no size is set. The default reply then leaves the
     extent to the host. */
  if (size[0] <= 0 || size[1] <= 0) return kOfxStatReplyDefault;
  /* Origin (10, 20) with size (100, 50) gives the region 10,20,110,70. */
  setRectD(out, kOfxImageEffectPropRegionOfDefinition, origin[0], origin[1], origin[0] + size[0], origin[1] + size[1]);
  return kOfxStatOK;
}

static OfxStatus clipPreferences(OfxPropertySetHandle out) {
  /* Only version 2 reaches this, through the version test in entry. */
  g_props->propSetString(out, kOfxImageEffectPropPreMultiplication, 0, kOfxImagePreMultiplied);
  return kOfxStatOK;
}

static OfxStatus render(OfxImageEffectHandle effect, OfxPropertySetHandle in, int version) {
  const double time = timeOf(in);
  const OfxRectI window = rectOf(in, kOfxImageEffectPropRenderWindow);
  double color[4] = {0, 0, 0, 0};
  Image dst = fetchImage(effect, kOfxImageEffectOutputClipName, time);
  if (!dst.data) return kOfxStatFailed;
  g_params->paramGetValueAtTime(param(effect, "color"), time, &color[0], &color[1], &color[2], &color[3]);
  /* Version 1 forces alpha to 1. Version 2 takes the colour's own alpha. */
  const double alpha = version == 1 ? 1.0 : color[3];
  for (int y = window.y1; y < window.y2; ++y)
    for (int x = window.x1; x < window.x2; ++x) {
      float* o = pixelAt(&dst, x, y);
      if (!o) continue;
      /* Colour is multiplied by alpha. Colour (1, 0.5, 0, 0.5) writes 0.5, 0.25, 0, 0.5 in version
         2 and 1, 0.5, 0, 1 in version 1. */
      for (int c = 0; c < 3; ++c) o[c] = (float)(color[c] * alpha);
      o[3] = (float)alpha;
    }
  releaseImage(&dst);
  return kOfxStatOK;
}

static OfxStatus entry(const char* action, const void* handle, OfxPropertySetHandle in, OfxPropertySetHandle out,
                       int version) {
  OfxImageEffectHandle effect = (OfxImageEffectHandle)handle;
  static const char* const contexts[] = {kOfxImageEffectContextGenerator, NULL};
  if (is(action, kOfxActionLoad)) return fetchSuites();
  if (is(action, kOfxActionDescribe)) return describeEffect(effect, "Test Colour", contexts), kOfxStatOK;
  if (is(action, kOfxImageEffectActionDescribeInContext)) return describeInContext(effect);
  if (is(action, kOfxImageEffectActionGetRegionOfDefinition)) return regionOfDefinition(effect, in, out);
  /* Version 1 falls through to the default reply, so the host keeps its own premultiplication for
     it. */
  if (is(action, kOfxImageEffectActionGetClipPreferences) && version == 2) return clipPreferences(out);
  if (is(action, kOfxImageEffectActionRender)) return render(effect, in, version);
  return kOfxStatReplyDefault;
}

/* The plug-in entry point carries no version, so each version gets a wrapper that passes its
   number to entry. */
static OfxStatus entryV1(const char* a, const void* h, OfxPropertySetHandle in, OfxPropertySetHandle out) {
  return entry(a, h, in, out, 1);
}
static OfxStatus entryV2(const char* a, const void* h, OfxPropertySetHandle in, OfxPropertySetHandle out) {
  return entry(a, h, in, out, 2);
}

OfxPlugin g_generatorPluginV1 = {kOfxImageEffectPluginApi, 1, "org.emulsa.test.generator", 1, 0, setHost, entryV1};
/* This shares version 1's identifier but is version 2.1 instead of 1.0, so a host tells the two
   apart by version. */
OfxPlugin g_generatorPluginV2 = {kOfxImageEffectPluginApi, 1, "org.emulsa.test.generator", 2, 1, setHost, entryV2};
