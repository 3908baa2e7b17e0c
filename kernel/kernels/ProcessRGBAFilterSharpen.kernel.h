// Detail sharpening: conversion into the log signal, unsharp mask and
// decoding to linear light (the blend is the filter stage's).
#include "kernel/Blend.h"
#include "kernel/LogLookup.h"
#include "kernel/compat.h"

// Each item updates one pixel in place: dst's value and src's value at the same index go through
// unsharpMaskPixel with detailSharpScalar, so dst and src must share width and row layout.
DEVICE_KERNEL void Subtract(DEVICE_GLOBAL float* dst, DEVICE_GLOBAL const float* src, int width, int height,
                            float detailSharpScalar) {
  const int x = device_global_x(), y = device_global_y();
  // Items beyond the plane return before reading or writing anything.
  if (x >= width || y >= height) return;
  const size_t i = (size_t)y * (size_t)width + (size_t)x;
  dst[i] = unsharpMaskPixel(dst[i], src[i], detailSharpScalar);
}

DEVICE_KERNEL void ApplyLUT(DEVICE_GLOBAL float* dst, DEVICE_GLOBAL const float* lut, int width, int height) {
  const int x = device_global_x(), y = device_global_y();
  if (x >= width || y >= height) return;
  const size_t i = (size_t)y * (size_t)width + (size_t)x;
  dst[i] = lookupLog(lut, dst[i]);
}

// Same layout and bounds as ApplyLUT, but each value goes through lookupLin of the given table.
DEVICE_KERNEL void ApplyInvLUT(DEVICE_GLOBAL float* dst, DEVICE_GLOBAL const float* lut, int width, int height) {
  const int x = device_global_x(), y = device_global_y();
  if (x >= width || y >= height) return;
  const size_t i = (size_t)y * (size_t)width + (size_t)x;
  dst[i] = lookupLin(lut, dst[i]);
}
