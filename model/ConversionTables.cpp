/*
 * Builds the conversion tables once per process and wires them into one record set per I/O space.
 * conversionTables() makes the tables on first call; records() then builds IoRecords, whose spaces
 * rows point into both statics, so those pointers stay valid for the process's life.
 * ioConversionsFor returns one space's row, and the two display functions run a single record
 * through convertColour.
 */
#include "model/ConversionTables.h"

#include "model/LogEncoding.h"
#include "model/Primaries.h"

namespace {

// Entry i of a log-domain table at value i / 65535.
float logSample(int i) { return float(i) / 65535.0f; }

// Both tables sample i / 65535: toLinear decodes that code value and undoes the roll-off;
// fromDensa4 decodes the Densa4 signal kDisplayTableBlack above it, rolls off and encodes for this
// display.
DisplayTables makeDisplayTables(Display display) {
  DisplayTables t;
  t.toLinear.resize(kLogTableSize);
  t.fromDensa4.resize(kLogTableSize);
  for (int i = 0; i < kLogTableSize; ++i) {
    const double code = double(logSample(i));
    t.toLinear[size_t(i)] = float(inverseHighlightRolloff(displayDecode(code, display)));
    const double linear = double(densa4Decode(kDisplayTableBlack + logSample(i)));
    t.fromDensa4[size_t(i)] = float(displayEncode(highlightRolloff(linear), display));
  }
  return t;
}

// Row i, column j goes to entry i * 3 + j and the gamut-mapping flag to entry 9 as 1 or 0; any
// later entries stay zero.
std::array<float, kAcrossChannelsEntries> acrossChannels(const colour::Matrix3& m, bool gamutMapping) {
  std::array<float, kAcrossChannelsEntries> a{};
  for (size_t i = 0; i < 3; ++i)
    for (size_t j = 0; j < 3; ++j) a[i * 3 + j] = float(m[i][j]);
  a[9] = gamutMapping ? 1.0f : 0.0f;
  return a;
}

ConversionTables makeTables() {
  ConversionTables t;
  t.decode.resize(kLogTableSize);
  t.encode.resize(kLinTableSize);
  makeLogEnDecoder(t.decode.data(), t.encode.data());
  makeLogEnDecoderD3(&t.d3ToD4, &t.d4ToD3, &t.linToD4, &t.d3ToLin);
  t.displayLinearToDensa4.resize(kLinTableSize);
  // Entry j holds the signal of linear j * kDisplayLinearTop / kLUT18bSamplePoints, equal linear
  // steps from zero.
  for (int j = 0; j < kLinTableSize; ++j)
    t.displayLinearToDensa4[size_t(j)] = densa4Encode(float(j) * kDisplayLinearTop / float(kLUT18bSamplePoints));
  t.rec709 = makeDisplayTables(Display::Rec709);
  t.sRGB = makeDisplayTables(Display::sRGB);
  t.rec709ToPrima4 = acrossChannels(colour::conversion(colour::kRec709, colour::kPrima4), false);
  t.prima4ToRec709 = acrossChannels(colour::conversion(colour::kPrima4, colour::kRec709), true);
  return t;
}

// The record keeps its own copy of the table; applyRecord turns isLinRange into convertColour's 1
// or 0 flag.
CSConversion tableRecord(const std::vector<float>& table, bool interpolating) {
  CSConversion c;
  c.lut = table;
  c.isLinRange = interpolating;
  return c;
}

// Display code -> scene-linear Rec.709 -> Prima4 -> Densa4.
CSConversion displayInput(const ConversionTables& t, const DisplayTables& d) {
  // Only the across fields are set: lut stays empty, so applyRecord passes a null table.
  CSConversion c;
  c.acrossDecode = d.toLinear.data();
  c.acrossMatrix = t.rec709ToPrima4.data();
  c.acrossLin = t.displayLinearToDensa4.data();
  return c;
}

// Densa4 -> linear Prima4 -> Rec.709, gamut mapped -> Densa4 -> display code.
CSConversion displayOutput(const ConversionTables& t, const DisplayTables& d) {
  CSConversion c;
  c.acrossDecode = t.decode.data();
  c.acrossMatrix = t.prima4ToRec709.data();
  c.acrossLin = t.displayLinearToDensa4.data();
  c.acrossLog = d.fromDensa4.data();
  return c;
}

// The records of every I/O space; the table of spaces points at them, so
// they are built in place and never copied.
struct IoRecords {
  // Members are built in declaration order, bypass first, before this body runs, so every address
  // taken here is final; rows of spaces follow the index order of kIoSpaceNames.
  explicit IoRecords(const ConversionTables& t)
      : encodeCopy(tableRecord(t.encode, true)),
        decodeCopy(tableRecord(t.decode, false)),
        rec709In(displayInput(t, t.rec709)),
        rec709Out(displayOutput(t, t.rec709)),
        sRGBIn(displayInput(t, t.sRGB)),
        sRGBOut(displayOutput(t, t.sRGB)) {
    bypass.bypass = true;
    const CSConversion* none = &bypass;
    // Each row's last field: log spaces get the last log sample point as a signal, linear spaces
    // kLUT_SCALE.
    const float logTop = float(kLUTLogSamplePoints) / 65535.0f, linTop = float(kLUT_SCALE);
    spaces = {{
        {none, none, none, none, false, logTop},
        {none, &encodeCopy, none, &decodeCopy, false, linTop},
        {none, &t.d3ToD4, &t.d4ToD3, none, true, logTop},
        {none, &t.linToD4, &t.d4ToD3, &t.d3ToLin, true, linTop},
        {&rec709In, none, none, &rec709Out, false, logTop},
        {&sRGBIn, none, none, &sRGBOut, false, logTop},
    }};
  }
  // spaces points at this object's own members, so a copy would keep pointing into the original.
  IoRecords(const IoRecords&) = delete;
  IoRecords& operator=(const IoRecords&) = delete;

