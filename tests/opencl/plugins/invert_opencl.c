/* A plain-C filter that renders with OpenCL buffers, written straight
 * against the OpenFX C API and the OpenCL C API: out = 1 - in on RGB, alpha
 * copied. It announces OpenCL buffer rendering, runs its kernel on the
 * host's queue with the host's device buffers, and refuses a render that
 * does not come with OpenCL. OpenCL is loaded at run time. */
#include <dlfcn.h>
#include <string.h>

/* Selects the OpenCL 1.2 declarations; the header supplies only types and constants here, because
   every OpenCL call is looked up by name at render time. */
#define CL_TARGET_OPENCL_VERSION 120
#include <CL/cl.h>

#include "support/api/ofx_api.h"

/* setHost sets this before the load action, and onLoad fetches both suites from it. describe,
   describeInContext and render use the suites without checking them, so they depend on a
   successful load. */
static OfxHost* g_host;
static const OfxPropertySuiteV1* g_props;
static const OfxImageEffectSuiteV1* g_effects;

static void setHost(OfxHost* host) { g_host = host; }

/* Returns kOfxStatErrMissingHostFeature when no host was set or when either suite cannot be
   fetched at version 1. */
static OfxStatus onLoad(void) {
  if (!g_host) return kOfxStatErrMissingHostFeature;
  g_props = g_host->fetchSuite(g_host->host, kOfxPropertySuite, 1);
  g_effects = g_host->fetchSuite(g_host->host, kOfxImageEffectSuite, 1);
  return g_props && g_effects ? kOfxStatOK : kOfxStatErrMissingHostFeature;
}

/* Declares float pixels only and no tiles, so render can read the output bounds as one run of
   float4 pixels. The OpenCL support property is set as the string "true". */
static OfxStatus describe(OfxImageEffectHandle effect) {
  OfxPropertySetHandle p;
  g_effects->getPropertySet(effect, &p);
  g_props->propSetString(p, kOfxPropLabel, 0, "Test OpenCL Invert");
  g_props->propSetString(p, kOfxImageEffectPropSupportedContexts, 0, kOfxImageEffectContextFilter);
  g_props->propSetString(p, kOfxImageEffectPropSupportedPixelDepths, 0, kOfxBitDepthFloat);
  g_props->propSetInt(p, kOfxImageEffectPropSupportsTiles, 0, 0);
  g_props->propSetString(p, kOfxImageEffectPropOpenCLRenderSupported, 0, "true");
  return kOfxStatOK;
}

/* Both clips accept only RGBA, which matches the kernel reading each pixel as one float4. */
static OfxStatus describeInContext(OfxImageEffectHandle effect) {
  OfxPropertySetHandle clip;
  g_effects->clipDefine(effect, kOfxImageEffectSimpleSourceClipName, &clip);
  g_props->propSetString(clip, kOfxImageEffectPropSupportedComponents, 0, kOfxImageComponentRGBA);
  g_effects->clipDefine(effect, kOfxImageEffectOutputClipName, &clip);
  g_props->propSetString(clip, kOfxImageEffectPropSupportedComponents, 0, kOfxImageComponentRGBA);
  return kOfxStatOK;
}

/* One work item runs per pixel, and the i < n test drops any extra items. For example, (0.2, 0.5,
   1.0, 0.8) becomes (0.8, 0.5, 0.0, 0.8). */
static const char* kSource =
    "__kernel void invert(__global const float4* s, __global float4* d, int n) {\n"
    "  int i = get_global_id(0);\n"
    "  if (i < n) { float4 v = s[i]; d[i] = (float4)(1.0f - v.x, 1.0f - v.y, 1.0f - v.z, v.w); }\n"
    "}\n";

typedef cl_int (*QueueInfoFn)(cl_command_queue, cl_command_queue_info, size_t, void*, size_t*);
typedef cl_program (*ProgramFn)(cl_context, cl_uint, const char**, const size_t*, cl_int*);
typedef cl_int (*BuildFn)(cl_program, cl_uint, const cl_device_id*, const char*, void*, void*);
typedef cl_kernel (*KernelFn)(cl_program, const char*, cl_int*);
typedef cl_int (*ArgFn)(cl_kernel, cl_uint, size_t, const void*);
typedef cl_int (*EnqueueFn)(cl_command_queue, cl_kernel, cl_uint, const size_t*, const size_t*, const size_t*, cl_uint,
                            const cl_event*, cl_event*);
