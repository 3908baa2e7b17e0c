// emulsa export-lut through the real bundle: the .cube holds what the
// plug-in does, between lattice points within the interpolation error, and
// settings that no LUT can hold are refused.
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "CliFixture.h"
#include "ImageFiles.h"

using namespace emulsa::host;
using namespace emulsa_test;
namespace OIIO = OpenImageIO_v2_4;

namespace {

using Rgb = std::array<float, 3>;

struct Cube {
  int size = 0;
  std::vector<Rgb> table;  // red fastest
  const Rgb& at(int r, int g, int b) const { return table[size_t((b * size + g) * size + r)]; }

  // Tetrahedral interpolation, as colour tools apply .cube files.
  Rgb apply(const Rgb& in) const {
    float p[3];
    int i[3];
    for (int c = 0; c < 3; ++c) {
      const float x = std::clamp(in[size_t(c)], 0.0f, 1.0f) * float(size - 1);
      i[c] = std::min(int(x), size - 2);
      p[c] = x - float(i[c]);
    }
    const auto corner = [&](int dr, int dg, int db) { return at(i[0] + dr, i[1] + dg, i[2] + db); };
    // Walk from the lower to the upper corner along the largest fractions first.
    int order[3] = {0, 1, 2};
    std::sort(order, order + 3, [&](int a, int b) { return p[a] > p[b]; });
    int step[3] = {0, 0, 0};
    Rgb out = corner(0, 0, 0);
    Rgb from = out;
    for (int k = 0; k < 3; ++k) {
      step[order[k]] = 1;
      const Rgb to = corner(step[0], step[1], step[2]);
      const float w = p[order[k]];
      for (int c = 0; c < 3; ++c) out[size_t(c)] += w * (to[size_t(c)] - from[size_t(c)]);
      from = to;
    }
    return out;
  }
};

Cube readCube(const std::string& path) {
  std::ifstream in(path);
  Cube cube;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#' || line.rfind("TITLE", 0) == 0 || line.rfind("DOMAIN_", 0) == 0) continue;
    std::istringstream s(line);
    if (line.rfind("LUT_3D_SIZE", 0) == 0) {
      std::string key;
      s >> key >> cube.size;
      continue;
    }
    Rgb v{};
    s >> v[0] >> v[1] >> v[2];
    cube.table.push_back(v);
  }
  return cube;
}

// Renders colours (one row, alpha 1) through emulsa with the given options.
struct ExportLut : CliTest {
  std::string bundle = " --bundle '" EMULSA_BUNDLE_PATH "' ";
  std::string look = " --set grain=0 --set halation=0 --set printStock=Reversal ";

  std::vector<Rgb> render(const std::vector<Rgb>& colours, const std::string& options) {
    RgbaImage image;
    image.bounds = {0, 0, int(colours.size()), 1};
    for (const Rgb& c : colours) image.pixels.insert(image.pixels.end(), {c[0], c[1], c[2], 1.0f});
    writeImage(path("colours.exr"), image);
    const CommandRun r = emulsa("render --quiet" + bundle + options + " " + path("colours.exr") + " " +
                                path("rendered.exr"));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const RgbaImage out = readImage(path("rendered.exr"));
    std::vector<Rgb> result;
    for (size_t i = 0; i + 3 < out.pixels.size(); i += 4)
      result.push_back({out.pixels[i], out.pixels[i + 1], out.pixels[i + 2]});
    return result;
  }
};

