// The conversion tables of the six I/O spaces, built once per process and
// immutable afterwards, and which of them each I/O space uses where.
#pragma once

#include <array>
#include <vector>

#include "kernel/CSConversion.h"
#include "kernel/DisplayConversion.h"
#include "model/DisplayEncoding.h"

// The options of the effect's I/O space, in the order of their indices (a
// saved project stores the index).
constexpr int kIoSpaceCount = 6;
constexpr std::array<const char*, kIoSpaceCount> kIoSpaceNames = {
    "Densa4/Prima4", "Linear/Prima4", "Densa3/Prima3", "Linear/Prima3", "Rec.709 (display)", "sRGB (display)"};

// The display behind a display-referred I/O space.
Display displayOfIoSpace(int colorSpaceTransform);
bool isDisplayIoSpace(int colorSpaceTransform);
// The display-referred I/O space of a display.
int ioSpaceOfDisplay(Display display);

// One display's half of the tables: display code to scene-linear Rec.709
// light (decoding, then undoing the view's roll-off) and Densa4 signal to
// display code (decoding, roll-off, encoding; entry i at the signal of
// linear 0 + i / 65535), both log-domain tables.
struct DisplayTables {
  std::vector<float> toLinear;
  std::vector<float> fromDensa4;
};

struct ConversionTables {
  std::vector<float> decode;  // Densa4 signal -> linear, log-domain
  std::vector<float> encode;  // linear -> Densa4 signal, linear-domain
  CSConversion d3ToD4, d4ToD3, linToD4, d3ToLin;
  DisplayTables rec709, sRGB;
  // Linear -> Densa4 signal over 0 to kDisplayLinearTop (262144 entries).
  std::vector<float> displayLinearToDensa4;
  // Rec.709 to Prima4 primaries, then Prima4 to Rec.709 with the gamut
  // mapping (kAcrossChannelsEntries floats each).
  std::array<float, kAcrossChannelsEntries> rec709ToPrima4, prima4ToRec709;
};

// Built on first use, thread-safely; every instance and render shares them.
const ConversionTables& conversionTables();

// The conversions of one I/O space, in the order a frame meets them.
struct IoConversions {
  const CSConversion* intoPlanes;    // while the source is split into planes
  const CSConversion* intoDensa4;    // by the detail stage, into the working encoding
  const CSConversion* lookInput;     // print look: Densa4 into the look table's encoding
  const CSConversion* lookOutput;    // print look: back to the I/O space
  bool generation3Looks;             // the D3 print-look tables serve the space
  float largestEncodedValue;         // what +infinity enters as
};

// Null for an index that names no I/O space.
const IoConversions* ioConversionsFor(int colorSpaceTransform);

// A display-referred pixel into the Densa4 working encoding and back out, as
// the planar conversion and the print look do it (the print look's table
// left out): the one definition the OpenColorIO config is generated from.
void displayToDensa4(const CSConversion& intoPlanes, float* rgb);
void densa4ToDisplay(const CSConversion& lookOutput, float* rgb);
