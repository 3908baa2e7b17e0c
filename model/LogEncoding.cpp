// Densa4 / Densa3 curves and the conversion tables built from them.
// Every formula is evaluated in single precision, left to right, so that the
// tables match the kernels that share them bit for bit.
#include "model/LogEncoding.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kLogScale = 65535.0f;  // one log-domain index step is 1/65535 of signal

// Signal of log-domain entry i.
float logSample(int i) { return float(i) / kLogScale; }
// Linear value of linear-domain entry j: (j * 469) / 262143.
float linSample(int j) { return (float(j) * float(kLUT_SCALE)) / float(kLUT18bSamplePoints); }

}  // namespace

float densa4Decode(float s) {
  float exponent = (s - 0.092864126f) / 928.0f * 1023.0f * 14.0f + 6.0f;
  return (exp2f(exponent) - 64.0f) / 262128.0f * 117.45f;
}

float densa4Encode(float linear) {
  // The inner clamp limits the range below 0 to the linear value of signal 0;
  // the outer one only keeps the logarithm's argument positive.
  float scaled = 262128.0f * std::max(-0.000153742f, linear / 117.45f) + 64.0f;
  return (log2f(std::max(1.0f, scaled)) - 6.0f) / 14.0f * 928.0f / 1023.0f + 0.092864126f;
}

float densa3Decode(float s) {
  float p = (s - 0.385537f) / 0.24718964f;
  float e = (1.388537f + p) / 3.9086504f;
  if (e > 0.11111111f) e = powf(10.0f, p);
  return (e - 0.052272275f) * 0.005f * 36.000004f;
}

float densa3Encode(float linear) {
  float e = linear * 0.027777776f / 0.005f + 0.052272275f;
  // Logarithmic segment above the break, straight line below it.
  float f = e > 0.11111111f ? log10f(e) : e * 3.9086504f - 1.388537f;
  return f * 0.24718964f + 0.385537f;
}

void makeLogEnDecoder(float* decode, float* encode) {
  for (int i = 0; float(i) <= float(kLUTLogSamplePoints); ++i) decode[i] = densa4Decode(logSample(i));
  for (int j = 0; float(j) <= float(kLUT18bSamplePoints); ++j) encode[j] = densa4Encode(linSample(j));
}

void makeLogEnDecoderD3(CSConversion* d3ToD4, CSConversion* d4ToD3, CSConversion* linToD4, CSConversion* d3ToLin) {
  d3ToD4->lut.resize(kLogTableSize);
  d3ToD4->isLinRange = false;
  d3ToD4->bypass = false;
  for (int i = 0; float(i) <= float(kLUTLogSamplePoints); ++i)
    d3ToD4->lut[size_t(i)] = densa4Encode(densa3Decode(logSample(i)));

  d4ToD3->lut.resize(kLogTableSize);
  d4ToD3->isLinRange = false;
  d4ToD3->bypass = false;
  for (int i = 0; float(i) <= float(kLUTLogSamplePoints); ++i) {
    float v = densa3Encode(densa4Decode(logSample(i)));
    d4ToD3->lut[size_t(i)] = v < 0.0f ? 0.0f : v;
  }

  linToD4->lut.resize(kLinTableSize);
  linToD4->isLinRange = true;
  linToD4->bypass = false;
  for (int j = 0; float(j) <= float(kLUT18bSamplePoints); ++j) linToD4->lut[size_t(j)] = densa4Encode(linSample(j));

  d3ToLin->lut.resize(kLogTableSize);
  d3ToLin->isLinRange = false;
  d3ToLin->bypass = false;
  for (int i = 0; float(i) <= float(kLUTLogSamplePoints); ++i) d3ToLin->lut[size_t(i)] = densa3Decode(logSample(i));
}
