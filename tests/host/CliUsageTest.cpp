// Usage of the emulsa command: one exit status per kind of mistake, near
// misses answered with what was meant, help for every command, and hints
// where a name finds nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>

#include "CliFixture.h"
#include "ImageFiles.h"

using namespace emulsa::host;
using namespace emulsa_test;

namespace {

// Holds ready-made --bundle arguments, each padded with a space on both sides so it can be spliced
// between other arguments.
struct CliUsageTest : CliTest {
  std::string b = " --bundle '" + invert + "' ";
  // Adjacent string literals are joined at compile time, so EMULSA_FILM_BUNDLE must expand to a
  // string literal.
  std::string film = " --bundle '" EMULSA_FILM_BUNDLE "' ";
};

// Counts newline characters, so a message ending in one newline counts as one line and empty
// output as zero.
int lines(const std::string& text) { return int(std::count(text.begin(), text.end(), '\n')); }

// Each case must exit with status 2 and print a single stderr line containing says, and not
// containing notSaid when that is set. It must also leave no output file.
TEST_F(CliUsageTest, EveryUsageErrorIsOneLineWithExitStatusTwoAndNothingWritten) {
  writeImage(path("in.exr"), sample());
  std::string files = " ";
  // The input really exists, so only the mistake in each case can stop the render.
  files.append(path("in.exr")).append(" ").append(path("o.exr"));
  const struct {
    std::string args;
    const char* says;
    const char* notSaid;
  } cases[] = {
      // Parameters: unknown (with the one meant), hidden, read-only, out of range.
      {"render --set amout=1" + b + files, "unknown parameter 'amout': did you mean amount? (parameters: amount, channels, invertAlpha)", nullptr},
      {"render --set zzz=1" + b + files, "unknown parameter 'zzz' (parameters: amount, channels, invertAlpha)", "did you mean"},
      {"render --set leak=1" + b + files, "parameter leak is hidden by the plug-in and cannot be set", nullptr},
      {"render --set note=x" + b + files, "parameter note is read-only and cannot be set", nullptr},
      {"render --set amount=2" + b + files, "value 2 for amount is outside its range 0 .. 1", nullptr},
      // Choices: a near miss gets the option meant.
      {"render --set channels=Rde" + b + files, "choice channels has no option 'Rde': did you mean Red? (options: 0 RGB, 1 Red)", nullptr},
      {"render --set channels=blue" + b + files, "choice channels has no option 'blue' (options: 0 RGB, 1 Red)", "did you mean"},
      {"render --set channels=2" + b + files, "choice channels has no option '2'", nullptr},
      // Options and commands.
      {"render --dept 16" + b + files, "unknown option --dept (did you mean --depth?)", nullptr},
      {"rendr" + b + files, "unknown command 'rendr' (did you mean render?)", nullptr},
      {"render --threads 0" + b + files, "bad thread count '0'", nullptr},
  };
  for (const auto& c : cases) {
    const CommandRun r = emulsa(c.args);
    EXPECT_EQ(r.exitCode, 2) << c.args << "\n" << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << "\nstderr: " << r.err;
    // Only the names too far from any valid one, zzz and blue, set notSaid, to check that no
    // suggestion is offered for them.
    if (c.notSaid) {
      EXPECT_EQ(r.err.find(c.notSaid), std::string::npos) << r.err;
    }
    EXPECT_EQ(lines(r.err), 1) << r.err;
    // Checked after every case, so an output written by one case fails that case and each one
    // after it.
    EXPECT_FALSE(fs::exists(path("o.exr"))) << c.args;
  }
}

// Red, red, RED and the index 1 must all select the second option of channels and give the same
// file.
TEST_F(CliUsageTest, ChoicesAreTakenWhateverTheirCase) {
  writeImage(path("in.exr"), sample());
  std::string reference;
  for (const char* option : {"Red", "red", "RED", "1"}) {
    const CommandRun r = emulsa("render --set channels=" + std::string(option) + b + path("in.exr") + " " + path("o.exr"));
    ASSERT_EQ(r.exitCode, 0) << option << "\n" << r.err;
    // Red only: red inverted, green and blue as they were.
    const RgbaImage out = readImage(path("o.exr")), in = sample();
    // Steps over RGBA pixels four floats at a time; index i is red and i + 1 green, while blue and
    // alpha go unchecked.
    for (size_t i = 0; i < in.pixels.size(); i += 4) {
      EXPECT_NEAR(out.pixels[i], 1.0f - in.pixels[i], 1e-6) << option;
      EXPECT_NEAR(out.pixels[i + 1], in.pixels[i + 1], 1e-6) << option;
    }
    const std::string bytes = slurp(path("o.exr"));
    // The first run's bytes become the reference for the later runs, each of which overwrites
    // o.exr.
    if (reference.empty()) reference = bytes;
    EXPECT_EQ(bytes, reference) << option;  // the same settings, recorded alike
  }
}

// With the film bundle and --check-only, a valid setting gives status 0 and each refusal 2, with a
// one-line message either way.
TEST_F(CliUsageTest, TheFilmLookRefusesWhatCannotBeSetAndTakesChoicesInAnyCase) {
  const struct {
    std::string set;
    int status;
    const char* says;
  } cases[] = {
      {"version=2", 2, "parameter version is read-only and cannot be set"},
      {"detail=0.5", 2, "parameter detail is hidden by the plug-in and cannot be set"},
      {"printStok=Classic", 2, "unknown parameter 'printStok': did you mean printStock?"},
      {"printStock=Clasic", 2, "choice printStock has no option 'Clasic': did you mean Classic?"},
      {"printStock=classic", 0, "the render's options and settings are valid for "},
      {"printstock=Classic", 2, "did you mean printStock?"},  // names are exact: only options ignore case
  };
  for (const auto& c : cases) {
    const CommandRun r = emulsa("render --check-only --set " + c.set + film + path("in.exr") + " " + path("o.exr"));
    EXPECT_EQ(r.exitCode, c.status) << c.set << "\n" << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.set << "\n" << r.err;
    EXPECT_EQ(lines(r.err), 1) << r.err;
    // When an unknown parameter is reported, the names offered must include printStock and leave
    // out the read-only version and the hidden detail.
    if (r.err.find("unknown parameter") != std::string::npos) {
      const std::string list = r.err.substr(r.err.find("(parameters: "));
      EXPECT_NE(list.find("printStock"), std::string::npos) << list;
      // The word boundaries make the search find detail only as a whole name, not inside a longer
      // one such as detailLevel.
      for (const char* unsettable : {"detail", "version"})
        EXPECT_FALSE(std::regex_search(list, std::regex(std::string("\\b") + unsettable + "\\b"))) << list;
    }
  }
  EXPECT_FALSE(fs::exists(path("o.exr")));  // --check-only renders nothing (and needs no input)
}

// a.exr need not exist here: status 3 comes from a bundle path or plug-in identifier that leads
// nowhere, and 2 from the other refusals.
TEST_F(CliUsageTest, CheckOnlyRefusesWhatARenderWouldAndReadsNoFile) {
  const struct {
    std::string args;
    int status;
    const char* says;
  } cases[] = {
      {"--depth 16 a.exr o.exr", 2, "--depth 16 cannot be written to o.exr"},
      {"--compression zap a.exr o.exr", 2, "unknown EXR compression 'zap'"},
      {"--bundle /nonexistent/X.ofx.bundle a.exr o.exr", 3, ""},
      {"--plugin org.nowhere a.exr o.exr", 3, ""},
      {"--clip Nope=a.exr o.exr", 2, "has no input clip Nope"},
      {"missing.####.exr out.####.exr", 0, "valid for org.emulsa.test.invert"},
  };
  for (const auto& c : cases) {
    const CommandRun r = emulsa("render --check-only" + b + c.args);
    EXPECT_EQ(r.exitCode, c.status) << c.args << "\n" << r.err;
    // For cases whose says is empty, find returns 0, so only the status and the line count are
    // really checked.
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << "\n" << r.err;
    EXPECT_EQ(lines(r.err), 1) << r.err;
  }
}

TEST_F(CliUsageTest, VersionAndHelpForEveryCommand) {
  const CommandRun version = emulsa("--version");
  EXPECT_EQ(version.exitCode, 0);
  // regex_match needs all of stdout to match, so the output is three dot-separated numbers
  // followed by exactly one newline.
  EXPECT_TRUE(std::regex_match(version.out, std::regex("emulsa [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << version.out;

  // With EMULSA_BUNDLE naming the invert bundle, -h must give the general help on stdout, pointing
  // to per-command help and listing the depth choices.
  const CommandRun h = emulsa("-h", "EMULSA_BUNDLE='" + invert + "'");
  EXPECT_EQ(h.exitCode, 0);
  EXPECT_NE(h.out.find("emulsa COMMAND --help"), std::string::npos) << h.out;
  EXPECT_NE(h.out.find("--depth 8|10|12|16|half|float"), std::string::npos) << h.out;

  const struct {
    std::string args;
    const char* says;
  } cases[] = {
      {"render --help", "--check-only"},
      {"render -h --set printStok=x in.exr o.exr", "emulsa render [OPTION]... INPUT OUTPUT"},
      {"describe --help", "emulsa describe [BUNDLE]"},
      {"params -h", "emulsa params [BUNDLE]"},
      {"export-lut --help", "OUTPUT.cube"},
  };
  // Each help request must exit 0 with the usage on stdout and nothing on stderr, even when, as
  // with render -h, it comes with a misspelt parameter and file names.
  for (const auto& c : cases) {
    const CommandRun r = emulsa(c.args);
    EXPECT_EQ(r.exitCode, 0) << c.args << "\n" << r.err;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << c.args << "\n" << r.out;
    EXPECT_EQ(r.err, "") << c.args;
  }
  // The help run that named o.exr must not have written it in the working directory.
  EXPECT_FALSE(fs::exists("o.exr"));
}

// Four patterns that find nothing each get a hint of the padding the files there use, written in
// the pattern's own style.
TEST_F(CliUsageTest, APatternThatFindsNothingSuggestsThePaddingOfTheFilesThere) {
  // Writes shot.0001.exr to shot.0003.exr with four-digit numbers, and a take file numbered with
  // one digit.
  for (int f = 1; f <= 3; ++f) writeImage(path("shot.000" + std::to_string(f) + ".exr"), sample());
  writeImage(path("take.7.exr"), sample());
  const struct {
    std::string input;
    const char* says;
  } cases[] = {
      {"shot.#.exr", "(files there are numbered with 4 digits, like " },
      {"shot.%d.exr", "(files there are numbered with 4 digits, like " },
      {"shot.##.exr", "(files there are numbered with 4 digits, like " },
      {"take.####.exr", "(files there are numbered with 1 digit, like " },
  };
  // Parallel to cases: a % pattern is answered with %0Nd, a # pattern with as many # as there are
  // digits.
  const std::string expected[] = {path("shot.####.exr"), path("shot.%04d.exr"), path("shot.####.exr"),
                                  path("take.#.exr")};
  for (size_t i = 0; i < std::size(cases); ++i) {
    const CommandRun r = emulsa("render" + b + path(cases[i].input) + " " + path("out.####.exr"));
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_NE(r.err.find("no input frames found for " + path(cases[i].input) + " " + cases[i].says), std::string::npos)
        << r.err;
    // The suggestion closes the parenthesis the hint opened.
    EXPECT_NE(r.err.find("try " + expected[i] + ")"), std::string::npos) << r.err;
    EXPECT_EQ(lines(r.err), 1) << r.err;
  }
  // The hint names a file that is there.
  const CommandRun r = emulsa("render" + b + path("shot.#.exr") + " " + path("out.####.exr"));
  // For shot.#.exr the example given is shot.0001.exr, followed by a colon.
  EXPECT_NE(r.err.find("like " + path("shot.0001.exr") + ":"), std::string::npos) << r.err;
  // Nothing like it at all: no hint.
  const CommandRun none = emulsa("render" + b + path("none.#.exr") + " " + path("out.####.exr"));
  EXPECT_EQ(none.exitCode, 2);
  // No file starts like none, so the status is still 2 but the message offers nothing to try.
  EXPECT_EQ(none.err.find("try"), std::string::npos) << none.err;
}

}  // namespace
