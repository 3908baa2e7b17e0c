// Pixel blend shared by the filter stages: out * mix + src * (1 - mix); a mix
// of 0 copies the source, so an output holding non-finite values cannot leak.
#pragma once

#include "kernel/compat.h"

DEVICE_FN float blendPixel(float out, float src, float mix) {
  if (mix == 0.0f) return src;
  const float keep = 1.0f - mix;
  return out * mix + src * keep;
}

// Unsharp mask: max(0, s + (s - blurred) * strength); NaN becomes 0 as well.
DEVICE_FN float unsharpMaskPixel(float blurred, float s, float strength) {
  const float sharpened = (s - blurred) * strength + s;
  return sharpened > 0.0f ? sharpened : 0.0f;
}
