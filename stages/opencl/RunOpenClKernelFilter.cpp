// Launchers of the separable filter and of the stages built on it: detail
// blur and halation, detail sharpening, grain filtering.
#include <algorithm>
#include <memory>

#include "stages/opencl/OpenClLaunch.h"

using namespace OpenClLaunchDetail;

namespace {

// True when the length is non-negative and each kernel in the set has at least kernelLength taps.
// That lets kernelLength floats be uploaded from any of them without reading past its vector.
bool kernelsHold(const KernelSet& kernels, int kernelLength) {
  return kernelLength >= 0 && std::all_of(kernels.begin(), kernels.end(), [&](const std::vector<float>& k) {
           return k.size() >= size_t(kernelLength);
         });
}

// Blend of every plane of output with source (skipped at mix 1).
OpenClLaunch blendPlanes(void* queue, const char* source, const PlanarPixel& src, PlanarPixel& output, float mix) {
  // At mix 1 the output is left exactly as the filter wrote it, so no launch is enqueued.
  if (mix == 1.0f) return OpenClLaunch::Ok;
  // Blend is looked up in the program source the caller names, so each stage uses its own program.
  // A null result makes the first perPixel return Failed.
  const void* kernel = OpenCl::LookupKernel(queue, source, "Blend");
  const int w = int(output.width), h = int(output.height);
  // Each plane is its own launch. The first failure stops the loop, and later planes are not
  // enqueued.
  for (int c = 0; c < 3; ++c) {
    const OpenClLaunch r = perPixel(
        queue, kernel,
        {OpenCl::Arg(output.planes[c]), OpenCl::Arg(src.planes[c]), OpenCl::Arg(w), OpenCl::Arg(h), OpenCl::Arg(mix)}, w,
        h);
    if (r != OpenClLaunch::Ok) return r;
  }
  return OpenClLaunch::Ok;
}

// A one-dimensional lookup of every element of the three planes, in place.
OpenClLaunch lookupPlanes(void* queue, const PlanarPixel& planes, const float* table, size_t entries, bool interpolating) {
  // A lin-range (interpolating) table selects ApplyInvLUT, otherwise ApplyLUT. Both come from the
  // sharpen program.
  const void* kernel = OpenCl::LookupKernel(queue, kOpenClSource_ProcessRGBAFilterSharpen,
                                            interpolating ? "ApplyInvLUT" : "ApplyLUT");
  if (!kernel) return OpenClLaunch::Failed;
  // Uploads `entries` floats from table, so entries must not exceed the table's length.
  OpenCl::ScopedBuffer lut(queue, (unsigned long)(entries * sizeof(float)), table);
  if (!lut) return OpenClLaunch::OutOfMemory;
  void* lutHandle = lut.get();
  const int w = int(planes.width), h = int(planes.height);
  for (int c = 0; c < 3; ++c) {
    const OpenClLaunch r =
        perPixel(queue, kernel, {OpenCl::Arg(planes.planes[c]), OpenCl::Arg(lutHandle), OpenCl::Arg(w), OpenCl::Arg(h)},
                 w, h);
    if (r != OpenClLaunch::Ok) return r;
  }
  return OpenClLaunch::Ok;
}

}  // namespace

OpenClLaunch RunOpenClKernelIMFilter(void* queue, const PlanarPixel& source, PlanarPixel& scratch, PlanarPixel& output,
                                     const KernelSet& kernels, int kernelLength) {
  // All three plane sets must be present and every kernel long enough before anything is allocated
  // or enqueued.
  if (!hasPlanes(source) || !hasPlanes(scratch) || !hasPlanes(output) || !kernelsHold(kernels, kernelLength))
    return OpenClLaunch::Failed;
  const int w = int(output.width), h = int(output.height);
  const void* kernel = OpenCl::LookupKernel(queue, kOpenClSource_ProcessIMFilter, "imfilter");
  if (!kernel) return OpenClLaunch::Failed;
  // One weight buffer per plane, filled when it is created: the taps are
  // copied before the call returns, so nothing waits for the queue and the
  // caller's vectors may go as soon as the launcher returns.
  const float noTaps = 0.0f;
  // At least one float. A zero-length kernel still gets a one-float buffer holding 0, and
  // kernelLength 9 gives 36 bytes.
  const unsigned long bytes = sizeof(float) * (unsigned long)std::max(kernelLength, 1);
  // Held by pointer so that each buffer is created in turn, and all created ones are released on
  // any return.
  std::unique_ptr<OpenCl::ScopedBuffer> weights[3];
  for (int c = 0; c < 3; ++c) {
    weights[c] = std::make_unique<OpenCl::ScopedBuffer>(queue, bytes, kernelLength > 0 ? kernels[c].data() : &noTaps);
    if (!*weights[c]) return OpenClLaunch::OutOfMemory;
  }
  for (int c = 0; c < 3; ++c) {
    void* weightHandle = weights[c]->get();
    // Rows of the source into the transposed scratch, then rows of the
    // scratch (the source's columns) back into the output.
    OpenClLaunch r = perTile(queue, kernel,
                             {OpenCl::Arg(scratch.planes[c]), OpenCl::Arg(source.planes[c]), OpenCl::Arg(weightHandle),
                              OpenCl::Arg(w), OpenCl::Arg(h), OpenCl::Arg(kernelLength)},
                             w, h);
    if (r != OpenClLaunch::Ok) return r;
    // The second pass swaps w and h both in the arguments and in the launch size, because the
    // scratch holds the transposed plane. A 1920 x 1080 image is launched as 1080 x 1920 here.
    r = perTile(queue, kernel,
                {OpenCl::Arg(output.planes[c]), OpenCl::Arg(scratch.planes[c]), OpenCl::Arg(weightHandle), OpenCl::Arg(h),
                 OpenCl::Arg(w), OpenCl::Arg(kernelLength)},
                h, w);
    if (r != OpenClLaunch::Ok) return r;
  }
  return OpenClLaunch::Ok;
}

