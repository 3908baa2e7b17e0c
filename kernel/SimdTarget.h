// Instruction sets the CPU kernels are built for, picked at run time so that
// one build runs on any x86-64 and uses the widest vectors the machine has.
// Every kernel keeps the order of its float operations on every target and
// never fuses a multiply with an add, so all targets give the same bits.
#pragma once

#include <vector>

// Avx2 means AVX2 with FMA; Avx512 means AVX-512F on top of that.
enum class SimdTarget { Generic, Avx2, Avx512 };

// The widest target this CPU runs (Generic off x86-64), unless one was forced.
SimdTarget activeSimdTarget();

// Every target this CPU runs, Generic first.
std::vector<SimdTarget> availableSimdTargets();

// Forces the kernels onto `target` (or the widest available one below it)
// for the tests that compare the targets; not for concurrent use with
// rendering.
void forceSimdTarget(SimdTarget target);
// Back to the widest available target.
void resetSimdTarget();

const char* simdTargetName(SimdTarget target);
