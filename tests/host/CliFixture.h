// The emulsa tool run as a subprocess, in a private temporary folder.
#pragma once

#include <unistd.h>

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ImageFiles.h"

namespace emulsa_test {

namespace fs = std::filesystem;
using namespace emulsa::host;

struct CommandRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

inline std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct CliTest : ::testing::Test {
  fs::path dir;
  std::string invert = std::string(HOST_TEST_BUNDLES) + "/host_invert.ofx.bundle";

  void SetUp() override {
    dir = fs::temp_directory_path() /
          (std::string("emulsa_cli_") + std::to_string(getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  // prefix: a command that runs emulsa (for example as another user).
  CommandRun emulsa(const std::string& args, const std::string& prefix = "") {
    const std::string cmd = "EMULSA_BUNDLE= " + prefix + " '" EMULSA_EXE "' " + args + " >'" + (dir / "stdout").string() + "' 2>'" +
                            (dir / "stderr").string() + "'";
    const int status = std::system(cmd.c_str());
    CommandRun r;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = slurp(dir / "stdout");
    r.err = slurp(dir / "stderr");
    return r;
  }

  std::string path(const std::string& name) { return (dir / name).string(); }

  // Names of partially written files left in the folder.
  std::vector<std::string> leftovers(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder))
      if (entry.path().filename().string().find(".emulsa-") != std::string::npos)
        found.push_back(entry.path().filename().string());
    return found;
  }

  // A 3x2 image with distinct values in every channel.
  RgbaImage sample() {
    RgbaImage image;
    image.bounds = {0, 0, 3, 2};
    for (int i = 0; i < 6; ++i) image.pixels.insert(image.pixels.end(), {0.1f * float(i), 0.2f, 0.6f, 1.0f});
    return image;
  }
};

}  // namespace emulsa_test
