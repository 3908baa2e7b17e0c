// One one-dimensional colour conversion handed to the stages.
#pragma once

#include <vector>

#include "kernel/LogLookup.h"

constexpr int kLogTableSize = kLUTLogSamplePoints + 1;
constexpr int kLinTableSize = kLUT18bSamplePoints + 1;

struct CSConversion {
  std::vector<float> lut;   // log-domain (68812) or linear-domain (262144) table; empty when bypassed
  bool isLinRange = false;  // true: interpolating lookup; false: truncating lookup
  bool bypass = false;      // true: no conversion at all
};
