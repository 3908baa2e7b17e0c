// The working log encodings (Densa4, Densa3), their one-dimensional
// conversion tables and the two lookup rules shared by CPU code and kernels.
#pragma once

#include <vector>

#include "kernel/CSConversion.h"
#include "kernel/LogLookup.h"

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
