// Gate weave: each output pixel is a normalised 7 x 7 Lanczos-3 sample of the
// source at its displaced and zoomed position, edges clamped.
#include "../device/WeaveGeometry.h"
#include "../device/compat.h"

DEVICE_KERNEL DEVICE_WORK_GROUP_HINT(16, 16) void lanczos(DEVICE_GLOBAL float* dst, DEVICE_GLOBAL const float* src,
                                                          int width, int height, float x_center, float y_center,
                                                          float zoom_factor) {
  const int x = device_global_x(), y = device_global_y();
  if (x >= width || y >= height) return;
  const float sx = ((float)x - (float)width / 2.0f) * zoom_factor + x_center;
  const float sy = ((float)y - (float)height / 2.0f) * zoom_factor + y_center;
  const LanczosTaps tx = lanczosTaps(sx, width);
  const LanczosTaps ty = lanczosTaps(sy, height);
  dst[(size_t)y * (size_t)width + (size_t)x] = lanczosSample(src, (uint32_t)width, &tx, &ty);
}
