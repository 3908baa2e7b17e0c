// General-purpose effects through the emulsa executable, as any third-party
// bundle is driven: optional and named input clips, generators, regions of
// definition and interest, temporal access, every kind of parameter,
// versions and contexts, describe past a failing plug-in, lazy binding.
// Each case checks the pixels and sizes written, not only the exit status.
#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>

#include "CliFixture.h"

using namespace emulsa_test;

namespace {

struct CliEffectsTest : CliTest {
  std::string bundles = HOST_TEST_BUNDLES;
  std::string effects = bundles + "/host_effects.ofx.bundle";

  CommandRun render(const std::string& plugin, const std::string& args) {
    return emulsa("render --quiet --bundle '" + effects + "' --plugin " + plugin + " " + args);
  }
  ImageFile read(const std::string& name) {
    return readImageFile(path(name), kDefaultMemoryBudget, AlphaForm::Straight);
  }
  void expectOneLine(const CommandRun& r, int status, const std::string& mentions, const std::string& what) {
    EXPECT_EQ(r.exitCode, status) << what << "\nstderr: " << r.err;
    EXPECT_NE(r.err.find(mentions), std::string::npos) << what << "\nstderr: " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << what << "\nstderr: " << r.err;
  }
};

// Every pixel set by f(x, y) -> {r, g, b, a}.
RgbaImage image(OfxRectI bounds, const std::function<std::array<float, 4>(int, int)>& f) {
  RgbaImage im;
  im.bounds = bounds;
  for (int y = bounds.y1; y < bounds.y2; ++y)
    for (int x = bounds.x1; x < bounds.x2; ++x) {
      const auto p = f(x, y);
      im.pixels.insert(im.pixels.end(), p.begin(), p.end());
    }
  return im;
}

RgbaImage flat(int w, int h, std::array<float, 4> p) {
  return image({0, 0, w, h}, [p](int, int) { return p; });
}

const float* at(const RgbaImage& im, int x, int y) {
  return im.pixels.data() + (size_t(y - im.bounds.y1) * size_t(im.width()) + size_t(x - im.bounds.x1)) * 4;
}

bool same(const OfxRectI& a, const OfxRectI& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

std::string text(const OfxRectI& r) {
  return std::to_string(r.x1) + "," + std::to_string(r.y1) + "," + std::to_string(r.x2) + "," + std::to_string(r.y2);
}

// A one-channel (grey) 8-bit file: files with one channel are what masks
// usually are.
void writeGrey(const std::string& path, int w, int h, const std::function<unsigned char(int, int)>& value) {
  namespace OIIO = OpenImageIO_v2_4;
  auto out = OIIO::ImageOutput::create(path);
  ASSERT_TRUE(out);
  std::vector<unsigned char> pixels;
  for (int row = 0; row < h; ++row)
    for (int x = 0; x < w; ++x) pixels.push_back(value(x, h - 1 - row));  // files go top down
  ASSERT_TRUE(out->open(path, OIIO::ImageSpec(w, h, 1, OIIO::TypeDesc::UINT8)));
  ASSERT_TRUE(out->write_image(OIIO::TypeDesc::UINT8, pixels.data()));
  out->close();
}

// Masked invert: an unfed optional mask is unconnected (everything
// inverted); a fed one masks; a connected mask without a frame masks all.
TEST_F(CliEffectsTest, InputClipsAreFedByNameAndUnfedOptionalOnesAreUnconnected) {
  const auto source = [](int x, int) { return std::array<float, 4>{float(x) / 4.f, 0.5f, 0.25f, 1.f}; };
  writeImage(path("src.exr"), image({0, 0, 4, 2}, source));
  writeGrey(path("grey.png"), 4, 2, [](int x, int) { return x >= 2 ? 255 : 0; });
  writeImage(path("alpha.exr"), image({0, 0, 4, 2}, [](int x, int) {
               return std::array<float, 4>{0.f, 0.f, 0.f, x >= 2 ? 1.f : 0.f};
             }));
  writeImage(path("m.0005.exr"), flat(4, 2, {1, 1, 1, 1}));
  const auto everywhere = [](int) { return 1.f; };
  const auto right = [](int x) { return x >= 2 ? 1.f : 0.f; };
  const auto nowhere = [](int) { return 0.f; };
  const struct {
    const char* what;
    std::string args;
    std::function<float(int)> mask;
  } cases[] = {
      {"no mask given", path("src.exr") + " " + path("out.exr"), everywhere},
      {"a grey file", "--clip Mask=" + path("grey.png") + " " + path("src.exr") + " " + path("out.exr"), right},
      {"a file's alpha", "--clip Mask=" + path("alpha.exr") + " " + path("src.exr") + " " + path("out.exr"), right},
      {"every input by name, general context",
       "--context general --clip Source=" + path("src.exr") + " --clip Mask=" + path("grey.png") + " " + path("out.exr"),
       right},
      {"a mask sequence without this frame",
       "--clip Mask=" + path("m.####.exr") + " " + path("src.exr") + " " + path("out.exr"), nowhere},
  };
  for (const auto& c : cases) {
    fs::remove(path("out.exr"));
    const CommandRun r = render("org.emulsa.test.masked", c.args);
    ASSERT_EQ(r.exitCode, 0) << c.what << ": " << r.err;
    const ImageFile out = read("out.exr");
    ASSERT_TRUE(same(out.image.bounds, {0, 0, 4, 2})) << c.what << ": " << text(out.image.bounds);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 4; ++x)
        for (int ch = 0; ch < 4; ++ch) {
          const float v = source(x, y)[size_t(ch)];
          const float want = ch == 3 ? v : v + c.mask(x) * (1.f - 2.f * v);
          EXPECT_NEAR(at(out.image, x, y)[ch], want, 1e-6f) << c.what << " at " << x << "," << y << " channel " << ch;
        }
  }
}

// Two inputs of different extents: the output covers their union (A's
// format is the display window), and a mix of 1 or 0 passes A or B through.
TEST_F(CliEffectsTest, MergeRendersTwoInputsOverTheUnionOfTheirFrames) {
  writeImage(path("a.exr"), flat(4, 2, {1, 0, 0, 1}));
  writeImage(path("b.exr"), flat(2, 4, {0, 0, 1, 1}));
  const std::string clips = "--clip A=" + path("a.exr") + " --clip B=" + path("b.exr") + " " + path("out.exr");
  const struct {
    const char* mix;
    std::array<float, 4> both, onlyA, onlyB;
  } cases[] = {
      {"0.25", {0.25f, 0, 0.75f, 1}, {0.25f, 0, 0, 0.25f}, {0, 0, 0.75f, 0.75f}},
      {"1", {1, 0, 0, 1}, {1, 0, 0, 1}, {0, 0, 0, 0}},
      {"0", {0, 0, 1, 1}, {0, 0, 0, 0}, {0, 0, 1, 1}},
  };
  for (const auto& c : cases) {
    const CommandRun r = render("org.emulsa.test.merge", std::string("--set mix=") + c.mix + " " + clips);
    ASSERT_EQ(r.exitCode, 0) << c.mix << ": " << r.err;
    const ImageFile out = read("out.exr");
    ASSERT_TRUE(out.windows) << c.mix;
    EXPECT_TRUE(same(out.windows->display, {0, 0, 4, 2})) << text(out.windows->display);
    ASSERT_TRUE(same(out.image.bounds, {0, 0, 4, 4})) << c.mix << ": " << text(out.image.bounds);
    const struct {
      int x, y;
      std::array<float, 4> want;
    } points[] = {{1, 1, c.both}, {3, 0, c.onlyA}, {0, 3, c.onlyB}, {3, 3, {0, 0, 0, 0}}};
    for (const auto& p : points)
      for (int ch = 0; ch < 4; ++ch)
        EXPECT_NEAR(at(out.image, p.x, p.y)[ch], p.want[size_t(ch)], 1e-6f)
            << "mix " << c.mix << " at " << p.x << "," << p.y << " channel " << ch;
  }
  expectOneLine(render("org.emulsa.test.merge", "--clip A=" + path("a.exr") + " " + path("x.exr")), 2,
                "needs its input clip B: give --clip B=FILE", "merge without B");
  EXPECT_FALSE(fs::exists(path("x.exr")));
}

// A generator renders the project's frame (--size, --format-from, or
// 1920 x 1080) or its own extent; its premultiplied output is written as the
// colour it is, and versions of the plug-in are chosen.
TEST_F(CliEffectsTest, GeneratorsRenderWithoutInputsInTheirOwnExtent) {
  writeImage(path("format.exr"), flat(5, 3, {0, 0, 0, 1}));
  const std::string colour = " --set color=0.8,0.4,0.2,0.5 ";
  const std::array<float, 4> straight{0.8f, 0.4f, 0.2f, 0.5f};
  const struct {
    const char* what;
    std::string args;
    const char* output;
    OfxRectI bounds;
    std::optional<OfxRectI> display;
    std::array<float, 4> pixel;
    float tolerance;
  } cases[] = {
      {"project size", "--size 8x6" + colour, "out.png", {0, 0, 8, 6}, {}, straight, 1.f / 255.f},
      {"own extent", "--size 8x6 --set origin=2,1 --set size=4,2" + colour, "out.exr", {2, 1, 6, 3},
       OfxRectI{0, 0, 8, 6}, straight, 1e-6f},
      {"format of a file", "--format-from " + path("format.exr") + colour, "out.exr", {0, 0, 5, 3}, {}, straight, 1e-6f},
      {"default size", colour, "out.png", {0, 0, 1920, 1080}, {}, straight, 1.f / 255.f},
      {"version 2.1 by number", "--plugin-version 2.1 --size 2x2" + colour, "out.exr", {0, 0, 2, 2}, {}, straight, 1e-6f},
      {"version 1 (opaque)", "--plugin-version 1 --size 2x2" + colour, "out.exr", {0, 0, 2, 2}, {},
       {0.8f, 0.4f, 0.2f, 1.f}, 1e-6f},
  };
  for (const auto& c : cases) {
    fs::remove(path(c.output));
    const CommandRun r = render("org.emulsa.test.generator", c.args + " " + path(c.output));
    ASSERT_EQ(r.exitCode, 0) << c.what << ": " << r.err;
    const ImageFile out = read(c.output);
    EXPECT_TRUE(same(out.image.bounds, c.bounds)) << c.what << ": " << text(out.image.bounds);
    EXPECT_EQ(bool(out.windows), bool(c.display)) << c.what;
    if (out.windows && c.display) {
      EXPECT_TRUE(same(out.windows->display, *c.display)) << c.what;
    }
    for (int ch = 0; ch < 4; ++ch)
      EXPECT_NEAR(at(out.image, c.bounds.x1, c.bounds.y1)[ch], c.pixel[size_t(ch)], c.tolerance) << c.what << " " << ch;
  }
  // An EXR holds the colour premultiplied, as the format defines.
  ASSERT_EQ(render("org.emulsa.test.generator", "--size 2x2" + colour + path("assoc.exr")).exitCode, 0);
  EXPECT_NEAR(readImage(path("assoc.exr")).pixels[0], 0.4f, 1e-6f);
  // Frames of a generated sequence are those asked for.
  const CommandRun frames = render("org.emulsa.test.generator", "--size 2x2 --frames 3-5 " + path("gen.####.exr"));
  ASSERT_EQ(frames.exitCode, 0) << frames.err;
  for (const char* name : {"gen.0003.exr", "gen.0004.exr", "gen.0005.exr"}) EXPECT_TRUE(fs::exists(path(name))) << name;
  EXPECT_FALSE(fs::exists(path("gen.0002.exr")));
}

// A crop's region of definition sizes the output (its data window, inside
// the source's display window); the source is handed over what the effect
// asks (window grown by pad), clamped to the source's frame.
TEST_F(CliEffectsTest, RegionOfDefinitionSizesTheOutputAndInterestClampsTheInput) {
  const auto source = [](int x, int y) { return std::array<float, 4>{float(x) / 8.f, float(y) / 4.f, 0.5f, 1.f}; };
  writeImage(path("src.exr"), image({0, 0, 8, 4}, source));
  const struct {
    const char* what;
    const char* set;
    const char* output;
    OfxRectI bounds;
    bool windows;
    const char* handed;  // the source bounds the effect logs
  } cases[] = {
      {"crop", "--set bottomLeft=2,1 --set topRight=6,3 --set pad=1", "out.exr", {2, 1, 6, 3}, true, "1,0,7,4"},
      {"pad beyond the source", "--set bottomLeft=-2,-1 --set topRight=10,5 --set pad=3", "out.exr", {-2, -1, 10, 5},
       true, "0,0,8,4"},
      {"crop into a file without windows", "--set bottomLeft=2,1 --set topRight=6,3", "out.png", {0, 0, 4, 2}, false,
       "2,1,6,3"},
  };
  for (const auto& c : cases) {
    fs::remove(path(c.output));
    const CommandRun r = render("org.emulsa.test.crop", std::string("--verbose ") + c.set + " " + path("src.exr") +
                                                            " " + path(c.output));
    ASSERT_EQ(r.exitCode, 0) << c.what << ": " << r.err;
    EXPECT_NE(r.err.find(std::string("source bounds ") + c.handed), std::string::npos) << c.what << ": " << r.err;
    const ImageFile out = read(c.output);
    ASSERT_TRUE(same(out.image.bounds, c.bounds)) << c.what << ": " << text(out.image.bounds);
    ASSERT_EQ(bool(out.windows), c.windows) << c.what;
    if (c.windows) {
      EXPECT_TRUE(same(out.windows->display, {0, 0, 8, 4})) << c.what;
    }
    // The file's pixel at (x, y) is the source's at the same place (PNG:
    // offset by the crop's corner), transparent black outside the source.
    const int dx = c.windows ? 0 : 2, dy = c.windows ? 0 : 1;
    const float tolerance = c.windows ? 1e-6f : 1.f / 255.f;
    for (int y = out.image.bounds.y1; y < out.image.bounds.y2; ++y)
      for (int x = out.image.bounds.x1; x < out.image.bounds.x2; ++x) {
        const int sx = x + dx, sy = y + dy;
        const bool inside = sx >= 0 && sx < 8 && sy >= 0 && sy < 4;
        for (int ch = 0; ch < 4; ++ch)
          ASSERT_NEAR(at(out.image, x, y)[ch], inside ? source(sx, sy)[size_t(ch)] : 0.f, tolerance)
              << c.what << " at " << x << "," << y << " channel " << ch;
      }
  }
}

// Frame offsets and blends read the frames they ask for: an offset is an
// identity at another time (no render), a blend fetches the frames before
// and after; frames outside the sequence are missing (transparent black).
TEST_F(CliEffectsTest, TemporalEffectsReadTheFramesTheyAskFor) {
  for (int f = 1; f <= 5; ++f) writeImage(path("seq.000" + std::to_string(f) + ".exr"), flat(2, 2, {0.1f * float(f), 0.f, 0.f, 1.f}));
  const struct {
    const char* set;
    std::array<float, 6> red;  // of frames 1 to 5 (index 0 unused)
    float alphaOfFirst;
  } cases[] = {
      {"--set offset=-1", {0, 0.0f, 0.1f, 0.2f, 0.3f, 0.4f}, 0.f},
      {"--set offset=2", {0, 0.3f, 0.4f, 0.5f, 0.0f, 0.0f}, 1.f},
      {"--set blend=true", {0, 0.15f, 0.2f, 0.3f, 0.4f, 0.45f}, 1.f},
  };
  for (const auto& c : cases) {
    const CommandRun r = render("org.emulsa.test.offset", std::string(c.set) + " " + path("seq.####.exr") + " " + path("out.####.exr"));
    ASSERT_EQ(r.exitCode, 0) << c.set << ": " << r.err;
    for (int f = 1; f <= 5; ++f) {
      const ImageFile out = read("out.000" + std::to_string(f) + ".exr");
      EXPECT_NEAR(out.image.pixels[0], c.red[size_t(f)], 1e-6f) << c.set << " frame " << f;
      if (f == 1) {
        EXPECT_EQ(out.image.pixels[3], c.alphaOfFirst) << c.set;
      }
    }
  }
  // A frame that cannot be read stops the render at the first frame that
  // asks for it, with its own error; the frames before it are written.
  std::ofstream(path("seq.0003.exr"), std::ios::trunc) << "not an image";
  fs::remove_all(dir / "blend");
  fs::create_directories(dir / "blend");
  const CommandRun broken = render("org.emulsa.test.offset", "--set blend=true " + path("seq.####.exr") + " " +
                                                                  path("blend/out.####.exr"));
  expectOneLine(broken, 4, "seq.0003.exr", "damaged frame read by a blend");
  EXPECT_TRUE(fs::exists(path("blend/out.0001.exr")));
  EXPECT_FALSE(fs::exists(path("blend/out.0002.exr")));
}

// Curves through the parametric suite (defaults from the descriptor, control
// points from the command line) and a custom parameter's text.
TEST_F(CliEffectsTest, CurveAndCustomParametersAreSetFromTheCommandLine) {
  writeImage(path("src.exr"), flat(2, 2, {0.2f, 0.4f, 0.6f, 1.f}));
  const struct {
    std::string set;
    std::array<float, 3> want;
  } cases[] = {
      {"", {0.2f, 0.4f, 0.3f}},  // blue's default curve halves it
      {"--set 'curve=0:0,1;1,0' --set lift=0.25", {1.05f, 0.65f, 0.55f}},
      {"--set curve=2:", {0.2f, 0.4f, 0.6f}},                     // no points: the identity
      {"--set 'curve=1:0,0.1;0.5,0.6;1,1.1'", {0.2f, 0.5f, 0.3f}},  // points on a line give the line
  };
  for (const auto& c : cases) {
    const CommandRun r = render("org.emulsa.test.curve", c.set + " " + path("src.exr") + " " + path("out.exr"));
    ASSERT_EQ(r.exitCode, 0) << c.set << ": " << r.err;
    const ImageFile out = read("out.exr");
    for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(out.image.pixels[size_t(ch)], c.want[size_t(ch)], 1e-6f) << c.set << " " << ch;
  }
}

TEST_F(CliEffectsTest, MisusedClipsParametersVersionsAndContextsAreRefusedWithOneLine) {
  writeImage(path("src.exr"), flat(2, 2, {0.2f, 0.4f, 0.6f, 1.f}));
  const std::string src = path("src.exr"), out = " " + path("out.exr");
  const struct {
    const char* plugin;
    std::string args;
    const char* says;
  } cases[] = {
      {"org.emulsa.test.generator", "--set color=0.5,0.2" + out, "takes 4 values separated by commas (r,g,b,a)"},
      {"org.emulsa.test.crop", "--set bottomLeft=1 " + src + out, "takes 2 values"},
      {"org.emulsa.test.crop", "--set bottomLeft=1,y " + src + out, "bad value 'y' for component 2 of bottomLeft"},
      {"org.emulsa.test.generator", "--set size=4,-1" + out, "value -1 for component 2 of size is outside its range 0"},
      {"org.emulsa.test.curve", "--set curve=3:0,0 " + src + out, "bad curve '3:0,0' for curve"},
      {"org.emulsa.test.curve", "--set 'curve=0:0,0;x' " + src + out, "bad control point 'x'"},
      {"org.emulsa.test.curve", "--set curve=0:2,0 " + src + out, "outside its range 0 .. 1"},
      {"org.emulsa.test.masked", "--clip Matte=" + src + " " + src + out, "has no input clip Matte"},
      {"org.emulsa.test.masked", "--clip Mask=" + src + " --clip Mask=" + src + " " + src + out, "clip Mask is given twice"},
      {"org.emulsa.test.merge", "--context filter --clip A=" + src + " --clip B=" + src + out, "has no filter context (it has general)"},
      {"org.emulsa.test.generator", "--plugin-version 3" + out, "no version 3 of plug-in org.emulsa.test.generator"},
      {"org.emulsa.test.generator", "--plugin-version 2.x" + out, "bad plug-in version '2.x'"},
      {"org.emulsa.test.generator", "--size 8by6" + out, "bad frame size '8by6'"},
      {"org.emulsa.test.generator", "--size 8x6 --format-from " + src + out, "give --size or --format-from, not both"},
      {"org.emulsa.test.generator", "--clip Source=" + src + out, "has no input clip Source"},
  };
  for (const auto& c : cases) {
    const CommandRun r = render(c.plugin, c.args);
    EXPECT_NE(r.exitCode, 0) << c.args;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << "\nstderr: " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.args << "\nstderr: " << r.err;
    EXPECT_FALSE(fs::exists(path("out.exr"))) << c.args;
  }
}

// describe and params show every clip with its flags; a plug-in that fails
// is one line and the others are still described (exit status 3).
TEST_F(CliEffectsTest, DescribeAndParamsShowClipsAndGoOnPastAFailingPlugin) {
  const CommandRun d = emulsa("describe '" + effects + "'");
  ASSERT_EQ(d.exitCode, 0) << d.err;
  for (const char* expected :
       {"plug-in org.emulsa.test.generator 1.0", "plug-in org.emulsa.test.generator 2.1",
        "clip Mask: OfxImageComponentAlpha (optional, mask)", "clip Source: OfxImageComponentRGBA (temporal access)",
        "context OfxImageEffectContextGenerator", "curves: 3 over 0 1", "curve 2: (0,0) (1,0.5)"})
    EXPECT_NE(d.out.find(expected), std::string::npos) << expected << "\n" << d.out;

  const CommandRun p = emulsa("params '" + effects + "'");
  ASSERT_EQ(p.exitCode, 0) << p.err;
  for (const char* expected :
       {"clips of org.emulsa.test.masked (filter context): Source, Mask (optional, mask), Output\n",
        "clips of org.emulsa.test.generator (generator context): Output\n",
        "  color (rgba): default 1,1,1,1; range 0 .. 1; set as r,g,b,a\n",
        "  curve (parametric): 3 curves over 0 .. 1; 0 identity; 1 identity; 2 through (0,0) (1,0.5); set as "
        "INDEX:X,Y;X,Y;...\n",
        "  lift (custom): default \"0\"\n"})
    EXPECT_NE(p.out.find(expected), std::string::npos) << expected << "\n" << p.out;

  const std::string broken = "'" + bundles + "/host_broken_describe_fails.ofx.bundle'";
  for (const char* command : {"describe ", "params "}) {
    const CommandRun r = emulsa(command + broken);
    expectOneLine(r, 3, "plug-in org.emulsa.test.broken 1.0 failed", command);
    EXPECT_NE(r.out.find("org.emulsa.test.fine"), std::string::npos) << command << r.out;
  }
}

// An effect whose overlay calls a function nothing defines (as OpenGL
// drawing code does) loads, describes and renders: symbols bind lazily.
TEST_F(CliEffectsTest, LazyBindingLoadsAnEffectWithUnresolvedDrawingCode) {
  const std::string lazy = " '" + bundles + "/host_lazy.ofx.bundle' ";
  const CommandRun d = emulsa("describe" + lazy);
  ASSERT_EQ(d.exitCode, 0) << d.err;
  EXPECT_NE(d.out.find("plug-in org.emulsa.test.lazy 1.0"), std::string::npos);
  const RgbaImage in = image({0, 0, 3, 2}, [](int x, int y) { return std::array<float, 4>{0.1f * x, 0.2f * y, 0.3f, 1.f}; });
  writeImage(path("in.exr"), in);
  const CommandRun r = emulsa("render --quiet --bundle" + lazy + path("in.exr") + " " + path("out.exr"));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(read("out.exr").image.pixels, in.pixels);
}

// A suite the host lacks is named once with --verbose, and not without.
TEST_F(CliEffectsTest, MissingSuitesAreNamedOnceWhenVerbose) {
  writeImage(path("src.exr"), flat(2, 2, {0.2f, 0.4f, 0.6f, 1.f}));
  const std::string files = path("src.exr") + " " + path("out.exr");
  const std::string line = "does not provide the suite OfxInteractSuite version 1";
  const CommandRun verbose = render("org.emulsa.test.masked", "--verbose " + files);
  ASSERT_EQ(verbose.exitCode, 0) << verbose.err;
  const size_t first = verbose.err.find(line);
  EXPECT_NE(first, std::string::npos) << verbose.err;
  EXPECT_EQ(verbose.err.find(line, first + 1), std::string::npos) << verbose.err;
  const CommandRun quiet = render("org.emulsa.test.masked", files);
  ASSERT_EQ(quiet.exitCode, 0) << quiet.err;
  EXPECT_EQ(quiet.err.find(line), std::string::npos) << quiet.err;
}

}  // namespace
