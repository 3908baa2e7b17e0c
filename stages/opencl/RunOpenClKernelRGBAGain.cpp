// Launcher of the log-space gain.
#include "stages/opencl/OpenClLaunch.h"

using namespace OpenClLaunchDetail;

OpenClLaunch RunOpenClKernelRGBAGain(void* queue, int width, int height, float mix, const float* gains,
                                     const float* encodeTable, const PlanarPixel& source, PlanarPixel& destination) {
  // Three gains are read on the host, and encodeTable supplies kLinTableSize floats to a device
  // buffer.
  if (!gains || !encodeTable || !hasPlanes(source) || !hasPlanes(destination)) return OpenClLaunch::Failed;
  const void* kernel = OpenCl::LookupKernel(queue, kOpenClSource_ProcessRGBAGain, "ProcessRGBAGain");
  if (!kernel) return OpenClLaunch::Failed;
  // encodeTable must hold at least kLinTableSize floats.
  OpenCl::ScopedBuffer table(queue, sizeof(float) * (unsigned long)(kLinTableSize), encodeTable);
  if (!table) return OpenClLaunch::OutOfMemory;
  void* tableHandle = table.get();
  for (int c = 0; c < 3; ++c) {
    const float gain = gains[c];
    // Passed per plane along with the gain; for example, gain 0.5 gives divisor 1.5.
    const float divisor = gain + 1.0f;
    const OpenClLaunch r =
        perPixel(queue, kernel,
                 {OpenCl::Arg(destination.planes[c]), OpenCl::Arg(source.planes[c]), OpenCl::Arg(tableHandle),
                  OpenCl::Arg(width), OpenCl::Arg(height), OpenCl::Arg(mix), OpenCl::Arg(gain), OpenCl::Arg(divisor)},
                 width, height);
    // A failed plane stops the loop, so later planes are not enqueued.
    if (r != OpenClLaunch::Ok) return r;
  }
  return OpenClLaunch::Ok;
}
