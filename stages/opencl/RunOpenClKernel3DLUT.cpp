// Launcher of the print look.
#include "stages/opencl/OpenClLaunch.h"

using namespace OpenClLaunchDetail;

namespace {

// The table a conversion record contributes, or null when it is bypassed or
// too short for its lookup (the CPU routine skips those alike).
const CSConversion* usable(const CSConversion* conv, bool interpolating) {
  if (!conv || conv->bypass) return nullptr;
  const size_t needed = interpolating ? size_t(kLinTableSize) : size_t(kLogTableSize);
  return conv->lut.size() >= needed ? conv : nullptr;
}

}  // namespace

OpenClLaunch RunOpenClKernel3DLUT(void* queue, int width, int height, float mix, const orva_vec3f* table,
                                  int tableSize, const void* src, void* dst, const CSConversion* outputConversion,
                                  const CSConversion* inputConversion) {
  if (!src || !dst) return OpenClLaunch::Failed;
  // A table the lookup cannot address leaves the image as it is, as on the CPU.
  if (!table || tableSize < 1 || tableSize > 1024) return OpenClLaunch::Ok;
  const void* kernel = OpenCl::LookupKernel(queue, kOpenClSource_Process3DLUT, "Process3DLUT");
  if (!kernel) return OpenClLaunch::Failed;
  const unsigned long entries = (unsigned long)tableSize * tableSize * tableSize;
  OpenCl::ScopedBuffer lut3d(queue, entries * sizeof(orva_vec3f), table);
  if (!lut3d) return OpenClLaunch::OutOfMemory;

  const bool isLin = outputConversion && outputConversion->isLinRange;
  const CSConversion* out = usable(outputConversion, isLin);
  const CSConversion* in = usable(inputConversion, false);
  OpenCl::ScopedBuffer lut1d(queue, out ? out->lut.size() * sizeof(float) : 0, out ? out->lut.data() : nullptr);
  OpenCl::ScopedBuffer lut1din(queue, in ? in->lut.size() * sizeof(float) : 0, in ? in->lut.data() : nullptr);
  if ((out && !lut1d) || (in && !lut1din)) return OpenClLaunch::OutOfMemory;
  void* lut3dHandle = lut3d.get();
  void* outHandle = out ? lut1d.get() : nullptr;
  void* inHandle = in ? lut1din.get() : nullptr;
  const int isLinRange = isLin ? 1 : 0;
  return perPixel(queue, kernel,
                  {OpenCl::Arg(src), OpenCl::Arg(dst), OpenCl::Arg(lut3dHandle), OpenCl::Arg(outHandle),
                   OpenCl::Arg(inHandle), OpenCl::Arg(isLinRange), OpenCl::Arg(width), OpenCl::Arg(height),
                   OpenCl::Arg(tableSize), OpenCl::Arg(mix)},
                  width, height);
}
