/* A crop (or pad) to the box between "bottomLeft" and "topRight": its
 * region of definition is the box, whatever the source's. It asks for the
 * render window grown by "pad" pixels of its source and logs the bounds of
 * the source image it is handed, which a host clamps to the source. */
#include "kit.h"

static OfxStatus describeInContext(OfxImageEffectHandle effect) {
  OfxParamSetHandle params;
  OfxPropertySetHandle p;
  defineClip(effect, kOfxImageEffectSimpleSourceClipName, kOfxImageComponentRGBA);
  defineClip(effect, kOfxImageEffectOutputClipName, kOfxImageComponentRGBA);
  g_effects->getParamSet(effect, &params);
  g_params->paramDefine(params, kOfxParamTypeDouble2D, "bottomLeft", NULL);
  g_params->paramDefine(params, kOfxParamTypeDouble2D, "topRight", NULL);
  g_params->paramDefine(params, kOfxParamTypeInteger, "pad", &p);
  /* The minimum of 0 keeps the pad from shrinking the region asked of the source below the render
     window. */
  g_props->propSetInt(p, kOfxParamPropMin, 0, 0);
  return kOfxStatOK;
}

/* False when the box is empty (the default): the crop then changes nothing. */
static int boxAt(OfxImageEffectHandle effect, double time, double box[4]) {
  /* box holds x1, y1, x2, y2 in that order, the order setRectD writes them in. */
  g_params->paramGetValueAtTime(param(effect, "bottomLeft"), time, &box[0], &box[1]);
  g_params->paramGetValueAtTime(param(effect, "topRight"), time, &box[2], &box[3]);
  /* Both spans must be positive. bottomLeft (10, 20) with topRight (110, 70) is a box, but equal
     or reversed x or y values make it empty. */
  return box[2] > box[0] && box[3] > box[1];
}

static OfxStatus regionOfDefinition(OfxImageEffectHandle effect, OfxPropertySetHandle in, OfxPropertySetHandle out) {
  double box[4];
  /* Replying default leaves the region to the host, which for a filter is the source's own. */
  if (!boxAt(effect, timeOf(in), box)) return kOfxStatReplyDefault;
  /* The box is given exactly, so (10, 20) to (110, 70) makes the region 10,20,110,70. */
  setRectD(out, kOfxImageEffectPropRegionOfDefinition, box[0], box[1], box[2], box[3]);
  return kOfxStatOK;
}

static OfxStatus regionsOfInterest(OfxImageEffectHandle effect, OfxPropertySetHandle in, OfxPropertySetHandle out) {
  double roi[4];
  int pad = 0;
  /* The host's region of interest for the output is the starting point. Each side moves out by
     pad, so 10,10,20,20 with pad 2 asks the source for 8,8,22,22. */
  g_props->propGetDoubleN(in, kOfxImageEffectPropRegionOfInterest, 4, roi);
  g_params->paramGetValueAtTime(param(effect, "pad"), timeOf(in), &pad);
  /* The RoI prefix is joined to the source clip's name by literal concatenation, which names the
     source's entry in the reply. */
  setRectD(out, kOfxImageClipPropRoIPrefix kOfxImageEffectSimpleSourceClipName, roi[0] - pad, roi[1] - pad,
           roi[2] + pad, roi[3] + pad);
  return kOfxStatOK;
}

static OfxStatus render(OfxImageEffectHandle effect, OfxPropertySetHandle in) {
  const double time = timeOf(in);
  const OfxRectI window = rectOf(in, kOfxImageEffectPropRenderWindow);
  Image src = fetchImage(effect, kOfxImageEffectSimpleSourceClipName, time);
  Image dst = fetchImage(effect, kOfxImageEffectOutputClipName, time);
  if (!dst.data) return kOfxStatFailed;
  /* Logged before the copy, so the bounds the host chose are recorded even when the window lies
     partly outside them. */
  logRect(effect, "source bounds", src.bounds);
  for (int y = window.y1; y < window.y2; ++y)
    for (int x = window.x1; x < window.x2; ++x) {
      float* o = pixelAt(&dst, x, y);
      const float* s = pixelAt(&src, x, y);
      /* Output pixels outside the source get 0 in all four channels, which is how the crop pads
         past the source's edge. Pixels outside the output are skipped. */
      if (o) for (int c = 0; c < 4; ++c) o[c] = s ? s[c] : 0.0f;
    }
  releaseImage(&src);
  releaseImage(&dst);
  return kOfxStatOK;
}

static OfxStatus mainEntry(const char* action, const void* handle, OfxPropertySetHandle in, OfxPropertySetHandle out) {
  OfxImageEffectHandle effect = (OfxImageEffectHandle)handle;
  static const char* const contexts[] = {kOfxImageEffectContextFilter, NULL};
  if (is(action, kOfxActionLoad)) return fetchSuites();
  if (is(action, kOfxActionDescribe)) return describeEffect(effect, "Test Crop", contexts), kOfxStatOK;
  if (is(action, kOfxImageEffectActionDescribeInContext)) return describeInContext(effect);
  if (is(action, kOfxImageEffectActionGetRegionOfDefinition)) return regionOfDefinition(effect, in, out);
  if (is(action, kOfxImageEffectActionGetRegionsOfInterest)) return regionsOfInterest(effect, in, out);
  if (is(action, kOfxImageEffectActionRender)) return render(effect, in);
  return kOfxStatReplyDefault;
}

/* The identifier is followed by version 1.0. setHost stores the host for the load action's
   fetchSuites. */
OfxPlugin g_cropPlugin = {kOfxImageEffectPluginApi, 1, "org.emulsa.test.crop", 1, 0, setHost, mainEntry};
