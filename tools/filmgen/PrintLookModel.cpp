// The print model, all in log signal (which is log exposure up to an offset):
//
//  1. Dye cross-talk: the signal of each print layer is a mix of the three
//     negative records, a saturation matrix whose rows sum to one, so greys
//     stay grey. Near black the measured toe cross-talk of the print takes
//     over (generation 4 only, where it was measured).
//  2. Characteristic curve per layer: a monotone curve through the measured
//     black (Dmax), mid grey and white (Dmin) of the print, with the look's
//     toe, mid-tone contrast and shoulder.
//  3. The output stays in the table's encoding, softly kept inside its range.
//
// The measured rows are hit exactly: the neutral rows by construction of the
// curves, the three steps out of black by the toe cross-talk matrix, which
// acts alone up to one grid step from black and fades out by signal 0.15.
#include "PrintLookModel.h"

#include <cmath>
#include <stdexcept>

#include "model/LogEncoding.h"
#include "ToneCurve.h"

namespace filmgen {
namespace {

using Vec = std::array<double, 3>;
using Mat = std::array<Vec, 3>;

struct LookCharacter {
  double saturation;    // log-domain saturation of the dye cross-talk
  double midContrast;   // mid-tone slope relative to the mean of the two secants
  double shoulder;      // top slope relative to the upper secant
  double toe;           // bottom slope relative to the lower secant (D3 only)
  double warmth;        // red-up, blue-down shift of coloured (not grey) layer signals
};

struct Generation4Rows {
  Vec black, blueStep, greenStep, redStep, mid, white;  // (0,0,0) (0,0,1) (0,1,0) (1,0,0) (16,16,16) (32,32,32)
};
struct D3Rows {
  Vec black, mid, white;
};

struct LookData {
  LookCharacter character;
  Generation4Rows rows4;
  D3Rows rowsD3;
};

const std::array<LookData, kPrintLookCount> kLooks = {{
    // Premiere: a rich theatrical print, deep blacks, firm mid-tones.
    {{1.18, 1.15, 0.45, 0.35, 0.0},
     {{0.020111, 0.04947, 0.08365}, {0.021775, 0.052964, 0.105135}, {0.012024, 0.058869, 0.079759},
      {0.056626, 0.057053, 0.07393}, {0.54313, 0.532082, 0.49723}, {0.802976, 0.784588, 0.768093}},
     {{0.093996, 0.117617, 0.121874}, {0.526452, 0.513741, 0.504036}, {0.773663, 0.769726, 0.765957}}},
    // Classic: softer and warmer.
    {{0.92, 0.85, 0.6, 0.5, 0.04},
     {{0.040543, 0.052017, 0.064957}, {0.043259, 0.054688, 0.074524}, {0.039261, 0.057449, 0.065887},
      {0.062408, 0.063293, 0.072586}, {0.489365, 0.497772, 0.481277}, {0.872665, 0.89444, 0.907867}},
     {{0.123171, 0.123873, 0.118975}, {0.509178, 0.507546, 0.501823}, {0.762402, 0.770214, 0.768917}}},
    // Live: lifted shadows, gentle contrast.
    {{1.0, 0.8, 0.7, 0.7, 0.0},
     {{0.073518, 0.076814, 0.086107}, {0.074479, 0.078416, 0.095598}, {0.072053, 0.080629, 0.085145},
      {0.085771, 0.0813, 0.08809}, {0.543313, 0.561715, 0.53521}, {0.8009, 0.802182, 0.805463}},
     {{0.141695, 0.142504, 0.134676}, {0.514183, 0.514244, 0.507454}, {0.773602, 0.777218, 0.775891}}},
    // Reversal: slide film, punchy contrast and saturation.
    {{1.4, 1.35, 0.35, 0.3, 0.0},
     {{0.050964, 0.070496, 0.07843}, {0.052811, 0.072998, 0.09343}, {0.045624, 0.077606, 0.077423},
      {0.075912, 0.075638, 0.0755}, {0.555542, 0.542679, 0.530045}, {0.825317, 0.779434, 0.780655}},
     {{0.121096, 0.127855, 0.119066}, {0.526146, 0.524178, 0.520745}, {0.780392, 0.772793, 0.772641}}},
    // Bleach bypass: retained silver, desaturated, crushed contrast.
    {{0.5, 1.4, 0.3, 0.3, 0.0},
     {{0.054551, 0.068681, 0.086686}, {0.055726, 0.070176, 0.096605}, {0.048249, 0.075013, 0.086809},
      {0.074327, 0.072816, 0.082093}, {0.537392, 0.530861, 0.507195}, {0.663676, 0.655207, 0.647684}},
     {{0.097688, 0.110155, 0.106889}, {0.541314, 0.530556, 0.519677}, {0.732006, 0.728603, 0.723888}}},
}};

constexpr Vec kLumaWeights = {0.30, 0.59, 0.11};
constexpr double kGridStep = 1.0 / (kLutEdge - 1);
constexpr double kEdgeMargin = 0.01;      // soft-clamp margin inside [0, 0.9478]
constexpr double kBlackBlendEnd = 0.15;   // signal norm where the toe cross-talk has faded
constexpr int kD3FlatCorner = 2;          // D3 grid indices 0..2 are below the print's Dmax
constexpr double kD3FloorSoftness = 0.004;

Mat saturationMatrix(double saturation) {
  Mat m{};
  for (size_t c = 0; c < 3; ++c)
    for (size_t j = 0; j < 3; ++j) m[c][j] = (1.0 - saturation) * kLumaWeights[j] + (c == j ? saturation : 0.0);
  return m;
}

// Warm cast for coloured inputs: grows with the distance from grey (smoothly,
// zero on the neutral axis), so greys and the measured rows keep their values.
void addWarmth(Vec& layer, const Vec& s, double warmth) {
  if (warmth == 0.0) return;
  constexpr double softness = 0.02;
  double luma = kLumaWeights[0] * s[0] + kLumaWeights[1] * s[1] + kLumaWeights[2] * s[2];
  double spread = 0.0;
  for (double v : s) spread += (v - luma) * (v - luma);
  double chroma = std::sqrt(spread + softness * softness) - softness;
  layer[0] += warmth * chroma;
  layer[2] -= warmth * chroma;
}

Vec apply(const Mat& m, const Vec& v) {
  Vec out{};
  for (size_t c = 0; c < 3; ++c) out[c] = m[c][0] * v[0] + m[c][1] * v[1] + m[c][2] * v[2];
  return out;
}

std::array<HermiteCurve3, 3> characteristicCurves(const Vec& x, const Vec& black, const Vec& mid, const Vec& white,
                                                  const LookCharacter& look, const Vec* toeSlopes) {
  auto curve = [&](size_t c) {
    double secant0 = (mid[c] - black[c]) / (x[1] - x[0]);
    double secant1 = (white[c] - mid[c]) / (x[2] - x[1]);
    double toe = toeSlopes ? (*toeSlopes)[c] : look.toe * secant0;
    return HermiteCurve3({x[0], x[1], x[2]}, {black[c], mid[c], white[c]},
                         {toe, look.midContrast * 0.5 * (secant0 + secant1), look.shoulder * secant1});
  };
  return {curve(0), curve(1), curve(2)};
}

double keepInRange(double v) { return softClamp(v, 0.0, kLutMaxOutput, kEdgeMargin); }

// Rounds to the six decimals the tables are measured with; this also makes
// the stored values independent of the last bits of the maths library.
float quantise(double v) { return float(std::round(v * 1e6) / 1e6); }

orva_vec3<float> toEntry(const Vec& v) { return {quantise(v[0]), quantise(v[1]), quantise(v[2])}; }
orva_vec3<float> exactEntry(const Vec& v) { return {float(v[0]), float(v[1]), float(v[2])}; }

class Generation4Look {
 public:
  explicit Generation4Look(const LookData& data)
      : rows_(data.rows4),
        lookMatrix_(saturationMatrix(data.character.saturation)),
        warmth_(data.character.warmth),
        curves_(makeCurves(data)) {}

