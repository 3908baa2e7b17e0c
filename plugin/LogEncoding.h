// The working log encodings (Densa4, Densa3), their one-dimensional
// conversion tables and the two lookup rules shared by CPU code and kernels.
#pragma once

#include <cmath>
#include <vector>

constexpr int kLUT18bSamplePoints = 262143;  // last index of a linear-domain table
constexpr int kLUTLogSamplePoints = 68811;   // last index of a log-domain table
constexpr int kLUT_SCALE = 469;              // linear value at the last linear-domain index
constexpr int kLogTableSize = kLUTLogSamplePoints + 1;
constexpr int kLinTableSize = kLUT18bSamplePoints + 1;

struct CSConversion {
  std::vector<float> lut;   // log-domain (68812) or linear-domain (262144) table; empty when bypassed
  bool isLinRange = false;  // true: interpolating lookup; false: truncating lookup
  bool bypass = false;      // true: no conversion at all
};

// Truncating lookup in a log-domain table: T[trunc(clamp(v * 65535, 0, 68811))].
// A NaN reads entry 0.
inline int logTableIndex(float v) {
  float p = v * 65535.0f;
  if (!(p > 0.0f)) return 0;  // also catches NaN
  if (p >= float(kLUTLogSamplePoints)) return kLUTLogSamplePoints;
  return int(p);
}
inline float lookupLog(const float* table, float v) { return table[logTableIndex(v)]; }

// Interpolating lookup in a linear-domain table:
// p = clamp(v * 262143 / 469, 0, 262142); T[i] * (1 - x) + T[i + 1] * x.
// A NaN reads entry 0 with weight 1.
inline float lookupLin(const float* table, float v) {
  float p = v * float(kLUT18bSamplePoints) / float(kLUT_SCALE);
  if (!(p > 0.0f)) p = 0.0f;  // also catches NaN
  if (p > float(kLUT18bSamplePoints - 1)) p = float(kLUT18bSamplePoints - 1);
  int i = int(p);
  float x = p - std::floor(p);
  return table[i] * (1.0f - x) + table[i + 1] * x;
}

// Densa4 and Densa3 curves, single precision, evaluated as documented.
float densa4Decode(float s);
float densa4Encode(float linear);
float densa3Decode(float s);
float densa3Encode(float linear);

// Fills decode (68812 floats, Densa4 signal -> linear) and encode (262144
// floats, linear -> Densa4 signal).
void makeLogEnDecoder(float* decode, float* encode);
// Fills the four generation-3 conversions.
void makeLogEnDecoderD3(CSConversion* d3ToD4, CSConversion* d4ToD3, CSConversion* linToD4, CSConversion* d3ToLin);
