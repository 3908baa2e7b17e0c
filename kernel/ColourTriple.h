// The colour triple: three floats r, g, b, the element of the print-look
// tables, laid out alike on the CPU and on every device (12 bytes).
#pragma once

#include "kernel/compat.h"

#if defined(__OPENCL_VERSION__)
typedef struct {
  float r, g, b;
} orva_vec3f;
#else
template <typename T>
struct orva_vec3 {
  T r, g, b;
};
typedef orva_vec3<float> orva_vec3f;
static_assert(sizeof(orva_vec3f) == 12, "print-look tables are packed float triples");
#endif