  Vec operator()(const Vec& s) const {
    double norm = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
    double toeWeight = 1.0 - smoothStep(kGridStep, kBlackBlendEnd, norm);
    Mat m{};
    for (size_t c = 0; c < 3; ++c)
      for (size_t j = 0; j < 3; ++j) m[c][j] = toeWeight * toeMatrix_[c][j] + (1.0 - toeWeight) * lookMatrix_[c][j];
    Vec layer = apply(m, s);
    addWarmth(layer, s, (1.0 - toeWeight) * warmth_);
    return {curves_[0](layer[0]), curves_[1](layer[1]), curves_[2](layer[2])};
  }

  const Generation4Rows& rows() const { return rows_; }

 private:
  // The measured steps out of black give the print's toe: their sum sets the
  // neutral toe slope; each step, read back through the layer's curve, gives
  // the layer signal it needs, and so the cross-talk matrix near black.
  std::array<HermiteCurve3, 3> makeCurves(const LookData& data) {
    const Generation4Rows& r = data.rows4;
    Vec toeSlopes{};
    for (size_t c = 0; c < 3; ++c) {
      double sum = (r.redStep[c] - r.black[c]) + (r.greenStep[c] - r.black[c]) + (r.blueStep[c] - r.black[c]);
      if (!(sum > 0.0)) throw std::runtime_error("print toe must rise out of black");
      toeSlopes[c] = sum / kGridStep;
    }
    auto curves = characteristicCurves({0.0, 0.5, 1.0}, r.black, r.mid, r.white, data.character, &toeSlopes);
    const std::array<const Vec*, 3> steps = {&r.redStep, &r.greenStep, &r.blueStep};
    for (size_t c = 0; c < 3; ++c)
      for (size_t j = 0; j < 3; ++j) toeMatrix_[c][j] = inverse(curves[c], (*steps[j])[c]) / kGridStep;
    return curves;
  }

