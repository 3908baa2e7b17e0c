// The emulsa command: describe and render subcommands.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace emulsa::host {

// A bad command line or input: printed as one line, exit status 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The bundle used when none is given: $EMULSA_BUNDLE, else the one built
// next to this program, else the installed one.
std::string defaultBundlePath(const std::string& argv0);

int runDescribe(const std::vector<std::string>& args, const std::string& argv0);
int runRender(const std::vector<std::string>& args, const std::string& argv0);
const char* usageText();

}  // namespace emulsa::host