TEST_F(ExportLut, CubeMatchesRendersAtAndBetweenLatticePoints) {
  const CommandRun r = emulsa("export-lut" + bundle + look + path("reversal.cube"));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const Cube cube = readCube(path("reversal.cube"));
  ASSERT_EQ(cube.size, 33);
  ASSERT_EQ(cube.table.size(), size_t(33 * 33 * 33));

  // Lattice points themselves, and points between them (off-lattice in all
  // three channels), spread over the cube with a fixed sequence.
  std::vector<Rgb> onLattice, between;
  for (int k = 0; k < 300; ++k) {
    const int r = (k * 7) % 33, g = (k * 13 + 5) % 33, b = (k * 29 + 11) % 33;
    onLattice.push_back({float(r) / 32.0f, float(g) / 32.0f, float(b) / 32.0f});
    const float fr = 0.5f, fg = 0.25f + 0.5f * float(k % 2), fb = 0.1f + 0.8f * float(k % 3) / 2.0f;
    between.push_back({(float(std::min(r, 31)) + fr) / 32.0f, (float(std::min(g, 31)) + fg) / 32.0f,
                       (float(std::min(b, 31)) + fb) / 32.0f});
  }
  const std::vector<Rgb> renderedOn = render(onLattice, look);
  ASSERT_EQ(renderedOn.size(), onLattice.size());
  for (size_t k = 0; k < onLattice.size(); ++k)
    for (int c = 0; c < 3; ++c)
      ASSERT_NEAR(cube.apply(onLattice[k])[size_t(c)], renderedOn[k][size_t(c)], 1e-5f) << "lattice point " << k;

  // Between lattice points the cube interpolates; the plug-in's own print
  // look is a 33-point table read the same way, so the difference stays
  // within this bound (in Densa4 signal, about 1/4 of an 8-bit step).
  constexpr float kInterpolationError = 1e-3f;
  const std::vector<Rgb> renderedBetween = render(between, look);
  ASSERT_EQ(renderedBetween.size(), between.size());
  float worst = 0.0f;
  for (size_t k = 0; k < between.size(); ++k)
    for (int c = 0; c < 3; ++c)
      worst = std::max(worst, std::fabs(cube.apply(between[k])[size_t(c)] - renderedBetween[k][size_t(c)]));
  EXPECT_LT(worst, kInterpolationError);
}

TEST_F(ExportLut, InputAndOutputSpacesFrameTheTransform) {
  // Every effect off and the look's colour at 0: from sRGB back to sRGB the
  // cube is the identity, a lattice entry equals its own coordinates.
  const CommandRun r = emulsa("export-lut" + bundle +
                              " --set grain=0 --set halation=0 --set color=0 --size 65 --input-space sRGB "
                              "--output-space sRGB " +
                              path("identity.cube"));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const Cube cube = readCube(path("identity.cube"));
  ASSERT_EQ(cube.size, 65);
  for (int b = 0; b < 65; b += 4)
    for (int g = 0; g < 65; g += 4)
      for (int rr = 0; rr < 65; rr += 4) {
        const Rgb& v = cube.at(rr, g, b);
        ASSERT_NEAR(v[0], float(rr) / 64.0f, 2e-4f);
        ASSERT_NEAR(v[1], float(g) / 64.0f, 2e-4f);
        ASSERT_NEAR(v[2], float(b) / 64.0f, 2e-4f);
      }
}

TEST_F(ExportLut, SettingsNoLutCanHoldAreRefused) {
  const struct {
    std::string args;
    const char* says;
  } cases[] = {
      {" --set grain=0 ", "depends on neighbouring pixels or on the frame"},    // halation on
      {" --set halation=0 ", "changes from frame to frame"},                     // grain on
      {" --set grain=0 --set halation=0 --set weave=0.2 ", "changes from frame to frame"},
      {" --set grain=0 --set halation=0 --size 17 ", "bad LUT size '17' (expected 33 or 65)"},
  };
  for (const auto& c : cases) {
    const CommandRun r = emulsa("export-lut" + bundle + c.args + path("refused.cube"));
    EXPECT_EQ(r.exitCode, 2) << c.args;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << "\n" << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(fs::exists(path("refused.cube"))) << c.args;
  }
  const CommandRun txt = emulsa("export-lut" + bundle + look + path("look.txt"));
  EXPECT_EQ(txt.exitCode, 2);
  EXPECT_NE(txt.err.find("writes .cube files"), std::string::npos) << txt.err;
}

}  // namespace
