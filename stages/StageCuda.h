// What the stages hand to the CUDA launchers besides their buffers.
#pragma once

#ifdef EMULSA_HAS_CUDA

#include "kernel/CSConversion.h"
#include "stages/cuda/CudaLaunchers.h"

// The table a launcher uploads for `conversion`: none when the record is
// absent, bypassed or too short for its lookup. `alwaysLog` reads the table
// as a log-domain table whatever its flag says (the print look's input).
inline CudaConversion cudaConversionOf(const CSConversion* conversion, bool alwaysLog = false) {
  CudaConversion table;
  if (conversion == nullptr || conversion->bypass) return table;
  const bool linear = conversion->isLinRange && !alwaysLog;
  const size_t needed = linear ? size_t(kLinTableSize) : size_t(kLogTableSize);
  if (conversion->lut.size() < needed) return table;
  table.lut = conversion->lut.data();
  table.entries = needed;
  table.isLinRange = linear;
  return table;
}

#endif
