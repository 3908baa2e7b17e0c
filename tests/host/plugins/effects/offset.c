/* Time: without "blend", the source "offset" frames away, which the effect
 * says is its identity (no render); with "blend", the mean of the source's
 * frames before, at and after the render time that exist, read through
 * temporal clip access after saying it needs them. It logs its renders and
 * the sequences they belong to. */
#include "kit.h"

static OfxStatus describe(OfxImageEffectHandle effect) {
  static const char* const contexts[] = {kOfxImageEffectContextFilter, NULL};
  OfxPropertySetHandle p;
  describeEffect(effect, "Test Frame Offset", contexts);
  g_effects->getPropertySet(effect, &p);
  /* Temporal access is declared on the effect here and again on the source clip when the context
     is described. */
  g_props->propSetInt(p, kOfxImageEffectPropTemporalClipAccess, 0, 1);
  return kOfxStatOK;
}

static OfxStatus describeInContext(OfxImageEffectHandle effect) {
  OfxParamSetHandle params;
  OfxPropertySetHandle source = defineClip(effect, kOfxImageEffectSimpleSourceClipName, kOfxImageComponentRGBA);
  /* Lets the render fetch the source at times other than the render time. */
  g_props->propSetInt(source, kOfxImageEffectPropTemporalClipAccess, 0, 1);
  defineClip(effect, kOfxImageEffectOutputClipName, kOfxImageComponentRGBA);
  g_effects->getParamSet(effect, &params);
  /* offset and blend keep their types' defaults. */
  g_params->paramDefine(params, kOfxParamTypeInteger, "offset", NULL);
  g_params->paramDefine(params, kOfxParamTypeBoolean, "blend", NULL);
  return kOfxStatOK;
}

/* Booleans are read through the same int, so blend comes back as 0 or nonzero. */
static int intAt(OfxImageEffectHandle effect, const char* name, double time) {
  int v = 0;
  g_params->paramGetValueAtTime(param(effect, name), time, &v);
  return v;
}

static OfxStatus isIdentity(OfxImageEffectHandle effect, OfxPropertySetHandle in, OfxPropertySetHandle out) {
  const double time = timeOf(in);
  /* With blend on, the frames must be averaged, so there is no identity. */
  if (intAt(effect, "blend", time)) return kOfxStatReplyDefault;
  g_props->propSetString(out, kOfxPropName, 0, kOfxImageEffectSimpleSourceClipName);
  /* At time 10 an offset of -3 passes through source frame 7. */
  g_props->propSetDouble(out, kOfxPropTime, 0, time + intAt(effect, "offset", time));
  return kOfxStatOK;
}

static OfxStatus framesNeeded(OfxImageEffectHandle effect, OfxPropertySetHandle in, OfxPropertySetHandle out) {
  const double time = timeOf(in);
  /* One frame on either side, so time 10 needs frames 9 to 11. */
  const double range[2] = {time - 1, time + 1};
  /* Without blend, the default reply leaves the frames needed to the host. */
  if (!intAt(effect, "blend", time)) return kOfxStatReplyDefault;
  /* The frame-range prefix is joined to the source clip's name by literal concatenation, which
     names the source's entry. */
  g_props->propSetDoubleN(out, kOfxImageClipPropFrameRangePrefix kOfxImageEffectSimpleSourceClipName, 2, range);
  return kOfxStatOK;
}

/* Reads no blend value: it averages whenever the host calls it. */
static OfxStatus render(OfxImageEffectHandle effect, OfxPropertySetHandle in) {
  const double time = timeOf(in);
  const OfxRectI window = rectOf(in, kOfxImageEffectPropRenderWindow);
  Image frames[3];
  int count = 0;
  for (int i = 0; i < 3; ++i) {
    /* Fetches frames time-1, time and time+1 in that order. A frame that is not there has data set
       to null. */
    frames[i] = fetchImage(effect, kOfxImageEffectSimpleSourceClipName, time - 1 + i);
    /* count is the number of frames that came back with pixels, from 0 to 3. */
    count += frames[i].data != NULL;
  }
  Image dst = fetchImage(effect, kOfxImageEffectOutputClipName, time);
  if (!dst.data) return kOfxStatFailed;
  g_messages->message(effect, kOfxMessageLog, "frames", "blended %d frames", count);
  for (int y = window.y1; y < window.y2; ++y)
    for (int x = window.x1; x < window.x2; ++x) {
      float* o = pixelAt(&dst, x, y);
      if (!o) continue;
      for (int c = 0; c < 4; ++c) {
        float sum = 0.0f;
        for (int i = 0; i < 3; ++i) {
          const float* s = pixelAt(&frames[i], x, y);
          /* A fetched frame that does not cover (x, y) adds 0 to the sum but still counts in
             count. */
          sum += s ? s[c] : 0.0f;
        }
        /* The divisor counts frames, not pixels. With only two frames, at 0.2 and 0.4, it writes
           0.3; with no frames, it writes 0. */
        o[c] = count ? sum / (float)count : 0.0f;
      }
    }
  /* All three are released, including empty ones, which releaseImage takes without effect. */
  for (int i = 0; i < 3; ++i) releaseImage(&frames[i]);
  releaseImage(&dst);
  return kOfxStatOK;
}

/* Says which frames a sequence render covers, and when it ends. */
static OfxStatus sequence(OfxImageEffectHandle effect, OfxPropertySetHandle in, const char* what) {
  double range[2] = {0, 0};
  /* The range is two doubles, the first and last frame. */
  g_props->propGetDoubleN(in, kOfxImageEffectPropFrameRange, 2, range);
  /* Logged as, for example, "begin 1 to 24". */
  g_messages->message(effect, kOfxMessageLog, "sequence", "%s %g to %g", what, range[0], range[1]);
  return kOfxStatOK;
}

static OfxStatus mainEntry(const char* action, const void* handle, OfxPropertySetHandle in, OfxPropertySetHandle out) {
  OfxImageEffectHandle effect = (OfxImageEffectHandle)handle;
  if (is(action, kOfxActionLoad)) return fetchSuites();
  /* Goes through describe rather than describeEffect alone, so temporal access is added. */
  if (is(action, kOfxActionDescribe)) return describe(effect);
  if (is(action, kOfxImageEffectActionDescribeInContext)) return describeInContext(effect);
  if (is(action, kOfxImageEffectActionIsIdentity)) return isIdentity(effect, in, out);
  if (is(action, kOfxImageEffectActionGetFramesNeeded)) return framesNeeded(effect, in, out);
  if (is(action, kOfxImageEffectActionRender)) return render(effect, in);
  if (is(action, kOfxImageEffectActionBeginSequenceRender)) return sequence(effect, in, "begin");
  if (is(action, kOfxImageEffectActionEndSequenceRender)) return sequence(effect, in, "end");
  return kOfxStatReplyDefault;
}

OfxPlugin g_offsetPlugin = {kOfxImageEffectPluginApi, 1, "org.emulsa.test.offset", 1, 0, setHost, mainEntry};
