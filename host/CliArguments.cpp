// Values on the emulsa command line, read the same way by every subcommand.
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "Cli.h"

namespace emulsa::host {

// errno is cleared because strtod sets it only on a range error; the end pointer must reach the
// terminator, so "1.5x" fails, and isfinite turns away "inf" and "nan".
bool parseDouble(const std::string& text, double& out) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  out = std::strtod(text.c_str(), &end);
  return errno == 0 && end && *end == '\0' && std::isfinite(out);
}

// Base 10 only, and the bounds are checked after parsing, so "2000" is read whole yet fails for
// 1..1024.
bool parseInt(const std::string& text, long lo, long hi, long& out) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  out = std::strtol(text.c_str(), &end, 10);
  return errno == 0 && end && *end == '\0' && out >= lo && out <= hi;
}

// Splits at the first '=', so "a=b=c" gives name "a" and value "b=c"; an empty value ("name=") is
// accepted.
std::pair<std::string, std::string> parseSetting(const std::string& text) {
  const size_t eq = text.find('=');
  if (eq == std::string::npos || eq == 0) throw UsageError("--set needs name=value, got '" + text + "'");
  return {text.substr(0, eq), text.substr(eq + 1)};
}

unsigned parseThreadCount(const std::string& text) {
  long n = 0;
  if (!parseInt(text, 1, 1024, n)) throw UsageError("bad thread count '" + text + "' (expected 1 to 1024)");
  return unsigned(n);
}

double parseTime(const std::string& text) {
  double t = 0;
  if (!parseDouble(text, t)) throw UsageError("bad time '" + text + "'");
  return t;
}

}  // namespace emulsa::host
