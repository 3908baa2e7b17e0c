/* A tiny filter written straight against the OpenFX C API, used to test
 * the host: out = in + amount * (1 - 2 in) on RGB (or red only), alpha
 * copied. It spreads rows over the host's threads, asks abort() once per
 * row, borrows image memory and memory-suite memory while rendering
 * (keeping both, and the source image, when "leak" is on), and logs each
 * render's arguments through the message suite. */
#include <stdio.h>
#include <string.h>

#include "api/ofx_api.h"

/* Stored by setHost and read by onLoad. The six suite pointers below are filled only by onLoad. */
static OfxHost* g_host;
static const OfxPropertySuiteV1* g_props;
static const OfxImageEffectSuiteV1* g_effects;
static const OfxParameterSuiteV1* g_params;
static const OfxMemorySuiteV1* g_memory;
static const OfxMultiThreadSuiteV1* g_threads;
static const OfxMessageSuiteV2* g_messages;

static void setHost(OfxHost* host) { g_host = host; }

static OfxStatus onLoad(void) {
  if (!g_host) return kOfxStatErrMissingHostFeature;
  g_props = g_host->fetchSuite(g_host->host, kOfxPropertySuite, 1);
  g_effects = g_host->fetchSuite(g_host->host, kOfxImageEffectSuite, 1);
  g_params = g_host->fetchSuite(g_host->host, kOfxParameterSuite, 1);
  g_memory = g_host->fetchSuite(g_host->host, kOfxMemorySuite, 1);
  g_threads = g_host->fetchSuite(g_host->host, kOfxMultiThreadSuite, 1);
  g_messages = g_host->fetchSuite(g_host->host, kOfxMessageSuite, 2);
  /* All six suites are required. Any missing one fails the load. */
  if (!g_props || !g_effects || !g_params || !g_memory || !g_threads || !g_messages)
    return kOfxStatErrMissingHostFeature;
  return kOfxStatOK;
}

static OfxStatus describe(OfxImageEffectHandle effect) {
  OfxPropertySetHandle p;
  g_effects->getPropertySet(effect, &p);
  g_props->propSetString(p, kOfxPropLabel, 0, "Test Invert");
  g_props->propSetString(p, kOfxImageEffectPluginPropGrouping, 0, "Emulsa Tests");
  g_props->propSetString(p, kOfxImageEffectPropSupportedContexts, 0, kOfxImageEffectContextFilter);
  /* Indices 0 and 1 list the two contexts. */
  g_props->propSetString(p, kOfxImageEffectPropSupportedContexts, 1, kOfxImageEffectContextGeneral);
  g_props->propSetString(p, kOfxImageEffectPropSupportedPixelDepths, 0, kOfxBitDepthFloat);
  /* With tiles off, the host hands over images that cover the whole region rather than tiles of
     it. */
  g_props->propSetInt(p, kOfxImageEffectPropSupportsTiles, 0, 0);
  /* Given as the string "true". The render only logs the CUDA values it is passed. */
  g_props->propSetString(p, kOfxImageEffectPropCudaRenderSupported, 0, "true");
  int version[3] = {1, 2, 3};
  /* Version 1.2.3, as three integers. */
  g_props->propSetIntN(p, kOfxPropVersion, 3, version);
  return kOfxStatOK;
}