typedef cl_int (*ReleaseKernelFn)(cl_kernel);
typedef cl_int (*ReleaseProgramFn)(cl_program);

/* dlsym's object pointer copied into a function pointer, as POSIX allows. */
static void loadSymbol(void* lib, const char* name, void* fn, size_t size) {
  /* If the symbol is missing, the copied pointer is null, and invertOnQueue checks for that before
     making any call. */
  void* symbol = dlsym(lib, name);
  memcpy(fn, &symbol, size);
}

/* Enqueues the kernel over n pixels; the host waits for its queue. */
static OfxStatus invertOnQueue(void* queue, void* src, void* dst, int n) {
  /* The library is opened and closed on every render. If it cannot be opened, the render reports
     kOfxStatErrUnsupported instead of kOfxStatFailed. */
  void* lib = dlopen("libOpenCL.so.1", RTLD_NOW | RTLD_LOCAL);
  if (!lib) return kOfxStatErrUnsupported;
  QueueInfoFn queueInfo = NULL;
  loadSymbol(lib, "clGetCommandQueueInfo", &queueInfo, sizeof queueInfo);
  ProgramFn createProgram = NULL;
  loadSymbol(lib, "clCreateProgramWithSource", &createProgram, sizeof createProgram);
  BuildFn build = NULL;
  loadSymbol(lib, "clBuildProgram", &build, sizeof build);
  KernelFn createKernel = NULL;
  loadSymbol(lib, "clCreateKernel", &createKernel, sizeof createKernel);
  ArgFn setArg = NULL;
  loadSymbol(lib, "clSetKernelArg", &setArg, sizeof setArg);
  EnqueueFn enqueue = NULL;
  loadSymbol(lib, "clEnqueueNDRangeKernel", &enqueue, sizeof enqueue);
  ReleaseKernelFn releaseKernel = NULL;
  loadSymbol(lib, "clReleaseKernel", &releaseKernel, sizeof releaseKernel);
  ReleaseProgramFn releaseProgram = NULL;
  loadSymbol(lib, "clReleaseProgram", &releaseProgram, sizeof releaseProgram);
  OfxStatus status = kOfxStatFailed;
  cl_context context = NULL;
  cl_int err = CL_SUCCESS;
  /* All eight calls must resolve. The context is read from the host's queue so that the program is
     built in the same context as the host's buffers. */
  if (queueInfo && createProgram && build && createKernel && setArg && enqueue && releaseKernel && releaseProgram &&
      queueInfo((cl_command_queue)queue, CL_QUEUE_CONTEXT, sizeof context, &context, NULL) == CL_SUCCESS) {
    /* With zero devices and a null list, the program is built for every device in that context,
       with no build options. */
    cl_program program = createProgram(context, 1, &kSource, NULL, &err);
    if (program && build(program, 0, NULL, "", NULL, NULL) == CL_SUCCESS) {
      cl_kernel kernel = createKernel(program, "invert", &err);
      if (kernel) {
        /* The global size equals the pixel count. The null local size leaves the work-group size
           to the implementation. */
        const size_t global = (size_t)n;
        /* Each buffer argument is passed as the address of its handle with size cl_mem, as
           clSetKernelArg expects. The count is passed as an int to match the kernel's parameter. */
        if (setArg(kernel, 0, sizeof(cl_mem), &src) == CL_SUCCESS && setArg(kernel, 1, sizeof(cl_mem), &dst) == CL_SUCCESS &&
            setArg(kernel, 2, sizeof(int), &n) == CL_SUCCESS &&
            enqueue((cl_command_queue)queue, kernel, 1, NULL, &global, NULL, 0, NULL, NULL) == CL_SUCCESS)
          status = kOfxStatOK;
        /* The kernel is released whether or not the arguments or the enqueue succeeded; status is
           kOfxStatOK only if all of them did. */
        releaseKernel(kernel);
      }
    }
    /* This is also reached when the build failed, so a program that was created is always
       released. */
    if (program) releaseProgram(program);
  }
  dlclose(lib);
  return status;
}

