// The two lookup rules of the log encoding's one-dimensional tables, shared
// by the CPU routines and the kernels.
#pragma once

#include "kernel/compat.h"

DEVICE_CONSTANT int kLUT18bSamplePoints = 262143;  // last index of a linear-domain table
DEVICE_CONSTANT int kLUTLogSamplePoints = 68811;   // last index of a log-domain table
DEVICE_CONSTANT int kLUT_SCALE = 469;              // linear value at the last linear-domain index

// Truncating lookup in a log-domain table: T[trunc(clamp(v * 65535, 0, 68811))].
// A NaN reads entry 0.
DEVICE_FN int logTableIndex(float v) {
  float p = v * 65535.0f;
  if (!(p > 0.0f)) return 0;  // also catches NaN
  if (p >= (float)kLUTLogSamplePoints) return kLUTLogSamplePoints;
  return (int)p;
}
DEVICE_FN float lookupLog(DEVICE_GLOBAL const float* table, float v) { return table[logTableIndex(v)]; }

// Interpolating lookup in a linear-domain table:
// p = clamp(v * 262143 / 469, 0, 262142); T[i] * (1 - x) + T[i + 1] * x.
// A NaN reads entry 0 with weight 1. p is never negative here, so its
// integer part is its floor.
DEVICE_FN float lookupLin(DEVICE_GLOBAL const float* table, float v) {
  float p = v * (float)kLUT18bSamplePoints / (float)kLUT_SCALE;
  if (!(p > 0.0f)) p = 0.0f;  // also catches NaN
  if (p > (float)(kLUT18bSamplePoints - 1)) p = (float)(kLUT18bSamplePoints - 1);
  int i = (int)p;
  float x = p - (float)i;
  return table[i] * (1.0f - x) + table[i + 1] * x;
}
