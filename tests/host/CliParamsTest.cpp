// Parameters on the command line: declared ranges and secret parameters are
// respected, --frames is only for sequences, and the help lists what can be
// set.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "CliFixture.h"
#include "ImageFiles.h"

using namespace emulsa::host;
using namespace emulsa_test;

namespace {

TEST_F(CliTest, ParameterMisuseIsRefusedWithOneLineAndNothingWritten) {
  writeImage(path("in.exr"), sample());
  const std::string b = " --bundle '" + invert + "' ";
  std::string files = " ";  // (built in steps: GCC 12 misreads " " + string)
  files.append(path("in.exr")).append(" ").append(path("o.exr"));
  const struct {
    std::string args;
    const char* says;
  } cases[] = {
      {"render --set amount=1.5" + b + files, "value 1.5 for amount is outside its range 0 .. 1"},
      {"render --set amount=-0.01" + b + files, "value -0.01 for amount is outside its range 0 .. 1"},
      {"render --set leak=1" + b + files, "parameter leak is hidden by the plug-in and cannot be set"},
      {"render --frames 1-3" + b + files, "--frames needs a numbered sequence as INPUT"},
  };
  for (const auto& c : cases) {
    const CommandRun r = emulsa(c.args);
    EXPECT_EQ(r.exitCode, 2) << c.args;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << "\nstderr: " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(fs::exists(path("o.exr"))) << c.args;
  }
  // The ends of the range are inside it.
  for (const char* edge : {"0", "1"}) {
    const CommandRun r = emulsa("render --set amount=" + std::string(edge) + b + files);
    EXPECT_EQ(r.exitCode, 0) << r.err;
  }
}

TEST_F(CliTest, HelpAndParamsListEverySettableParameter) {
  const CommandRun params = emulsa("params '" + invert + "'");
  ASSERT_EQ(params.exitCode, 0) << params.err;
  for (const char* line : {"parameters of org.emulsa.test.invert (Test Invert):",
                           "  amount (double) \"Amount\": default 1; range 0 .. 1",
                           "  channels (choice) \"Channels\": default RGB; options 0 RGB, 1 Red",
                           "  note (string): default \"hello\" (read-only)", "  invertAlpha (boolean): default false"})
    EXPECT_NE(params.out.find(std::string(line) + "\n"), std::string::npos) << line << "\n" << params.out;
  EXPECT_EQ(params.out.find("leak"), std::string::npos);      // secret
  EXPECT_EQ(params.out.find("Controls"), std::string::npos);  // a page has no value

  // The help lists the default bundle's parameters after the usage.
  const CommandRun help = emulsa("--help", "EMULSA_BUNDLE='" + invert + "'");
  ASSERT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("emulsa params"), std::string::npos);
  EXPECT_NE(help.out.find(params.out), std::string::npos) << help.out;

  const CommandRun missing = emulsa("params /nonexistent/X.ofx.bundle");
  EXPECT_NE(missing.exitCode, 0);
  EXPECT_EQ(std::count(missing.err.begin(), missing.err.end(), '\n'), 1) << missing.err;
}

}  // namespace
