/* A filter with an optional mask: inverts the colour where the mask's alpha
 * is 1, leaves it where it is 0 (alpha copied). Without a mask connected it
 * inverts everything; a connected mask with no image there is all 0. */
#include "kit.h"

/* Effects with overlays fetch the interact suite when they load and do
 * without it in a host that has no viewer. */
static OfxStatus load(void) {
  const OfxStatus st = fetchSuites();
  if (st == kOfxStatOK) (void)g_host->fetchSuite(g_host->host, "OfxInteractSuite", 1);
  return st;
}

static OfxStatus describeInContext(OfxImageEffectHandle effect) {
  defineClip(effect, kOfxImageEffectSimpleSourceClipName, kOfxImageComponentRGBA);
  OfxPropertySetHandle mask = defineClip(effect, "Mask", kOfxImageComponentAlpha);
  g_props->propSetInt(mask, kOfxImageClipPropOptional, 0, 1);
  g_props->propSetInt(mask, kOfxImageClipPropIsMask, 0, 1);
  defineClip(effect, kOfxImageEffectOutputClipName, kOfxImageComponentRGBA);
  return kOfxStatOK;
}

static OfxStatus render(OfxImageEffectHandle effect, OfxPropertySetHandle in) {
  const double time = timeOf(in);
  const OfxRectI window = rectOf(in, kOfxImageEffectPropRenderWindow);
  const int masked = connected(effect, "Mask");
  Image src = fetchImage(effect, kOfxImageEffectSimpleSourceClipName, time);
  Image dst = fetchImage(effect, kOfxImageEffectOutputClipName, time);
  OfxImageClipHandle maskClip;
  Image mask;
  memset(&mask, 0, sizeof mask);
  g_effects->clipGetHandle(effect, "Mask", &maskClip, NULL);
  if (masked && g_effects->clipGetImage(maskClip, time, NULL, &mask.props) == kOfxStatOK) useImage(&mask);
  if (!dst.data) return kOfxStatFailed;
  for (int y = window.y1; y < window.y2; ++y)
    for (int x = window.x1; x < window.x2; ++x) {
      float* o = pixelAt(&dst, x, y);
      const float* s = pixelAt(&src, x, y);
      if (!o) continue;
      /* The mask holds alpha only: one float a pixel. */
      float m = masked ? 0.0f : 1.0f;
      if (mask.data && x >= mask.bounds.x1 && x < mask.bounds.x2 && y >= mask.bounds.y1 && y < mask.bounds.y2)
        m = *((const float*)(mask.data + (long)(y - mask.bounds.y1) * mask.rowBytes) + (x - mask.bounds.x1));
      for (int c = 0; c < 3; ++c) {
        const float v = s ? s[c] : 0.0f;
        o[c] = v + m * (1.0f - 2.0f * v);
      }
      o[3] = s ? s[3] : 0.0f;
    }
  releaseImage(&src);
  releaseImage(&dst);
  releaseImage(&mask);
  return kOfxStatOK;
}

static OfxStatus mainEntry(const char* action, const void* handle, OfxPropertySetHandle in, OfxPropertySetHandle out) {
  OfxImageEffectHandle effect = (OfxImageEffectHandle)handle;
  static const char* const contexts[] = {kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral, NULL};
  (void)out;
  if (is(action, kOfxActionLoad)) return load();
  if (is(action, kOfxActionDescribe)) return describeEffect(effect, "Test Masked Invert", contexts), kOfxStatOK;
  if (is(action, kOfxImageEffectActionDescribeInContext)) return describeInContext(effect);
  if (is(action, kOfxImageEffectActionRender)) return render(effect, in);
  return kOfxStatReplyDefault;
}

OfxPlugin g_maskedPlugin = {kOfxImageEffectPluginApi, 1, "org.emulsa.test.masked", 1, 0, setHost, mainEntry};
