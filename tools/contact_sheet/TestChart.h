// A synthetic test chart in linear light: grey ramp, grey steps, saturated
// patches, skin tones and a hue sweep.
#pragma once

#include "LookApplication.h"

constexpr int kChartWidth = 288;
constexpr int kChartHeight = 200;

Rgb chartPixel(int x, int y);
