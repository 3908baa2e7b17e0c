// One pass of the separable filter: every row of src is convolved with the
// kernel (edge pixels repeated) and the result is written transposed, so two
// passes filter along rows and then along columns, reading rows only.
#include "../device/compat.h"

// Tile edge: 16 x 16 work-groups on OpenCL, 32 x 32 thread blocks on CUDA.
#if defined(__CUDACC__) || defined(EMULSA_CUDA_STANDIN)
#define BLOCKDIM 32
#else
#define BLOCKDIM 16
#endif

DEVICE_KERNEL DEVICE_WORK_GROUP_HINT(16, 16) void imfilter(DEVICE_GLOBAL float* dst, DEVICE_GLOBAL const float* src,
                                                           DEVICE_GLOBAL const float* filterKernel, int width,
                                                           int height, int kernelLen) {
  DEVICE_LOCAL_ARRAY(float, tile, BLOCKDIM * (BLOCKDIM + 1));
  const int lx = device_local_x(), ly = device_local_y();
  const int x = device_group_x() * BLOCKDIM + lx;
  const int y = device_group_y() * BLOCKDIM + ly;
  if (x < width && y < height) {
    // Radius of the CPU routine: (L - 1) / 2 for odd L, L / 2 - 1 for even L.
    const int r = (kernelLen + 1) / 2 - 1;
    DEVICE_GLOBAL const float* row = src + (size_t)y * (size_t)width;
    float sum = 0.0f;
    const int first = x - r;
    if (first >= 0 && first + kernelLen <= width) {
      // Every tap inside the row: no clamping.
      for (int i = 0; i < kernelLen; ++i) sum = device_fmaf(row[first + i], filterKernel[i], sum);
    } else {
      for (int i = 0; i < kernelLen; ++i) {
        int sx = first + i;
        sx = sx < 0 ? 0 : (sx > width - 1 ? width - 1 : sx);
        sum = device_fmaf(row[sx], filterKernel[i], sum);
      }
    }
    tile[ly * (BLOCKDIM + 1) + lx] = sum;
  }
  // Every item of the group reaches the barrier.
  DEVICE_BARRIER();
  // Output pixel (ox, oy) of the transposed image is input pixel (oy, ox).
  const int ox = device_group_y() * BLOCKDIM + lx;
  const int oy = device_group_x() * BLOCKDIM + ly;
  if (ox < height && oy < width) dst[(size_t)oy * (size_t)height + (size_t)ox] = tile[lx * (BLOCKDIM + 1) + ly];
}