  CSConversion bypass, encodeCopy, decodeCopy;
  CSConversion rec709In, rec709Out, sRGBIn, sRGBOut;
  std::array<IoConversions, kIoSpaceCount> spaces;
};

// Built on first call, reading conversionTables(), which is built first if needed.
const IoRecords& records() {
  static const IoRecords r(conversionTables());
  return r;
}

void applyRecord(const CSConversion& c, float* rgb) {
  if (c.bypass) return;
  convertColour(&rgb[0], &rgb[1], &rgb[2], c.lut.empty() ? nullptr : c.lut.data(), c.isLinRange ? 1 : 0,
                c.acrossDecode, c.acrossMatrix, c.acrossLin, c.acrossLog);
}

}  // namespace

// Only index 5 gives sRGB; every other index, display-referred or not, gives Rec709.
Display displayOfIoSpace(int colorSpaceTransform) {
  return colorSpaceTransform == 5 ? Display::sRGB : Display::Rec709;
}

bool isDisplayIoSpace(int colorSpaceTransform) { return colorSpaceTransform == 4 || colorSpaceTransform == 5; }

int ioSpaceOfDisplay(Display display) { return display == Display::sRGB ? 5 : 4; }

const ConversionTables& conversionTables() {
  static const ConversionTables tables = makeTables();
  return tables;
}

const IoConversions* ioConversionsFor(int colorSpaceTransform) {
  // Out-of-range indices give null instead of indexing past spaces.
  if (colorSpaceTransform < 0 || colorSpaceTransform >= kIoSpaceCount) return nullptr;
  return &records().spaces[size_t(colorSpaceTransform)];
}

void displayToDensa4(const CSConversion& intoPlanes, float* rgb) { applyRecord(intoPlanes, rgb); }
void densa4ToDisplay(const CSConversion& lookOutput, float* rgb) { applyRecord(lookOutput, rgb); }
