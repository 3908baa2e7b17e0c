// The emulsa command: describe and render subcommands.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace emulsa::host {

// A bad command line or input (an unknown option, parameter or choice, a
// value out of range, a missing input): printed as one line, exit status 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The bundle used when none is given: $EMULSA_BUNDLE, else the one built
// next to this program, else the installed one.
std::string defaultBundlePath(const std::string& argv0);

// Command-line values: false (or UsageError) for text that is not wholly
// the expected number; parseDouble accepts only finite numbers.
bool parseDouble(const std::string& text, double& out);
bool parseInt(const std::string& text, long lo, long hi, long& out);
// --set name=value; --threads 1..1024; --time.
std::pair<std::string, std::string> parseSetting(const std::string& text);
unsigned parseThreadCount(const std::string& text);
double parseTime(const std::string& text);

int runDescribe(const std::vector<std::string>& args, const std::string& argv0);
int runRender(const std::vector<std::string>& args, const std::string& argv0);
const char* usageText();
// The help of one command (render, describe, params, export-lut); "" for
// another name.
std::string commandHelp(const std::string& command);

#ifdef EMULSA_VERSION
inline constexpr const char* kEmulsaVersion = EMULSA_VERSION;
#else
inline constexpr const char* kEmulsaVersion = "unknown";
#endif

}  // namespace emulsa::host
