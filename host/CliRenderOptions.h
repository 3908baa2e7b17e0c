// The options of emulsa render: one table that parses them and prints their
// help.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Bundle.h"
#include "CliColour.h"
#include "FrameList.h"
#include "ImageFiles.h"

namespace emulsa::host {

struct RenderOptions {
  std::string bundle;
  std::string pluginId;
  std::optional<VersionWanted> pluginVersion;
  std::string context;  // an OpenFX context name; empty: chosen from the inputs
  std::vector<std::pair<std::string, std::string>> settings;
  std::vector<std::pair<std::string, std::string>> clips;  // --clip NAME=FILE, in order
  std::optional<std::vector<long>> frames;
  std::optional<Chunk> chunk;
  bool skipExisting = false;
  unsigned threads = 0;
  std::optional<double> time;
  std::optional<std::pair<int, int>> size;  // --size WxH
  std::string formatFrom;                   // --format-from FILE
  std::string input;   // the positional INPUT; empty when only OUTPUT is given
  std::string output;
  uint64_t memoryLimit = kDefaultMemoryBudget;
  bool openCL = false;  // --backend opencl
  unsigned openCLPlatform = 0;
  unsigned openCLDevice = 0;
  bool cuda = false;        // --backend cuda
  std::string compression;  // --compression
  std::optional<SampleDepth> depth;  // --depth; none: after the input (see outputDepth)
  bool checkOnly = false;            // --check-only
  ColourOptions colour;
  bool quiet = false;
};

// Parses the arguments after "render"; throws UsageError with one line.
RenderOptions parseRenderOptions(const std::vector<std::string>& args, const std::string& argv0);
// The options, one line each with their help, for emulsa --help.
std::string renderOptionHelp();

// "2" or "2.1"; throws UsageError.
VersionWanted parseVersionWanted(const std::string& text);
// "WxH" with sides from 1 to 2^24; throws UsageError.
std::pair<int, int> parseFrameSize(const std::string& text);

}  // namespace emulsa::host