  // Layer signal at which a monotone curve reaches y (bisection).
  static double inverse(const HermiteCurve3& curve, double y) {
    double lo = -1.0, hi = 2.0;
    if (!(curve(lo) < y && y < curve(hi))) throw std::runtime_error("measured toe step outside the curve");
    for (int i = 0; i < 200; ++i) {
      double mid = 0.5 * (lo + hi);
      (curve(mid) < y ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
  }

  Generation4Rows rows_;
  Mat lookMatrix_;
  double warmth_;
  Mat toeMatrix_{};
  std::array<HermiteCurve3, 3> curves_;
};

std::vector<orva_vec3<float>> makeGeneration4(const LookData& data) {
  Generation4Look model(data);
  const Generation4Rows& rows = model.rows();
  std::vector<orva_vec3<float>> table(kLutEntries);
  for (int r = 0; r < kLutEdge; ++r)
    for (int g = 0; g < kLutEdge; ++g)
      for (int b = 0; b < kLutEdge; ++b) {
        Vec out = model({r * kGridStep, g * kGridStep, b * kGridStep});
        for (double& v : out) v = keepInRange(v);
        table[size_t(lutIndex(r, g, b))] = toEntry(out);
      }
  table[size_t(lutIndex(0, 0, 0))] = exactEntry(rows.black);
  table[size_t(lutIndex(0, 0, 1))] = exactEntry(rows.blueStep);
  table[size_t(lutIndex(0, 1, 0))] = exactEntry(rows.greenStep);
  table[size_t(lutIndex(1, 0, 0))] = exactEntry(rows.redStep);
  table[size_t(lutIndex(16, 16, 16))] = exactEntry(rows.mid);
  table[size_t(lutIndex(32, 32, 32))] = exactEntry(rows.white);
  return table;
}

// D3 signal -> Densa4 signal, with everything below the print's Dmax input
// (D3 grid point 2) held at that level and a soft knee above it.
class D3Input {
 public:
  D3Input() : floor_(densa3Decode(float(kD3FlatCorner * kGridStep))) {}
  double operator()(double s3) const {
    double u = double(densa3Decode(float(s3))) - floor_;
    double linear = floor_;
    if (u > kD3FloorSoftness) linear += u - 0.5 * kD3FloorSoftness;
    else if (u > 0.0) linear += u * u / (2.0 * kD3FloorSoftness);
    return densa4Encode(float(linear));
  }

 private:
  double floor_;
};

double d3ToDensa4(double s3) { return densa4Encode(densa3Decode(float(s3))); }
double densa4ToD3(double s4) { return densa3Encode(densa4Decode(float(s4))); }

std::vector<orva_vec3<float>> makeD3(const LookData& data) {
  const D3Rows& rows = data.rowsD3;
  D3Input toDensa4;
  Vec knotsX = {toDensa4(0.0), toDensa4(0.5), toDensa4(1.0)};
  Vec black{}, mid{}, white{};
  for (size_t c = 0; c < 3; ++c) {
    black[c] = d3ToDensa4(rows.black[c]);
    mid[c] = d3ToDensa4(rows.mid[c]);
    white[c] = d3ToDensa4(rows.white[c]);
  }
  auto curves = characteristicCurves(knotsX, black, mid, white, data.character, nullptr);
  Mat matrix = saturationMatrix(data.character.saturation);

  std::vector<double> inputs(kLutEdge);
  for (int k = 0; k < kLutEdge; ++k) inputs[size_t(k)] = toDensa4(k * kGridStep);

  std::vector<orva_vec3<float>> table(kLutEntries);
  for (int r = 0; r < kLutEdge; ++r)
    for (int g = 0; g < kLutEdge; ++g)
      for (int b = 0; b < kLutEdge; ++b) {
        Vec s4 = {inputs[size_t(r)], inputs[size_t(g)], inputs[size_t(b)]};
        Vec layer = apply(matrix, s4);
        addWarmth(layer, s4, data.character.warmth);
        Vec out{};
        for (size_t c = 0; c < 3; ++c) out[c] = keepInRange(densa4ToD3(curves[c](layer[c])));
        table[size_t(lutIndex(r, g, b))] = toEntry(out);
      }
  for (int r = 0; r <= kD3FlatCorner; ++r)
    for (int g = 0; g <= kD3FlatCorner; ++g)
      for (int b = 0; b <= kD3FlatCorner; ++b) table[size_t(lutIndex(r, g, b))] = exactEntry(rows.black);
  table[size_t(lutIndex(16, 16, 16))] = exactEntry(rows.mid);
  table[size_t(lutIndex(32, 32, 32))] = exactEntry(rows.white);
  return table;
}

}  // namespace

std::vector<orva_vec3<float>> makePrintLookTable(PrintLook look, bool d3) {
  const LookData& data = kLooks.at(size_t(look));
  return d3 ? makeD3(data) : makeGeneration4(data);
}

std::vector<std::vector<orva_vec3<float>>> makeAllPrintLookTables() {
  using enum PrintLook;
  std::vector<std::vector<orva_vec3<float>>> tables;
  for (PrintLook look : {Premiere, Classic, Live, Reversal, BleachBypass}) tables.push_back(makePrintLookTable(look, false));
  for (PrintLook look : {BleachBypass, Classic, Live, Premiere, Reversal}) tables.push_back(makePrintLookTable(look, true));
  return tables;
}

}  // namespace filmgen
