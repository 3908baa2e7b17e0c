/*
 * Checks that Bundle::open rejects each malformed plug-in bundle with its own BundleErrorKind and
 * a one-line message. It also checks that a failing load action surfaces only when the plug-in is
 * asked for, and that a good bundle lists its plug-in and refuses identifiers it lacks. The
 * fixture gives each test a scratch folder for layouts built at run time. Bundles prepared by the
 * build are found under HOST_TEST_BUNDLES through built(). Each broken case pairs a factory for
 * the path to open with the expected kind and a fragment of the message.
 */
#include <unistd.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Bundle.h"
#include "Plugin.h"

namespace fs = std::filesystem;
using emulsa::host::Bundle;
using emulsa::host::BundleError;
using emulsa::host::BundleErrorKind;

namespace {

// Each test gets a scratch folder for the broken layouts made on the fly.
struct BundleLoadingTest : ::testing::Test {
  // Named from the process id and the test name, so concurrent test processes and different tests
  // never share a folder.
  fs::path scratch;
  void SetUp() override {
    scratch = fs::temp_directory_path() /
              ("emulsa_host_bundles_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Cleared before creation so that leftovers from an earlier aborted run with the same process
    // id and test name cannot change the layout being tested.
    fs::remove_all(scratch);
    fs::create_directories(scratch);
  }
  void TearDown() override { fs::remove_all(scratch); }

  // Writes the bytes as NAME.ofx under Contents/Linux-x86-64 and returns the bundle root, not the
  // binary. For example, "garbage" gives
  // scratch/garbage.ofx.bundle/Contents/Linux-x86-64/garbage.ofx, and the bundle path is returned.
  fs::path bundleWithBinary(const std::string& name, const std::string& bytes) {
    const fs::path dir = scratch / (name + ".ofx.bundle") / "Contents" / "Linux-x86-64";
    fs::create_directories(dir);
    std::ofstream(dir / (name + ".ofx"), std::ios::binary) << bytes;
    return scratch / (name + ".ofx.bundle");
  }
};

// Path of a bundle produced by the build, e.g. built("host_invert") is
// HOST_TEST_BUNDLES/host_invert.ofx.bundle.
fs::path built(const std::string& name) { return fs::path(HOST_TEST_BUNDLES) / (name + ".ofx.bundle"); }

struct BrokenCase {
  const char* what;
  // Gets the fixture so it can use scratch and bundleWithBinary; it may create files as a side
  // effect before returning the path to open.
  std::function<fs::path(BundleLoadingTest&)> make;
  BundleErrorKind kind;
  const char* mentions;  // part of the message
};

TEST_F(BundleLoadingTest, EveryBrokenBundleGivesItsTypedError) {
  const BrokenCase cases[] = {
      {"nonexistent path", [](auto& t) { return t.scratch / "missing.ofx.bundle"; }, BundleErrorKind::NotFound,
       "not found"},
      {"plain file",
       [](auto& t) {
         std::ofstream(t.scratch / "file.ofx.bundle") << "x";
         return t.scratch / "file.ofx.bundle";
       },
       BundleErrorKind::NotADirectory, "not a directory"},
      {"directory not named as a bundle", [](auto& t) { return t.scratch; }, BundleErrorKind::NotABundle,
       ".ofx.bundle"},
      {"empty bundle directory",
       [](auto& t) {
         fs::create_directories(t.scratch / "empty.ofx.bundle");
         return t.scratch / "empty.ofx.bundle";
       },
       BundleErrorKind::MissingBinary, "no binary"},
      {"garbage binary", [](auto& t) { return t.bundleWithBinary("garbage", "this is not an ELF file"); },
       BundleErrorKind::LoadFailed, "cannot load"},
      {"no entry points", [](auto&) { return built("host_broken_no_entry_points"); },
       BundleErrorKind::MissingEntryPoints, "OfxGetPlugin"},
      {"zero plug-ins", [](auto&) { return built("host_broken_no_plugins"); }, BundleErrorKind::NoPlugins,
       "no plug-ins"},
      {"null plug-in", [](auto&) { return built("host_broken_null_plugin"); }, BundleErrorKind::NullPlugin, "null"},
      {"wrong API", [](auto&) { return built("host_broken_wrong_api"); }, BundleErrorKind::WrongApi,
       "OfxSomethingElseAPI"},
      {"wrong API version", [](auto&) { return built("host_broken_wrong_api_version"); },
       BundleErrorKind::WrongApiVersion, "version 2"},
  };
  // All cases run in order inside one test and one scratch folder, so the factories must not
  // depend on each other's files.
  for (const auto& c : cases) {
    const fs::path path = c.make(*this);
    try {
      Bundle::open(path);
      // Reaching here means open returned instead of throwing; the failure is recorded and the
      // loop goes on to the next case.
      ADD_FAILURE() << c.what << ": opened";
    } catch (const BundleError& e) {
      EXPECT_EQ(e.kind(), c.kind) << c.what << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos) << c.what << ": " << e.what();
      // Each message must fit on a single line.
      EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos) << c.what;
    }
  }
}

TEST_F(BundleLoadingTest, FailingLoadActionIsReportedWhenThePluginIsUsed) {
  // Opening succeeds even though the plug-in's load action fails: the failure is deferred to the
  // first plugin() call.
  auto bundle = Bundle::open(built("host_broken_load_fails"));
  ASSERT_EQ(bundle->plugins().size(), 1u);
  try {
    bundle->plugin();
    ADD_FAILURE() << "load action failure not reported";
  } catch (const BundleError& e) {
    EXPECT_EQ(e.kind(), BundleErrorKind::LoadActionFailed);
    EXPECT_NE(std::string(e.what()).find("kOfxStatErrFatal"), std::string::npos) << e.what();
  }
}

TEST_F(BundleLoadingTest, GoodBundleListsItsPluginAndRejectsUnknownIdentifiers) {
  // A trailing slash names the same bundle.
  auto bundle = Bundle::open(built("host_invert").string() + "/");
  ASSERT_EQ(bundle->plugins().size(), 1u);
  EXPECT_EQ(bundle->plugins()[0].identifier, "org.emulsa.test.invert");
  EXPECT_EQ(bundle->plugins()[0].versionMajor, 1u);
  EXPECT_EQ(bundle->plugins()[0].versionMinor, 2u);
  // Comparing addresses shows that plugin() without an identifier and plugin() with the only
  // identifier return the very same object.
  EXPECT_EQ(&bundle->plugin(), &bundle->plugin("org.emulsa.test.invert"));
  try {
    bundle->plugin("org.other");
    ADD_FAILURE() << "unknown identifier accepted";
  } catch (const BundleError& e) {
    EXPECT_EQ(e.kind(), BundleErrorKind::UnknownPlugin);
    // The refusal names the identifiers the bundle does have.
    EXPECT_NE(std::string(e.what()).find("org.emulsa.test.invert"), std::string::npos);
  }
}

}  // namespace