static OfxStatus describeInContext(OfxImageEffectHandle effect) {
  OfxPropertySetHandle clip, param;
  g_effects->clipDefine(effect, kOfxImageEffectSimpleSourceClipName, &clip);
  g_props->propSetString(clip, kOfxImageEffectPropSupportedComponents, 0, kOfxImageComponentRGBA);
  g_effects->clipDefine(effect, kOfxImageEffectOutputClipName, &clip);
  g_props->propSetString(clip, kOfxImageEffectPropSupportedComponents, 0, kOfxImageComponentRGBA);
  /* The output clip also lists alpha, but the render answers unsupported for anything other than
     float RGBA. */
  g_props->propSetString(clip, kOfxImageEffectPropSupportedComponents, 1, kOfxImageComponentAlpha);

  OfxParamSetHandle params;
  g_effects->getParamSet(effect, &params);
  OfxPropertySetHandle page;
  /* The page lists only amount and channels as its children. */
  g_params->paramDefine(params, kOfxParamTypePage, "Controls", &page);

  g_params->paramDefine(params, kOfxParamTypeDouble, "amount", &param);
  g_props->propSetString(param, kOfxPropLabel, 0, "Amount");
  g_props->propSetString(param, kOfxParamPropHint, 0, "How far to invert");
  /* The default of 1 gives a full invert. The range is 0 to 1 in steps of 0.1, shown as a scale. */
  g_props->propSetDouble(param, kOfxParamPropDefault, 0, 1.0);
  g_props->propSetDouble(param, kOfxParamPropMin, 0, 0.0);
  g_props->propSetDouble(param, kOfxParamPropMax, 0, 1.0);
  g_props->propSetDouble(param, kOfxParamPropDisplayMin, 0, 0.0);
  g_props->propSetDouble(param, kOfxParamPropDisplayMax, 0, 1.0);
  g_props->propSetDouble(param, kOfxParamPropIncrement, 0, 0.1);
  g_props->propSetString(param, kOfxParamPropDoubleType, 0, kOfxParamDoubleTypeScale);

  g_params->paramDefine(params, kOfxParamTypeChoice, "channels", &param);
  g_props->propSetString(param, kOfxPropLabel, 0, "Channels");
  g_props->propSetString(param, kOfxParamPropChoiceOption, 0, "RGB");
  /* Option 0 is RGB and option 1 is Red, which is what the test channels == 1 in the render relies
     on. */
  g_props->propSetString(param, kOfxParamPropChoiceOption, 1, "Red");

  g_params->paramDefine(params, kOfxParamTypeString, "note", &param);
  g_props->propSetString(param, kOfxParamPropDefault, 0, "hello");
  /* Disabled, so only instanceChanged writes it. */
  g_props->propSetInt(param, kOfxParamPropEnabled, 0, 0);

  g_params->paramDefine(params, kOfxParamTypeBoolean, "leak", &param);
  /* Secret keeps it off the user interface. The render still reads it. */
  g_props->propSetInt(param, kOfxParamPropSecret, 0, 1);

  g_params->paramDefine(params, kOfxParamTypeBoolean, "invertAlpha", &param);
  g_props->propSetString(param, kOfxParamPropHint, 0, "Invert alpha by the same amount");

  g_props->propSetString(page, kOfxParamPropPageChild, 0, "amount");
  g_props->propSetString(page, kOfxParamPropPageChild, 1, "channels");
  return kOfxStatOK;
}

static OfxParamHandle paramNamed(OfxImageEffectHandle effect, const char* name) {
  OfxParamSetHandle params;
  /* Starts as null before the lookup. */
  OfxParamHandle param = NULL;
  g_effects->getParamSet(effect, &params);
  g_params->paramGetHandle(params, name, &param, NULL);
  return param;
}

static double amountAt(OfxImageEffectHandle effect, double time) {
  double amount = 0.0;
  g_params->paramGetValueAtTime(paramNamed(effect, "amount"), time, &amount);
  return amount;
}

static OfxStatus isIdentity(OfxImageEffectHandle effect, OfxPropertySetHandle in, OfxPropertySetHandle out) {
  double time = 0.0;
  g_props->propGetDouble(in, kOfxPropTime, 0, &time);
  /* Only an amount of exactly 0 is an identity, answered as the source at the same time. */
  if (amountAt(effect, time) != 0.0) return kOfxStatReplyDefault;
  g_props->propSetString(out, kOfxPropName, 0, kOfxImageEffectSimpleSourceClipName);
  g_props->propSetDouble(out, kOfxPropTime, 0, time);
  return kOfxStatOK;
}

