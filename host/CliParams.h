// Parameters on the command line as a host's user interface treats them:
// values within the declared range, secret parameters out of reach, and a
// listing of what can be set.
#pragma once

#include <string>
#include <vector>

#include "Instance.h"

namespace emulsa::host {

// Sets a parameter from its text (--set name=value) and sends the change.
// Throws UsageError with one line for an unknown or secret parameter, a value
// that does not parse or one outside the parameter's minimum and maximum.
void applySetting(Instance& instance, const std::string& name, const std::string& text);
// The parameters --set can set: those holding a value, neither secret nor
// read-only.
std::vector<std::string> settableParameterNames(Instance& instance);

// The clips and settable parameters of each plug-in in a bundle: kind,
// range, default and options, one line each. A plug-in that fails to load
// or describe itself is left out: one line each in failures, or in the
// listing when failures is null.
std::string parameterListing(const std::string& bundlePath, std::vector<std::string>* failures = nullptr);

// emulsa params [BUNDLE]
int runParams(const std::vector<std::string>& args, const std::string& argv0);
// emulsa export-lut [options] OUTPUT.cube (CliExportLut.cpp)
int runExportLut(const std::vector<std::string>& args, const std::string& argv0);

}  // namespace emulsa::host
