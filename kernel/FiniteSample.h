// How a source sample enters the pipeline: finite values unchanged, a value
// that is not finite as the nearest value the encoding handles (it would
// otherwise spread over every filter footprint that reaches it).
#pragma once

#include "kernel/compat.h"

// v when finite; otherwise 0 for NaN, `highest` for +infinity and `lowest`
// for -infinity. (v - v is 0 exactly for every finite v and NaN otherwise.)
DEVICE_FN float finiteSample(float v, float lowest, float highest) {
  if (v - v == 0.0f) return v;
  if (v != v) return 0.0f;
  return v > 0.0f ? highest : lowest;
}
