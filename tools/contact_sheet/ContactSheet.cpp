// emulsa_contact_sheet <output.png>: the five print looks (generation 4 and
// D3) applied to a synthetic chart, with plots of each table's neutral axis.
// Rows: no look, Premiere, Classic, Live, Reversal, BleachBypass. Columns:
// chart through the generation-4 table, chart through the D3 table, neutral
// curves of the generation-4 table, neutral curves of the D3 table.
#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "model/FilmStockData.h"
#include "TestChart.h"

namespace {

constexpr int kLabelWidth = 140;
constexpr int kPlotWidth = 200;
constexpr int kGap = 8;
constexpr int kRowHeight = kChartHeight + kGap;

// Display rendering of linear light: a gentle shoulder, then gamma 2.2.
float toDisplay(float linear) {
  float v = linear > 0.0f ? linear / (1.0f + linear) : 0.0f;  // NaN -> 0
  return std::pow(v, 1.0f / 2.2f);
}

void drawChart(OIIO::ImageBuf& sheet, int x0, int y0, const PrintLookTable* table, bool d3) {
  for (int y = 0; y < kChartHeight; ++y)
    for (int x = 0; x < kChartWidth; ++x) {
      Rgb out = applyLook(table, d3, chartPixel(x, y));
      float pixel[3] = {toDisplay(out[0]), toDisplay(out[1]), toDisplay(out[2])};
      sheet.setpixel(x0 + x, y0 + y, pixel, 3);
    }
}

void plotPoint(OIIO::ImageBuf& sheet, int x, int y, const float* colour) { sheet.setpixel(x, y, colour, 3); }

// Output signal of the neutral grid points against input signal, per channel.
void drawNeutralPlot(OIIO::ImageBuf& sheet, int x0, int y0, const PrintLookTable* table) {
  const float background[3] = {0.08f, 0.08f, 0.08f}, diagonal[3] = {0.3f, 0.3f, 0.3f};
  const float colours[3][3] = {{1, 0.25f, 0.25f}, {0.25f, 1, 0.25f}, {0.35f, 0.45f, 1}};
  for (int y = 0; y < kChartHeight; ++y)
    for (int x = 0; x < kPlotWidth; ++x) plotPoint(sheet, x0 + x, y0 + y, background);
  auto toPixel = [&](float in, float out, int& px, int& py) {
    px = x0 + std::clamp(int(in * float(kPlotWidth - 1)), 0, kPlotWidth - 1);
    py = y0 + kChartHeight - 1 - std::clamp(int(out * float(kChartHeight - 1)), 0, kChartHeight - 1);
  };
  for (int s = 0; s < 400; ++s) {
    float t = float(s) / 399.0f;
    int px, py;
    toPixel(t, t, px, py);
    plotPoint(sheet, px, py, diagonal);
    if (!table) continue;
    Rgb out = tetrahedralLookup(*table, 33, {t, t, t});
    for (size_t c = 0; c < 3; ++c) {
      toPixel(t, out[c], px, py);
      plotPoint(sheet, px, py, colours[c]);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output.png>\n", argv[0]);
    return 2;
  }
  const char* names[] = {"no look", "Premiere", "Classic", "Live", "Reversal", "BleachBypass"};
  const int width = kLabelWidth + 2 * (kChartWidth + kGap) + 2 * (kPlotWidth + kGap);
  const int height = 6 * kRowHeight + kGap;
  OIIO::ImageBuf sheet(OIIO::ImageSpec(width, height, 3, OIIO::TypeDesc::UINT8));
  const float white[3] = {0.9f, 0.9f, 0.9f};
  for (int row = 0; row < 6; ++row) {
    const int y0 = kGap + row * kRowHeight;
    const PrintLookTable* gen4 = row == 0 ? nullptr : printLookByIndex(row - 1, false);
    const PrintLookTable* d3 = row == 0 ? nullptr : printLookByIndex(row - 1, true);
    OIIO::ImageBufAlgo::render_text(sheet, 8, y0 + kChartHeight / 2, names[row], 18, "DejaVuSans", white);
    int x = kLabelWidth;
    drawChart(sheet, x, y0, gen4, false);
    x += kChartWidth + kGap;
    drawChart(sheet, x, y0, d3, true);
    x += kChartWidth + kGap;
    drawNeutralPlot(sheet, x, y0, gen4);
    x += kPlotWidth + kGap;
    drawNeutralPlot(sheet, x, y0, d3);
  }
  if (!sheet.write(argv[1])) {
    std::fprintf(stderr, "cannot write %s: %s\n", argv[1], sheet.geterror().c_str());
    return 1;
  }
  return 0;
}
