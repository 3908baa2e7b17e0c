// The steps of the display-referred I/O spaces that a per-channel table
// cannot express: a 3x3 matrix across the channels (the change of primaries
// between Prima4 and Rec.709) and, on the way out, the gamut mapping that
// moves a colour with a negative component towards its own luminance. The
// CPU routines and the kernels call the same functions, so every back-end
// computes the same sums in the same order.
#pragma once

#include "kernel/LogLookup.h"
#include "kernel/compat.h"

// The gamut mapping is also used in double precision by the generator of the
// OpenColorIO views; kernels compile it for float.
#if defined(__OPENCL_VERSION__)
typedef float gamut_real;
#define GAMUT_FN DEVICE_FN
#define GAMUT_REAL(x) x##f
#else
#define GAMUT_FN template <typename gamut_real> DEVICE_FN
#define GAMUT_REAL(x) gamut_real(x)
#endif

// Colours with a negative component move towards their Rec.709 luminance
// until the smallest component is 0; luminance is kept. A colour whose
// luminance is not above 0 becomes black.
GAMUT_FN void gamutTowardsLuma(gamut_real* r, gamut_real* g, gamut_real* b) {
  const gamut_real luma = GAMUT_REAL(0.2126) * *r + GAMUT_REAL(0.7152) * *g + GAMUT_REAL(0.0722) * *b;
  gamut_real lowest = *r < *g ? *r : *g;
  lowest = lowest < *b ? lowest : *b;
  if (!(lowest < GAMUT_REAL(0.0))) return;
  if (!(luma > GAMUT_REAL(0.0))) {
    *r = GAMUT_REAL(0.0);
    *g = GAMUT_REAL(0.0);
    *b = GAMUT_REAL(0.0);
    return;
  }
  const gamut_real keep = luma / (luma - lowest);  // the fraction of chroma that fits
  *r = luma + keep * (*r - luma);
  *g = luma + keep * (*g - luma);
  *b = luma + keep * (*b - luma);
}

// Interpolating lookup in a log-domain table (entry i at i / 65535):
// p = clamp(v * 65535, 0, 68810); T[i] * (1 - x) + T[i + 1] * x. The display
// encodings are steep near black, where one entry of a truncating lookup
// would be more than an 8-bit code. A NaN reads entry 0.
DEVICE_FN float lookupLogInterpolated(DEVICE_GLOBAL const float* table, float v) {
  float p = v * 65535.0f;
  if (!(p > 0.0f)) p = 0.0f;  // also catches NaN
  if (p > (float)(kLUTLogSamplePoints - 1)) p = (float)(kLUTLogSamplePoints - 1);
  const int i = (int)p;
  const float x = p - (float)i;
  return table[i] * (1.0f - x) + table[i + 1] * x;
}

// The linear-domain tables of the display spaces cover 0 to 8 (a display's
// white stands for scene-linear 3.6; everything from 8 up shows as white) in
// 262144 entries, 60 times as finely as the working tables: next to black
// the primaries' matrix mixes channels, and a coarser table's error in one
// channel would show in a neighbour that is nearly black.
DEVICE_CONSTANT float kDisplayLinearTop = 8.0f;

// Interpolating lookup in such a table: p = clamp(v * 262143 / 8, 0, 262142);
// T[i] * (1 - x) + T[i + 1] * x. A NaN reads entry 0.
DEVICE_FN float lookupDisplayLinear(DEVICE_GLOBAL const float* table, float v) {
  float p = v * (float)kLUT18bSamplePoints / kDisplayLinearTop;
  if (!(p > 0.0f)) p = 0.0f;  // also catches NaN
  if (p > (float)(kLUT18bSamplePoints - 1)) p = (float)(kLUT18bSamplePoints - 1);
  const int i = (int)p;
  const float x = p - (float)i;
  return table[i] * (1.0f - x) + table[i + 1] * x;
}

// The display table after the matrix starts at the Densa4 signal of linear
// 0 (entry i at that signal + i / 65535): black falls on an entry, so it
// stays black where the display curve is steepest.
DEVICE_CONSTANT float kDisplayTableBlack = 0.092864126f;

// Entries of the matrix buffer: nine row-major coefficients, then 1 when the
// gamut mapping follows the matrix and 0 when not.
DEVICE_CONSTANT int kAcrossChannelsEntries = 10;

// A log-domain table per channel, the matrix, the gamut mapping when asked
// for, then a linear-domain table over 0 to kDisplayLinearTop and a
// log-domain table starting at kDisplayTableBlack per channel, each skipped
// when null; every table is read with interpolation.
DEVICE_FN void convertAcrossChannels(float* r, float* g, float* b, DEVICE_GLOBAL const float* logBefore,
                                     DEVICE_GLOBAL const float* matrix, DEVICE_GLOBAL const float* linTable,
                                     DEVICE_GLOBAL const float* logTable) {
  float x = *r, y = *g, z = *b;
  if (logBefore) {
    x = lookupLogInterpolated(logBefore, x);
    y = lookupLogInterpolated(logBefore, y);
    z = lookupLogInterpolated(logBefore, z);
  }
  if (matrix) {
    const float u = matrix[0] * x + matrix[1] * y + matrix[2] * z;
    const float v = matrix[3] * x + matrix[4] * y + matrix[5] * z;
    const float w = matrix[6] * x + matrix[7] * y + matrix[8] * z;
    x = u;
    y = v;
    z = w;
    if (matrix[9] != 0.0f) gamutTowardsLuma(&x, &y, &z);
  }
  if (linTable) {
    x = lookupDisplayLinear(linTable, x);
    y = lookupDisplayLinear(linTable, y);
    z = lookupDisplayLinear(linTable, z);
  }
  if (logTable) {
    x = lookupLogInterpolated(logTable, x - kDisplayTableBlack);
    y = lookupLogInterpolated(logTable, y - kDisplayTableBlack);
    z = lookupLogInterpolated(logTable, z - kDisplayTableBlack);
  }
  *r = x;
  *g = y;
  *b = z;
}

// A whole conversion record: its per-channel table (interpolating when
// `isLinRange`, truncating otherwise; skipped when null), then the steps
// across the channels.
DEVICE_FN void convertColour(float* r, float* g, float* b, DEVICE_GLOBAL const float* lut, int isLinRange,
                             DEVICE_GLOBAL const float* logBefore, DEVICE_GLOBAL const float* matrix,
                             DEVICE_GLOBAL const float* linTable, DEVICE_GLOBAL const float* logTable) {
  if (lut) {
    *r = isLinRange ? lookupLin(lut, *r) : lookupLog(lut, *r);
    *g = isLinRange ? lookupLin(lut, *g) : lookupLog(lut, *g);
    *b = isLinRange ? lookupLin(lut, *b) : lookupLog(lut, *b);
  }
  convertAcrossChannels(r, g, b, logBefore, matrix, linTable, logTable);
}