/* Reads the time, the OpenCL flag and the host's queue from the action arguments. It then fetches
   both images and passes their data pointers to invertOnQueue as buffer handles. */
static OfxStatus render(OfxImageEffectHandle effect, OfxPropertySetHandle in) {
  double time = 0.0;
  int opencl = 0;
  void* queue = NULL;
  g_props->propGetDouble(in, kOfxPropTime, 0, &time);
  g_props->propGetInt(in, kOfxImageEffectPropOpenCLEnabled, 0, &opencl);
  g_props->propGetPointer(in, kOfxImageEffectPropOpenCLCommandQueue, 0, &queue);
  /* A render without OpenCL enabled or without a queue is refused before any image is fetched. */
  if (!opencl || !queue) return kOfxStatErrUnsupported;

  OfxImageClipHandle srcClip, dstClip;
  g_effects->clipGetHandle(effect, kOfxImageEffectSimpleSourceClipName, &srcClip, NULL);
  g_effects->clipGetHandle(effect, kOfxImageEffectOutputClipName, &dstClip, NULL);
  OfxPropertySetHandle dst = NULL, src = NULL;
  /* The output is fetched first. If fetching the source then fails, the output is released before
     returning. */
  if (g_effects->clipGetImage(dstClip, time, NULL, &dst) != kOfxStatOK) return kOfxStatFailed;
  if (g_effects->clipGetImage(srcClip, time, NULL, &src) != kOfxStatOK) {
    g_effects->clipReleaseImage(dst);
    return kOfxStatFailed;
  }
  void *srcData = NULL, *dstData = NULL;
  int bounds[4] = {0, 0, 0, 0};
  g_props->propGetPointer(src, kOfxImagePropData, 0, &srcData);
  g_props->propGetPointer(dst, kOfxImagePropData, 0, &dstData);
  g_props->propGetIntN(dst, kOfxImagePropBounds, 4, bounds);
  /* The pixel count comes from the output bounds (x1, y1, x2, y2) and is also used for the source.
     For example, bounds {0, 0, 4, 3} give 4 * 3 = 12 pixels. */
  const int n = (bounds[2] - bounds[0]) * (bounds[3] - bounds[1]);
  /* Empty or inverted bounds make n zero or negative, and the render returns kOfxStatOK without
     loading OpenCL. Both images are released on every path. */
  const OfxStatus status = n > 0 ? invertOnQueue(queue, srcData, dstData, n) : kOfxStatOK;
  g_effects->clipReleaseImage(src);
  g_effects->clipReleaseImage(dst);
  return status;
}

/* Dispatches on the action name. Actions not handled here reply kOfxStatReplyDefault, and out is
   never written. */
static OfxStatus mainEntry(const char* action, const void* handle, OfxPropertySetHandle in, OfxPropertySetHandle out) {
  OfxImageEffectHandle effect = (OfxImageEffectHandle)handle;
  (void)out;
  if (strcmp(action, kOfxActionLoad) == 0) return onLoad();
  if (strcmp(action, kOfxActionDescribe) == 0) return describe(effect);
  if (strcmp(action, kOfxImageEffectActionDescribeInContext) == 0) return describeInContext(effect);
  if (strcmp(action, kOfxImageEffectActionRender) == 0) return render(effect, in);
  return kOfxStatReplyDefault;
}

static OfxPlugin g_plugin = {kOfxImageEffectPluginApi, 1, "org.emulsa.test.invert_opencl", 1, 0, setHost, mainEntry};

/* There is one plugin: OfxGetPlugin returns it only for index 0 and returns NULL for any other
   index. */
OfxExport int OfxGetNumberOfPlugins(void) { return 1; }
OfxExport OfxPlugin* OfxGetPlugin(int nth) { return nth == 0 ? &g_plugin : NULL; }
