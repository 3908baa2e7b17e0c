// One pass of the separable filter: every row of src is convolved with the
// kernel (edge pixels repeated) and the result is written transposed, so two
// passes filter along rows and then along columns, reading rows only.
#include "kernel/compat.h"

// The pass over one tile of edge x edge items; `tile` is the group's local
// array of edge * (edge + 1) floats (the extra column keeps the transposed
// reads off one memory bank).
DEVICE_GROUP_FN void imfilterTile(DEVICE_LOCAL float* tile, int edge, DEVICE_GLOBAL float* dst,
                                  DEVICE_GLOBAL const float* src, DEVICE_GLOBAL const float* filterKernel, int width,
                                  int height, int kernelLen) {
  const int lx = device_local_x(), ly = device_local_y();
  const int x = device_group_x() * edge + lx;
  const int y = device_group_y() * edge + ly;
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
    tile[ly * (edge + 1) + lx] = sum;
  }
  // Every item of the group reaches the barrier.
  DEVICE_BARRIER();
  // Output pixel (ox, oy) of the transposed image is input pixel (oy, ox).
  const int ox = device_group_y() * edge + lx;
  const int oy = device_group_x() * edge + ly;
  if (ox < height && oy < width) dst[(size_t)oy * (size_t)height + (size_t)ox] = tile[lx * (edge + 1) + ly];
}

// Groups of 16 x 16 (OpenCL's usual) and 32 x 32 (CUDA's) items.
DEVICE_KERNEL DEVICE_WORK_GROUP_HINT(16, 16) void imfilter16(DEVICE_GLOBAL float* dst, DEVICE_GLOBAL const float* src,
                                                             DEVICE_GLOBAL const float* filterKernel, int width,
                                                             int height, int kernelLen) {
  DEVICE_LOCAL_ARRAY(float, tile, 16 * 17);
  imfilterTile(tile, 16, dst, src, filterKernel, width, height, kernelLen);
}

DEVICE_KERNEL DEVICE_WORK_GROUP_HINT(32, 32) void imfilter32(DEVICE_GLOBAL float* dst, DEVICE_GLOBAL const float* src,
                                                             DEVICE_GLOBAL const float* filterKernel, int width,
                                                             int height, int kernelLen) {
  DEVICE_LOCAL_ARRAY(float, tile, 32 * 33);
  imfilterTile(tile, 32, dst, src, filterKernel, width, height, kernelLen);
}

// The same two passes for a device that runs a work-group's items one after
// another on a CPU core (PoCL): there a loop over taps inside every item
// keeps the compiler from vectorising across items, and each item's sum is
// one chain of dependent multiply-adds. So each item filters a run of
// FILTER_RUN consecutive pixels of a row, the run's sums side by side (the
// compiler turns them into vector operations), and the passes write rows in
// place of the transposed tile. Every sum takes its taps in the order and
// with the clamping of the tiled passes, so the output is the same to the
// bit; the scratch plane holds the rows pass untransposed.
#define FILTER_RUN 8

DEVICE_FN void storeFilterRun(DEVICE_GLOBAL float* out, int x0, int width, const float* sums) {
  if (x0 + FILTER_RUN <= width) {
    for (int j = 0; j < FILTER_RUN; ++j) out[x0 + j] = sums[j];
  } else {
    for (int j = 0; j < FILTER_RUN; ++j)
      if (x0 + j < width) out[x0 + j] = sums[j];
  }
}

// Along rows: item (run, y) writes dst pixels run * FILTER_RUN ... of row y.
DEVICE_KERNEL void imfilterRowRuns(DEVICE_GLOBAL float* dst, DEVICE_GLOBAL const float* src,
                                   DEVICE_GLOBAL const float* filterKernel, int width, int height, int kernelLen) {
  const int x0 = device_global_x() * FILTER_RUN, y = device_global_y();
  if (x0 >= width || y >= height) return;
  const int r = (kernelLen + 1) / 2 - 1;
  DEVICE_GLOBAL const float* row = src + (size_t)y * (size_t)width;
  float sums[FILTER_RUN];
  for (int j = 0; j < FILTER_RUN; ++j) sums[j] = 0.0f;
  const int first = x0 - r;
  if (first >= 0 && first + kernelLen - 1 + FILTER_RUN <= width) {
    // Every tap of the run inside the row: no clamping.
    for (int i = 0; i < kernelLen; ++i) {
      const float w = filterKernel[i];
      for (int j = 0; j < FILTER_RUN; ++j) sums[j] = device_fmaf(row[first + i + j], w, sums[j]);
    }
  } else {
    for (int i = 0; i < kernelLen; ++i) {
      const float w = filterKernel[i];
      for (int j = 0; j < FILTER_RUN; ++j) {
        int sx = first + i + j;
        sx = sx < 0 ? 0 : (sx > width - 1 ? width - 1 : sx);
        sums[j] = device_fmaf(row[sx], w, sums[j]);
      }
    }
  }
  storeFilterRun(dst + (size_t)y * (size_t)width, x0, width, sums);
}

DEVICE_FN int clampedRow(int y, int height) { return y < 0 ? 0 : (y > height - 1 ? height - 1 : y); }

// Along columns: item (run, y) sums rows y - r ... (clamped) of the run's columns.
DEVICE_KERNEL void imfilterColumnRuns(DEVICE_GLOBAL float* dst, DEVICE_GLOBAL const float* src,
                                      DEVICE_GLOBAL const float* filterKernel, int width, int height,
                                      int kernelLen) {
  const int x0 = device_global_x() * FILTER_RUN, y = device_global_y();
  if (x0 >= width || y >= height) return;
  const int r = (kernelLen + 1) / 2 - 1;
  float sums[FILTER_RUN];
  for (int j = 0; j < FILTER_RUN; ++j) sums[j] = 0.0f;
  if (x0 + FILTER_RUN <= width) {
    for (int i = 0; i < kernelLen; ++i) {
      const float w = filterKernel[i];
      DEVICE_GLOBAL const float* row = src + (size_t)clampedRow(y - r + i, height) * (size_t)width;
      for (int j = 0; j < FILTER_RUN; ++j) sums[j] = device_fmaf(row[x0 + j], w, sums[j]);
    }
  } else {
    // The last run of a row is short: its missing columns read the row's last pixel.
    for (int i = 0; i < kernelLen; ++i) {
      const float w = filterKernel[i];
      DEVICE_GLOBAL const float* row = src + (size_t)clampedRow(y - r + i, height) * (size_t)width;
      for (int j = 0; j < FILTER_RUN; ++j) sums[j] = device_fmaf(row[x0 + j < width ? x0 + j : width - 1], w, sums[j]);
    }
  }
  storeFilterRun(dst + (size_t)y * (size_t)width, x0, width, sums);
}
