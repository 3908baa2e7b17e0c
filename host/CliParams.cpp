#include "CliParams.h"

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "Bundle.h"
#include "Cli.h"
#include "Plugin.h"

namespace emulsa::host {
namespace {

bool parseInt32(const std::string& text, long& out) { return parseInt(text, INT32_MIN, INT32_MAX, out); }

bool parseBool(std::string text, int& out) {
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  for (const char* yes : {"true", "yes", "on", "1"})
    if (text == yes) return out = 1, true;
  for (const char* no : {"false", "no", "off", "0"})
    if (text == no) return out = 0, true;
  return false;
}

std::string number(double v) {
  std::ostringstream s;
  s << v;
  return s.str();
}

// The declared range of the first component; open ends are +-infinity.
struct Range {
  double low = -HUGE_VAL, high = HUGE_VAL;
  bool bounded() const { return std::isfinite(low) || std::isfinite(high); }
  std::string text() const {
    return (std::isfinite(low) ? number(low) : "-inf") + " .. " + (std::isfinite(high) ? number(high) : "+inf");
  }
};

Range rangeOf(const Param& param) {
  Range r;
  const PropertySet& p = param.props;
  if (paramHoldsDoubles(param.type)) {
    const auto lo = p.getDoubles(kOfxParamPropMin), hi = p.getDoubles(kOfxParamPropMax);
    if (!lo.empty() && lo[0] > -DBL_MAX) r.low = lo[0];
    if (!hi.empty() && hi[0] < DBL_MAX) r.high = hi[0];
  } else if (paramHoldsInts(param.type) && param.type != kOfxParamTypeChoice && param.type != kOfxParamTypeBoolean) {
    const auto lo = p.getInts(kOfxParamPropMin), hi = p.getInts(kOfxParamPropMax);
    if (!lo.empty() && lo[0] > INT_MIN) r.low = lo[0];
    if (!hi.empty() && hi[0] < INT_MAX) r.high = hi[0];
  }
  return r;
}

void checkRange(const Param& param, double value, const std::string& text) {
  const Range r = rangeOf(param);
  if (value < r.low || value > r.high)
    throw UsageError("value " + text + " for " + param.name + " is outside its range " + r.text());
}

bool listable(const Param& param) {
  return param.type != kOfxParamTypePage && param.type != kOfxParamTypeGroup &&
         param.type != kOfxParamTypePushButton && !param.props.getInt(kOfxParamPropSecret);
}

std::string kindOf(const std::string& type) {
  const std::string prefix = "OfxParamType";
  std::string kind = type.compare(0, prefix.size(), prefix) == 0 ? type.substr(prefix.size()) : type;
  for (char& c : kind) c = char(std::tolower(static_cast<unsigned char>(c)));
  return kind;
}

std::string describeParam(const Param& param) {
  const PropertySet& p = param.props;
  std::ostringstream s;
  s << "  " << param.name << " (" << kindOf(param.type) << ")";
  const std::string label = p.getString(kOfxPropLabel);
  if (!label.empty() && label != param.name) s << " \"" << label << "\"";
  if (param.type == kOfxParamTypeChoice) {
    const auto options = p.getStrings(kOfxParamPropChoiceOption);
    const int d = p.getInt(kOfxParamPropDefault);
    s << ": default " << (d >= 0 && size_t(d) < options.size() ? options[size_t(d)] : std::to_string(d))
      << "; options";
    for (size_t i = 0; i < options.size(); ++i) s << (i ? ", " : " ") << i << " " << options[i];
  } else if (param.type == kOfxParamTypeBoolean) {
    s << ": default " << (p.getInt(kOfxParamPropDefault) ? "true" : "false");
  } else if (paramHoldsDoubles(param.type) || paramHoldsInts(param.type)) {
    const auto d = paramHoldsDoubles(param.type) ? p.getDoubles(kOfxParamPropDefault) : std::vector<double>{};
    const auto di = paramHoldsInts(param.type) ? p.getInts(kOfxParamPropDefault) : std::vector<int>{};
    s << ": default ";
    if (!d.empty()) s << number(d[0]);
    else if (!di.empty()) s << di[0];
    s << "; range " << rangeOf(param).text();
  } else if (paramHoldsText(param.type)) {
    s << ": default \"" << p.getString(kOfxParamPropDefault) << "\"";
  }
  if (!p.getInt(kOfxParamPropEnabled, 0, 1)) s << " (read-only)";
  return s.str();
}

}  // namespace

void applySetting(Instance& instance, const std::string& name, const std::string& text) {
  Param& param = instance.param(name);  // throws, listing the parameters
  if (param.props.getInt(kOfxParamPropSecret))
    throw UsageError("parameter " + name + " is hidden by the plug-in and cannot be set");
  if (param.type == kOfxParamTypeChoice) {
    instance.setChoice(name, text);
  } else if (param.type == kOfxParamTypeBoolean) {
    int v = 0;
    if (!parseBool(text, v))
      throw UsageError("bad value '" + text + "' for " + name + " (expected true/false, yes/no, on/off or 1/0)");
    instance.setInt(name, v);
  } else if (paramHoldsDoubles(param.type)) {
    double v = 0;
    if (!parseDouble(text, v)) throw UsageError("bad value '" + text + "' for " + name + " (expected a number)");
    checkRange(param, v, text);
    instance.setDouble(name, v);
  } else if (paramHoldsInts(param.type)) {
    long v = 0;
    if (!parseInt32(text, v)) throw UsageError("bad value '" + text + "' for " + name + " (expected an integer)");
    checkRange(param, double(v), text);
    instance.setInt(name, int(v));
  } else if (paramHoldsText(param.type)) {
    instance.setString(name, text);
  } else {
    throw UsageError("parameter " + name + " (" + param.type + ") has no value to set");
  }
  instance.paramChanged(name);
}

std::string parameterListing(const std::string& bundlePath) {
  auto bundle = Bundle::open(bundlePath);
  std::string out;
  for (const PluginInfo& info : bundle->plugins()) {
    Plugin& plugin = bundle->plugin(info.identifier);
    const std::string context = plugin.supportsContext(kOfxImageEffectContextFilter) ? kOfxImageEffectContextFilter
                                                                                      : kOfxImageEffectContextGeneral;
    const Effect& described = plugin.contextDescriptor(context);
    out += "parameters of " + info.identifier + " (" + plugin.descriptor().props.getString(kOfxPropLabel) + "):\n";
    for (const auto& param : described.params.params)
      if (listable(*param)) out += describeParam(*param) + "\n";
  }
  return out;
}

int runParams(const std::vector<std::string>& args, const std::string& argv0) {
  if (args.size() > 1) throw UsageError("params takes at most one argument, the bundle");
  if (!args.empty() && !args[0].empty() && args[0][0] == '-') throw UsageError("unknown option " + args[0]);
  std::fputs(parameterListing(args.empty() ? defaultBundlePath(argv0) : args[0]).c_str(), stdout);
  return 0;
}

}  // namespace emulsa::host