static OfxStatus instanceChanged(OfxImageEffectHandle effect, OfxPropertySetHandle in) {
  char *type = NULL, *name = NULL, *reason = NULL;
  g_props->propGetString(in, kOfxPropType, 0, &type);
  g_props->propGetString(in, kOfxPropName, 0, &name);
  g_props->propGetString(in, kOfxPropChangeReason, 0, &reason);
  char text[256];
  /* Joins the three strings with spaces. snprintf cuts the text to 255 characters plus its
     terminator. */
  snprintf(text, sizeof text, "%s %s %s", type, name, reason);
  /* The last change is written into the disabled note parameter, where it can be read back. */
  g_params->paramSetValue(paramNamed(effect, "note"), text);
  return kOfxStatOK;
}

/* Holds everything one row band needs, because the thread callback receives a single pointer. */
typedef struct Job {
  OfxImageEffectHandle effect;
  float* dst;
  const float* src;
  /* window has already been cut to the output's bounds before any thread starts. */
  OfxRectI dstBounds, srcBounds, window;
  int dstRowBytes, srcRowBytes;
  double amount;
  int redOnly;
  int invertAlpha;
} Job;

static void renderRows(unsigned index, unsigned count, void* arg) {
  Job* job = arg;
  const int rows = job->window.y2 - job->window.y1;
  /* Rows are split by integer division, taken as long: 10 rows over 4 threads give thread 0 rows
     0-1, thread 1 rows 2-4, thread 2 rows 5-6 and thread 3 rows 7-9. The bands touch and never
     overlap. */
  const int y0 = job->window.y1 + (int)((long)rows * index / count);
  const int y1 = job->window.y1 + (int)((long)rows * (index + 1) / count);
  for (int y = y0; y < y1; ++y) {
    /* Abort is checked once per row. When it is set, the thread leaves its remaining rows
       unwritten. */
    if (g_effects->abort(job->effect)) return;
    /* The row start is rowBytes bytes per row from the output's first row. */
    float* out = (float*)((char*)job->dst + (long)(y - job->dstBounds.y1) * job->dstRowBytes);
    for (int x = job->window.x1; x < job->window.x2; ++x) {
      float* o = out + 4 * (x - job->dstBounds.x1);
      /* Starts at 0, so pixels outside the source, or with no source at all, read as transparent
         black. */
      float in[4] = {0, 0, 0, 0};
      if (job->src && x >= job->srcBounds.x1 && x < job->srcBounds.x2 && y >= job->srcBounds.y1 &&
          y < job->srcBounds.y2) {
        const float* s = (const float*)((const char*)job->src + (long)(y - job->srcBounds.y1) * job->srcRowBytes) +
                         4 * (x - job->srcBounds.x1);
        memcpy(in, s, sizeof in);
      }
      for (int c = 0; c < 3; ++c) {
        /* Channel 0 is always inverted. Green and blue are inverted only when red-only is off. */
        const int flip = c == 0 || !job->redOnly;
        /* in + amount * (1 - 2 in): an amount of 1 gives 1 - in, 0 leaves in, and 0.5 gives 0.5
           for any input. With 0.2 and an amount of 0.25, the result is 0.2 + 0.25 * 0.6 = 0.35. */
        o[c] = flip ? (float)(in[c] + job->amount * (1.0 - 2.0 * in[c])) : in[c];
      }
      /* Alpha uses the same formula only when invertAlpha is set. Otherwise it is copied. */
      o[3] = job->invertAlpha ? (float)(in[3] + job->amount * (1.0 - 2.0 * in[3])) : in[3];
    }
  }
}

static OfxRectI rectProp(OfxPropertySetHandle set, const char* name) {
  int v[4] = {0, 0, 0, 0};
  /* Reads x1, y1, x2, y2. */
  g_props->propGetIntN(set, name, 4, v);
  OfxRectI r = {v[0], v[1], v[2], v[3]};
  return r;
}

