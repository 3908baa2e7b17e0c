// The vector routines of the CPU stages, one set per instruction set, and the
// one place that picks the set: cpuKernels(). The widest set the processor
// runs is found once per process (kernel/SimdTarget.h; tests may force a
// narrower one). Every set gives the same bits as the others; only the
// width of the registers differs. A stage reads its routines through
// cpuKernels() and never names an instruction set itself.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/ColourTriple.h"
#include "kernel/SimdTarget.h"
#include "kernel/WeaveGeometry.h"

struct GrainCurveRow;
struct WeaveColumnTaps;

// Separable filter (stages/SeparableFilterKernels.h): the tap loops.
struct SeparableFilterLoops {
  void (*vertical)(const float* const* sourceRows, int rowCount, const float* weights, int length,
                   float* const* outRows, int n);
  void (*horizontal)(const float* source, const float* weights, int length, float* out, int n);
};

// One-dimensional table lookups (kernel/LogLookup.h) over a row of values,
// in place; each returns how many leading values it did, and the caller
// finishes the rest value by value.
struct LookupRows {
  int (*lin)(const float* table, float* values, int n);
  int (*log)(const float* table, float* values, int n);
  // dst[i] = lookupLin(table, halation blend of src[i] into dst[i]).
  int (*halationGain)(const float* src, float* dst, int n, float gain, float mix, const float* table);
};

// Gate weave (stages/WeaveKernels.h): columns, then rows.
struct WeaveLoops {
  void (*columns)(const float* const rows[3], size_t readable, const WeaveColumnTaps& columns, float* const out[3]);
  void (*rows)(const float* const* const resampled[LANCZOS_TAPS], const LanczosTaps& rowTaps,
               const WeaveColumnTaps& columns, const float* const centreRow[3], float* const out[3]);
};

// Grain synthesis (stages/GrainAmplitudeKernels.h).
struct GrainRows {
  // The amplitudes of a row on a curve whose domain has a grid.
  void (*gridAmplitude)(float* out, const float* src, int count, const GrainCurveRow& curve);
  // out[x] *= the row's noise at column x, for x in [x0, x1).
  void (*scaleByNoise)(float* out, int x0, int x1, uint32_t rowPart);
  void (*correlate)(float* r, float* g, float* b, int count, float m0, float m1, float m2);
};

// Rows between interleaved RGBA and planes (stages/InterleaveKernels.h).
struct InterleaveRows {
  void (*planarFromRgba)(const float* rgba, int n, float* r, float* g, float* b, float lowest, float highest);
  void (*rgbaFromPlanar)(const float* r, const float* g, const float* b, const float* alpha, int n, float* rgba);
};

// The print look's row (stages/Process3DLUT.cpp), by what follows the blend:
// nothing, an interpolating lookup or a truncating lookup of `lut`.
struct PrintLookRows {
  using Row = void (*)(float* pixels, int count, const orva_vec3f* table, int n, float mix, const float* lut);
  Row plain;
  Row interpolating;
  Row truncating;
};

struct CpuKernels {
  SimdTarget target;
  const SeparableFilterLoops* filter;
  const LookupRows* lookup;
  const WeaveLoops* weave;
  const GrainRows* grain;
  const InterleaveRows* interleave;
  const PrintLookRows* printLook;
};

// The set of the active instruction set.
const CpuKernels& cpuKernels();

// Each set's routines, defined next to their loops; the AVX2 and AVX-512
// sets are used on x86-64 only. The planar conversions have no AVX2 form.
extern const SeparableFilterLoops kSeparableFilterGeneric, kSeparableFilterAvx2, kSeparableFilterAvx512;
extern const LookupRows kLookupRowsAvx2, kLookupRowsAvx512;
extern const WeaveLoops kWeaveGeneric, kWeaveAvx2, kWeaveAvx512;
extern const GrainRows kGrainGeneric, kGrainAvx2, kGrainAvx512;
extern const InterleaveRows kInterleaveGeneric, kInterleaveAvx512;
extern const PrintLookRows kPrintLookGeneric, kPrintLookAvx2, kPrintLookAvx512;
