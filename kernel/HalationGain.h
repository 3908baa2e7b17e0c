// The halation sum: the spread planes added to the image with a per-channel
// gain and renormalised, h = (s * gain + d) / divisor with divisor = 1 + gain
// (divided, not multiplied by a reciprocal), then blended by the halation
// intensity: d * keep + h * mix with keep = 1 - mix. Written once for the
// kernels, the scalar CPU rows and their vector forms.
#pragma once

#include "kernel/compat.h"

DEVICE_GENERIC_FN device_real halationBlend(device_real s, device_real d, device_real gain, device_real divisor,
                                            device_real keep, device_real mix) {
  const device_real h = (s * gain + d) / divisor;
  return d * keep + h * mix;
}
