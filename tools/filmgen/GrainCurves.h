// Grain response curves of the four negative stocks, sampled on the shared
// 128-entry grain domain (Densa4 signal).
#pragma once

#include <array>
#include <vector>

namespace filmgen {

constexpr int kGrainSamples = 128;
constexpr int kStockCount = 4;  // 500T, 200T, 50D, 250D

// Domain: entry 0 is the signal of linear -0.018, entries 1..127 encode
// linear values in geometric progression (0.17874 stops per step).
std::vector<float> makeGrainDomain();
// Unrounded rule value of domain entry i >= 1.
float grainDomainRule(int i);

struct StockGrainCurves {
  std::array<std::vector<float>, 3> sigma;        // red, green, blue
  std::array<std::vector<float>, 3> correlation;  // red-green, green-blue, blue-red
};

StockGrainCurves makeStockGrainCurves(int stock);

// Single-precision sum in index order divided by the count, as the renderer
// forms the mean correlation.
float floatMean(const std::vector<float>& values);

}  // namespace filmgen
