#include "stages/CpuKernels.h"

namespace {

// No vector lookups: the callers' per-value loops do every value.
int noVectorLookup(const float*, float*, int) { return 0; }
int noVectorHalationGain(const float*, float*, int, float, float, const float*) { return 0; }
const LookupRows kLookupRowsGeneric = {noVectorLookup, noVectorLookup, noVectorHalationGain};

const CpuKernels kGeneric = {SimdTarget::Generic, &kSeparableFilterGeneric, &kLookupRowsGeneric, &kWeaveGeneric,
                             &kGrainGeneric,      &kInterleaveGeneric,      &kPrintLookGeneric};
#if defined(__x86_64__)
// The planar conversions have no AVX2 form: at that level they take the
// generic rows.
const CpuKernels kAvx2 = {SimdTarget::Avx2, &kSeparableFilterAvx2, &kLookupRowsAvx2, &kWeaveAvx2,
                          &kGrainAvx2,      &kInterleaveGeneric,   &kPrintLookAvx2};
const CpuKernels kAvx512 = {SimdTarget::Avx512, &kSeparableFilterAvx512, &kLookupRowsAvx512, &kWeaveAvx512,
                            &kGrainAvx512,      &kInterleaveAvx512,      &kPrintLookAvx512};
#endif

}  // namespace

const CpuKernels& cpuKernels() {
  switch (activeSimdTarget()) {
#if defined(__x86_64__)
    case SimdTarget::Avx512:
      return kAvx512;
    case SimdTarget::Avx2:
      return kAvx2;
#endif
    default:
      return kGeneric;
  }
}
