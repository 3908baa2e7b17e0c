// Plain C++ flavour of the device vocabulary: the shared helpers compile as
// ordinary inline functions for the CPU routines. Kernels are not built here.
#pragma once

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>

#define DEVICE_FN inline
// A formula written once for scalars and vectors: on the CPU a template over
// the number type (float, or a GCC vector of floats for the per-instruction-
// set routines), always inlined so vectors never cross a call.
#define DEVICE_GENERIC_FN template <typename device_real> inline __attribute__((always_inline))
// A function of kernel code only (it may reach a barrier).
#define DEVICE_GROUP_FN inline
#define DEVICE_GLOBAL
#define DEVICE_CONSTANT constexpr

inline float device_fmaf(float a, float b, float c) { return std::fma(a, b, c); }
inline float device_floorf(float v) { return std::floor(v); }
inline float device_sinf(float v) { return std::sin(v); }
inline uint32_t device_float_as_uint(float v) { return std::bit_cast<uint32_t>(v); }
inline float device_uint_as_float(uint32_t v) { return std::bit_cast<float>(v); }