static int intersect(OfxRectI a, OfxRectI b, OfxRectI* out) {
  out->x1 = a.x1 > b.x1 ? a.x1 : b.x1;
  out->y1 = a.y1 > b.y1 ? a.y1 : b.y1;
  out->x2 = a.x2 < b.x2 ? a.x2 : b.x2;
  out->y2 = a.y2 < b.y2 ? a.y2 : b.y2;
  /* Returns false for an empty overlap. Rectangles 0,0,100,100 and 50,50,200,200 give
     50,50,100,100 and true; rectangles that only touch edges give false. */
  return out->x1 < out->x2 && out->y1 < out->y2;
}

static OfxStatus render(OfxImageEffectHandle effect, OfxPropertySetHandle in) {
  double time = 0.0;
  OfxRectI window;
  /* The GPU flags, stream and queue are read only to be logged. The pixels are always worked on
     the CPU. */
  int cuda = 0, opencl = 0, sequential = 0;
  void *stream = NULL, *queue = NULL;
  g_props->propGetDouble(in, kOfxPropTime, 0, &time);
  window = rectProp(in, kOfxImageEffectPropRenderWindow);
  g_props->propGetInt(in, kOfxImageEffectPropCudaEnabled, 0, &cuda);
  g_props->propGetInt(in, kOfxImageEffectPropOpenCLEnabled, 0, &opencl);
  g_props->propGetInt(in, kOfxImageEffectPropSequentialRenderStatus, 0, &sequential);
  g_props->propGetPointer(in, kOfxImageEffectPropCudaStream, 0, &stream);
  g_props->propGetPointer(in, kOfxImageEffectPropOpenCLCommandQueue, 0, &queue);
  {
    /* What the host says the source's alpha is. */
    OfxImageClipHandle source = NULL;
    OfxPropertySetHandle sourceProps = NULL;
    char* premultiplication = NULL;
    /* The property set comes with the clip handle, so no image is needed to read the
       premultiplication. */
    if (g_effects->clipGetHandle(effect, kOfxImageEffectSimpleSourceClipName, &source, &sourceProps) == kOfxStatOK)
      g_props->propGetString(sourceProps, kOfxImageEffectPropPreMultiplication, 0, &premultiplication);
    /* A dash is logged when the clip or the property could not be read. */
    g_messages->message(effect, kOfxMessageLog, "source", "source premultiplication=%s",
                        premultiplication ? premultiplication : "-");
  }
  g_messages->message(effect, kOfxMessageLog, "render", "time=%g window=%d,%d,%d,%d cuda=%d stream=%p opencl=%d queue=%p seq=%d",
                      time, window.x1, window.y1, window.x2, window.y2, cuda, stream, opencl, queue, sequential);

  OfxImageClipHandle srcClip, dstClip;
  g_effects->clipGetHandle(effect, kOfxImageEffectSimpleSourceClipName, &srcClip, NULL);
  g_effects->clipGetHandle(effect, kOfxImageEffectOutputClipName, &dstClip, NULL);
  OfxPropertySetHandle dst = NULL, src = NULL;
  /* The output is fetched first. Without it the render fails before anything else is fetched or
     borrowed. */
  if (g_effects->clipGetImage(dstClip, time, NULL, &dst) != kOfxStatOK) return kOfxStatFailed;
  char *depth = NULL, *components = NULL;
  g_props->propGetString(dst, kOfxImageEffectPropPixelDepth, 0, &depth);
  g_props->propGetString(dst, kOfxImageEffectPropComponents, 0, &components);
  /* Anything other than float RGBA is released and answered as unsupported. */
  if (strcmp(depth, kOfxBitDepthFloat) != 0 || strcmp(components, kOfxImageComponentRGBA) != 0) {
    g_effects->clipReleaseImage(dst);
    return kOfxStatErrUnsupported;
  }
  g_effects->clipGetImage(srcClip, time, NULL, &src); /* may be missing: renders black */

  Job job;
  /* Zeroed so that, with no source, job.src stays null and renderRows reads black. */
  memset(&job, 0, sizeof job);
  job.effect = effect;
  g_props->propGetPointer(dst, kOfxImagePropData, 0, (void**)&job.dst);
  job.dstBounds = rectProp(dst, kOfxImagePropBounds);
  g_props->propGetInt(dst, kOfxImagePropRowBytes, 0, &job.dstRowBytes);
  if (src) {
    g_props->propGetPointer(src, kOfxImagePropData, 0, (void**)&job.src);
    job.srcBounds = rectProp(src, kOfxImagePropBounds);
    g_props->propGetInt(src, kOfxImagePropRowBytes, 0, &job.srcRowBytes);
  }
  job.amount = amountAt(effect, time);
  int channels = 0, leak = 0;
  g_params->paramGetValueAtTime(paramNamed(effect, "channels"), time, &channels);
  g_params->paramGetValueAtTime(paramNamed(effect, "leak"), time, &leak);
  /* Choice index 1 is Red. */
  job.redOnly = channels == 1;
  g_params->paramGetValueAtTime(paramNamed(effect, "invertAlpha"), time, &job.invertAlpha);

  OfxImageMemoryHandle scratch = NULL;
  void* scratchData = NULL;
  void* block = NULL;
  /* Both 64-byte blocks, and the lock on the image memory, are held across the threaded render. */
  g_effects->imageMemoryAlloc(effect, 64, &scratch);
  g_effects->imageMemoryLock(scratch, &scratchData);
  g_memory->memoryAlloc(effect, 64, &block);

  /* If the window does not overlap the output, no threads start and the output is left as fetched. */
  if (intersect(window, job.dstBounds, &job.window)) {
    /* Starts at 1 before the suite is asked. */
    unsigned cpus = 1;
    g_threads->multiThreadNumCPUs(&cpus);
    /* Starts one band per reported CPU. multiThread returns once every band is done, so the
       releases below come after all writes. */
    g_threads->multiThread(renderRows, cpus, &job);
  }

  /* With leak on, the memory block, the image memory and the source image are all kept. The output
     is released either way. */
  if (!leak) {
    g_memory->memoryFree(block);
    g_effects->imageMemoryUnlock(scratch);
    g_effects->imageMemoryFree(scratch);
    if (src) g_effects->clipReleaseImage(src);
  }
  g_effects->clipReleaseImage(dst);
  return kOfxStatOK;
}

