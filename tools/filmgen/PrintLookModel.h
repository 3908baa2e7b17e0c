// Film print model behind the ten print-look tables.
#pragma once

#include <array>
#include <vector>

#include "kernel/OrvaVec3.h"

namespace filmgen {

constexpr int kLutEdge = 33;
constexpr int kLutEntries = kLutEdge * kLutEdge * kLutEdge;
constexpr float kLutMaxOutput = 0.9478f;

enum class PrintLook { Premiere, Classic, Live, Reversal, BleachBypass };
constexpr int kPrintLookCount = 5;

inline int lutIndex(int r, int g, int b) { return (r * kLutEdge + g) * kLutEdge + b; }

// Table of a look for Densa4 input and output (generation 4) or Densa3
// input and output (d3).
std::vector<orva_vec3<float>> makePrintLookTable(PrintLook look, bool d3);

// The ten tables in their construction order: premiere, classic, live,
// reversal, bleach bypass (generation 4), then bleach bypass, classic, live,
// premiere, reversal (D3).
std::vector<std::vector<orva_vec3<float>>> makeAllPrintLookTables();

}  // namespace filmgen