OpenClLaunch RunOpenClKernelRGBAFilter(void* queue, const PlanarPixel& source, PlanarPixel& scratch,
                                       PlanarPixel& output, const KernelSet& kernels, int kernelLength, float mix) {
  // At mix 0 no filtering is enqueued, only the blend.
  if (mix != 0.0f) {
    const OpenClLaunch r = RunOpenClKernelIMFilter(queue, source, scratch, output, kernels, kernelLength);
    if (r != OpenClLaunch::Ok) return r;
  }
  return blendPlanes(queue, kOpenClSource_ProcessRGBAFilter, source, output, mix);
}

OpenClLaunch RunOpenClKernelRGBAFilterSharpen(void* queue, const PlanarPixel& source, PlanarPixel& scratch,
                                              PlanarPixel& output, const KernelSet& kernels, const float* strengths,
                                              int kernelLength, float mix, const float* decodeTable,
                                              const CSConversion* conversion) {
  // Scratch is not checked here. RunOpenClKernelIMFilter checks it, and the kernel lengths, when
  // mix is non-zero.
  if (!strengths || !decodeTable || !hasPlanes(source) || !hasPlanes(output)) return OpenClLaunch::Failed;
  const int w = int(output.width), h = int(output.height);
  OpenClLaunch r = OpenClLaunch::Ok;
  // Into the working log signal, in place on the source planes.
  if (conversion && !conversion->bypass) {
    // A lin-range conversion needs kLinTableSize entries and is looked up by interpolation;
    // otherwise kLogTableSize. A shorter table skips the conversion, as usable() does for the 3D
    // LUT.
    const size_t needed = conversion->isLinRange ? size_t(kLinTableSize) : size_t(kLogTableSize);
    if (conversion->lut.size() >= needed) {
      // Rewrites the source planes in place, so after this launcher the caller's source holds the
      // log signal, not its input values.
      r = lookupPlanes(queue, source, conversion->lut.data(), needed, conversion->isLinRange);
      if (r != OpenClLaunch::Ok) return r;
    }
  }
  if (mix != 0.0f) {
    r = RunOpenClKernelIMFilter(queue, source, scratch, output, kernels, kernelLength);
    if (r != OpenClLaunch::Ok) return r;
    // Per plane, the filtered output and the log-space source go to Subtract together with that
    // plane's strength.
    const void* subtract = OpenCl::LookupKernel(queue, kOpenClSource_ProcessRGBAFilterSharpen, "Subtract");
    for (int c = 0; c < 3; ++c) {
      const float strength = strengths[c];
      r = perPixel(queue, subtract,
                   {OpenCl::Arg(output.planes[c]), OpenCl::Arg(source.planes[c]), OpenCl::Arg(w), OpenCl::Arg(h),
                    OpenCl::Arg(strength)},
                   w, h);
      if (r != OpenClLaunch::Ok) return r;
    }
  }
  // The blend runs in the log signal, before the decode back to linear.
  r = blendPlanes(queue, kOpenClSource_ProcessRGBAFilterSharpen, source, output, mix);
  if (r != OpenClLaunch::Ok) return r;
  // Back to linear light.
  return lookupPlanes(queue, output, decodeTable, size_t(kLogTableSize), false);
}

OpenClLaunch RunOpenClKernelFilterNoise(void* queue, const PlanarPixel& noise, PlanarPixel& scratch,
                                        PlanarPixel& image, const KernelSet& kernels, int kernelLength, float mix) {
  // Only the image is checked here. The noise and scratch planes are checked inside
  // RunOpenClKernelIMFilter.
  if (!hasPlanes(image)) return OpenClLaunch::Failed;
  // The noise is filtered in place: pass 1 reads the noise, pass 2 the scratch.
  PlanarPixel filtered = noise;
  // filtered copies noise's plane pointers, so the second pass writes into the noise planes
  // themselves.
  OpenClLaunch r = RunOpenClKernelIMFilter(queue, noise, scratch, filtered, kernels, kernelLength);
  if (r != OpenClLaunch::Ok) return r;
  // Each filtered noise plane is then combined with its image plane using mix. The image's
  // dimensions set the launch.
  const void* kernel = OpenCl::LookupKernel(queue, kOpenClSource_ProcessFilterNoise, "ProcessFilterNoise");
  const int w = int(image.width), h = int(image.height);
  for (int c = 0; c < 3; ++c) {
    r = perPixel(
        queue, kernel,
        {OpenCl::Arg(image.planes[c]), OpenCl::Arg(noise.planes[c]), OpenCl::Arg(w), OpenCl::Arg(h), OpenCl::Arg(mix)},
        w, h);
    if (r != OpenClLaunch::Ok) return r;
  }
  return OpenClLaunch::Ok;
}