static OfxStatus mainEntry(const char* action, const void* handle, OfxPropertySetHandle in, OfxPropertySetHandle out) {
  OfxImageEffectHandle effect = (OfxImageEffectHandle)handle;
  if (strcmp(action, kOfxActionLoad) == 0) return onLoad();
  if (strcmp(action, kOfxActionDescribe) == 0) return describe(effect);
  if (strcmp(action, kOfxImageEffectActionDescribeInContext) == 0) return describeInContext(effect);
  if (strcmp(action, kOfxImageEffectActionIsIdentity) == 0) return isIdentity(effect, in, out);
  if (strcmp(action, kOfxActionInstanceChanged) == 0) return instanceChanged(effect, in);
  if (strcmp(action, kOfxImageEffectActionRender) == 0) return render(effect, in);
  return kOfxStatReplyDefault;
}

/* Version 1.2 under the identifier given here. */
static OfxPlugin g_plugin = {kOfxImageEffectPluginApi, 1, "org.emulsa.test.invert", 1, 2, setHost, mainEntry};

OfxExport int OfxGetNumberOfPlugins(void) { return 1; }
/* Index 0 is the only plug-in. Any other index gives null. */
OfxExport OfxPlugin* OfxGetPlugin(int nth) { return nth == 0 ? &g_plugin : NULL; }
