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
  // The display-referred spaces go on after `lut` with the steps of
  // convertAcrossChannels (kernel/DisplayConversion.h), each skipped when
  // null: a log-domain table, the matrix with its gamut flag
  // (kAcrossChannelsEntries floats), a linear-domain table over 0 to
  // kDisplayLinearTop, then a log-domain table, all read with interpolation. They point into immutable tables
  // that outlive every record.
  const float* acrossDecode = nullptr;
  const float* acrossMatrix = nullptr;
  const float* acrossLin = nullptr;
  const float* acrossLog = nullptr;

  bool crossesChannels() const { return acrossDecode || acrossMatrix || acrossLin || acrossLog; }
};
