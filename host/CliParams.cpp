/*
 * Turns command-line text into parameter values on an effect instance, and lists the clips and
 * parameters of each plug-in in a bundle. applySetting looks a parameter up by name, refuses
 * hidden or read-only ones, then picks a parser by the parameter's type (choice, boolean, curve,
 * numbers or text), checks the declared ranges and finally calls paramChanged. parameterListing
 * opens a bundle and describes every plug-in in turn; a plug-in that fails to load is recorded and
 * skipped, not fatal. runParams is the command around it, and returns 3 when any plug-in failed.
 */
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
#include "CliPlugins.h"
#include "CliSuggest.h"
#include "OfxApiAdditions.h"
#include "Plugin.h"

namespace emulsa::host {
namespace {

// Bounded to the 32-bit range, so that setNumbers can later convert the value back to int without
// going out of range.
bool parseInt32(const std::string& text, long& out) { return parseInt(text, INT32_MIN, INT32_MAX, out); }

// Takes the text by value so it can lowercase a copy: "TRUE" and "Yes" are accepted. On any other
// word it returns false and leaves out unchanged.
bool parseBool(std::string text, int& out) {
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  for (const char* yes : {"true", "yes", "on", "1"})
    if (text == yes) return out = 1, true;
  for (const char* no : {"false", "no", "off", "0"})
    if (text == no) return out = 0, true;
  return false;
}

// Uses default stream formatting, which keeps six significant digits: 0.1234567 prints as
// "0.123457" and 1000000 as "1e+06".
std::string number(double v) {
  std::ostringstream s;
  s << v;
  return s.str();
}

// Keeps empty parts: "1,,2" gives three parts, "1,2," gives "1", "2" and "", and "" gives one
// empty part. The caller's count check therefore sees stray separators.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t at = text.find(separator); at != std::string::npos; at = text.find(separator, start)) {
    parts.push_back(text.substr(start, at - start));
    start = at + 1;
  }
  parts.push_back(text.substr(start));
  return parts;
}

// The declared range of one component; open ends are +-infinity.
struct Range {
  double low = -HUGE_VAL, high = HUGE_VAL;
  std::string text() const {
    return (std::isfinite(low) ? number(low) : "-inf") + " .. " + (std::isfinite(high) ? number(high) : "+inf");
  }
  bool operator==(const Range& o) const { return low == o.low && high == o.high; }
};

// A bound at or beyond ±DBL_MAX, or INT_MIN/INT_MAX for ints, is treated as open. So is a
// component missing from the Min or Max list. Choices and booleans have no range. A parametric
// parameter's range limits the curve's x positions, and it ignores component.
Range rangeOf(const Param& param, size_t component = 0) {
  Range r;
  const PropertySet& p = param.props;
  if (paramHoldsDoubles(param.type)) {
    const auto lo = p.getDoubles(kOfxParamPropMin), hi = p.getDoubles(kOfxParamPropMax);
    if (component < lo.size() && lo[component] > -DBL_MAX) r.low = lo[component];
    if (component < hi.size() && hi[component] < DBL_MAX) r.high = hi[component];
  } else if (paramHoldsInts(param.type) && param.type != kOfxParamTypeChoice && param.type != kOfxParamTypeBoolean) {
    const auto lo = p.getInts(kOfxParamPropMin), hi = p.getInts(kOfxParamPropMax);
    if (component < lo.size() && lo[component] > INT_MIN) r.low = lo[component];
    if (component < hi.size() && hi[component] < INT_MAX) r.high = hi[component];
  } else if (param.type == kOfxParamTypeParametric) {
    const auto range = p.getDoubles(kOfxParamPropParametricRange);
    if (range.size() == 2) r = {range[0], range[1]};
  }
  return r;
}

// "of translate" or "of component 2 of translate" for several components.
std::string whichValue(const Param& param, size_t component) {
  return paramValueCount(param.type) > 1 ? "component " + std::to_string(component + 1) + " of " + param.name
                                         : param.name;
}

// Both ends are inclusive; text is the value as the user typed it, so the message echoes their
// input.
void checkRange(const Param& param, size_t component, double value, const std::string& text) {
  const Range r = rangeOf(param, component);
  if (value < r.low || value > r.high)
    throw UsageError("value " + text + " for " + whichValue(param, component) + " is outside its range " + r.text());
}

std::string componentHint(int count) {
  if (count == 2) return "x,y";
  if (count == 3) return "x,y,z or r,g,b";
  return "r,g,b,a";
}

// Every component of a numeric parameter, comma-separated.
void setNumbers(Instance& instance, Param& param, const std::string& text) {
  // The number of comma-separated values must equal the component count exactly. Every component
  // is parsed and range-checked before any is set, so a bad third value leaves the first two
  // unchanged.
  const int count = paramValueCount(param.type);
  const std::vector<std::string> parts = split(text, ',');
  if (int(parts.size()) != count)
    throw UsageError("parameter " + param.name + " takes " + std::to_string(count) + " values separated by commas (" +
                     componentHint(count) + "), got '" + text + "'");
  const bool doubles = paramHoldsDoubles(param.type);
  std::vector<double> values;
  for (size_t i = 0; i < parts.size(); ++i) {
    double v = 0;
    long n = 0;
    const bool ok = doubles ? parseDouble(parts[i], v) : parseInt32(parts[i], n);
    if (!ok)
      throw UsageError("bad value '" + parts[i] + "' for " + whichValue(param, i) + " (expected " +
                       (doubles ? "a number" : "an integer") + ")");
    // Integers go through double only for the range check; their 32-bit range converts back
    // exactly.
    if (!doubles) v = double(n);
    checkRange(param, i, v, parts[i]);
    values.push_back(v);
  }
  for (size_t i = 0; i < values.size(); ++i) {
    if (doubles) instance.setDouble(param.name, values[i], int(i));
    else instance.setInt(param.name, int(values[i]), int(i));
  }
}

// A curve of a parametric parameter: INDEX:X,Y;X,Y;... (the index may be
// left out when there is one curve; no points: the identity).
void setCurve(Instance& instance, Param& param, const std::string& text) {
  // Curve count from the parametric dimension, taken as 1 when the property is absent.
  const int curves = param.props.getInt(kOfxParamPropParametricDimension, 0, 1);
  const std::string usage = " (expected INDEX:X,Y;X,Y;... like 0:0,0;1,1";
  const size_t colon = text.find(':');
  long index = 0;
  // Without a colon the text is accepted only for a single curve. With a colon the index must lie
  // in 0..curves-1: with 3 curves, "3:0,0" is rejected, and so is "0,0;1,1".
  if (colon == std::string::npos ? curves != 1 : !parseInt(text.substr(0, colon), 0, curves - 1, index))
    throw UsageError("bad curve '" + text + "' for " + param.name + usage + ", the index from 0 to " +
                     std::to_string(curves - 1) + ")");
  // "1:" gives an empty point list, which sets the identity curve.
  const std::string points = colon == std::string::npos ? text : text.substr(colon + 1);
  CurvePoints curve;
  if (!points.empty())
    for (const std::string& point : split(points, ';')) {
      const std::vector<std::string> xy = split(point, ',');
      double x = 0, y = 0;
      if (xy.size() != 2 || !parseDouble(xy[0], x) || !parseDouble(xy[1], y))
        throw UsageError("bad control point '" + point + "' for " + param.name + usage + ")");
      // Only x is checked against the parametric range; y is taken as given.
      const Range r = rangeOf(param);
      if (x < r.low || x > r.high)
        throw UsageError("position " + xy[0] + " of a control point of " + param.name + " is outside its range " +
                         r.text());
      curve.emplace_back(x, y);
    }
  instance.setCurve(param.name, int(index), curve);
}

bool listable(const Param& param) {
  return param.type != kOfxParamTypePage && param.type != kOfxParamTypeGroup &&
         param.type != kOfxParamTypePushButton && !param.props.getInt(kOfxParamPropSecret);
}

// Strips the OfxParamType prefix and lowercases the rest: "OfxParamTypeDouble2D" becomes
// "double2d".
std::string kindOf(const std::string& type) {
  const std::string prefix = "OfxParamType";
  std::string kind = type.compare(0, prefix.size(), prefix) == 0 ? type.substr(prefix.size()) : type;
  for (char& c : kind) c = char(std::tolower(static_cast<unsigned char>(c)));
  return kind;
}

std::string curveText(const CurvePoints& points) {
  if (points.empty()) return "identity";
  std::string s = "through";
  for (const auto& [x, y] : points) s += " (" + number(x) + "," + number(y) + ")";
  return s;
}

std::string describeParam(const Param& param) {
  const PropertySet& p = param.props;
  std::ostringstream s;
  s << "  " << param.name << " (" << kindOf(param.type) << ")";
  const std::string label = p.getString(kOfxPropLabel);
  if (!label.empty() && label != param.name) s << " \"" << label << "\"";
  if (param.type == kOfxParamTypeChoice) {
    const auto options = p.getStrings(kOfxParamPropChoiceOption);
    // The default shows as its option's text when the index is in range; otherwise it shows as the
    // bare number.
    const int d = p.getInt(kOfxParamPropDefault);
    s << ": default " << (d >= 0 && size_t(d) < options.size() ? options[size_t(d)] : std::to_string(d))
      << "; options";
    for (size_t i = 0; i < options.size(); ++i) s << (i ? ", " : " ") << i << " " << options[i];
  } else if (param.type == kOfxParamTypeBoolean) {
    s << ": default " << (p.getInt(kOfxParamPropDefault) ? "true" : "false");
  } else if (paramHoldsDoubles(param.type) || paramHoldsInts(param.type)) {
    const int count = paramValueCount(param.type);
    std::vector<std::string> defaults;
    // Gathers the defaults from whichever list, doubles or ints, the property holds.
    for (double d : p.getDoubles(kOfxParamPropDefault)) defaults.push_back(number(d));
    for (int d : p.getInts(kOfxParamPropDefault)) defaults.push_back(std::to_string(d));
    s << ": default ";
    for (size_t i = 0; i < defaults.size(); ++i) s << (i ? "," : "") << defaults[i];
    bool same = true;
    // Compares each component's range with the first. If all match, one range is printed;
    // otherwise the other components' ranges follow, comma-separated.
    for (int i = 1; i < count; ++i) same = same && rangeOf(param, size_t(i)) == rangeOf(param);
    s << "; range " << rangeOf(param).text();
    for (int i = 1; i < count && !same; ++i) s << ", " << rangeOf(param, size_t(i)).text();
    if (count > 1) s << "; set as " << componentHint(count);
  } else if (param.type == kOfxParamTypeParametric) {
    const int curves = p.getInt(kOfxParamPropParametricDimension, 0, 1);
    s << ": " << curves << (curves == 1 ? " curve" : " curves") << " over " << rangeOf(param).text();
    for (int i = 0; i < curves; ++i)
      s << "; " << i << " " << curveText(size_t(i) < param.curves.size() ? param.curves[size_t(i)] : CurvePoints{});
    s << "; set as INDEX:X,Y;X,Y;...";
  } else if (paramHoldsText(param.type)) {
    s << ": default \"" << p.getString(kOfxParamPropDefault) << "\"";
  }
  // Enabled counts as true when the property is absent.
  if (!p.getInt(kOfxParamPropEnabled, 0, 1)) s << " (read-only)";
  return s.str();
}

std::string clipListing(const Effect& described) {
  std::string s;
  for (const auto& clip : described.clips) s += (s.empty() ? "" : ", ") + clip->name + clipFlags(*clip);
  return s;
}

// Parameters that hold a value a user could give.
bool holdsValue(const Param& param) {
  // Pages, groups, buttons and other types with no values and no curve fail this test, so
  // applySetting reports them as unknown.
  return paramValueCount(param.type) > 0 || param.type == kOfxParamTypeParametric;
}

// Only these names are offered in the unknown-parameter message and as suggestions.
bool settable(const Param& param) {
  return holdsValue(param) && listable(param) && param.props.getInt(kOfxParamPropEnabled, 0, 1);
}

// A choice's option by its text (case ignored when no option matches
// exactly) or index.
int choiceIndex(Instance& instance, const std::string& name, const std::string& text) {
  // Tries, in order: an exact text match, a case-insensitive match that is unique, then a numeric
  // index. Because exact text wins, options {"1","0"} with text "0" give index 1, the option "0",
  // not index 0.
  const std::vector<std::string> options = instance.choiceOptions(name);
  for (size_t i = 0; i < options.size(); ++i)
    if (options[i] == text) return int(i);
  int index = -1;
  for (size_t i = 0; i < options.size(); ++i)
    if (sameIgnoringCase(options[i], text)) {
      // Once several matches have been seen, index stays -2, so ambiguity falls through to the
      // index parse. With options "Linear" and "linear", the text "LINEAR" ends in an error unless
      // a number was meant.
      if (index >= 0) index = -2;  // several options differ only in case: none is meant more than the other
      else if (index == -1) index = int(i);
    }
  if (index >= 0) return index;
  long n = 0;
  // With no options the bound is -1 and nothing parses, so the error below is thrown.
  if (parseInt(text, 0, long(options.size()) - 1, n)) return int(n);
  std::string list;
  for (size_t i = 0; i < options.size(); ++i) list += (i ? ", " : "") + std::to_string(i) + " " + options[i];
  const std::string hint = closestMatch(text, options);
  throw UsageError("choice " + name + " has no option '" + text + "'" +
                   (hint.empty() ? "" : ": did you mean " + hint + "?") + " (options: " + list + ")");
}

}  // namespace

std::vector<std::string> settableParameterNames(Instance& instance) {
  std::vector<std::string> names;
  for (const auto& param : instance.effect().params.params)
    if (settable(*param)) names.push_back(param->name);
  return names;
}

void applySetting(Instance& instance, const std::string& name, const std::string& text) {
  Param* found = instance.effect().params.find(name);
  // A name that is found but holds no value gets the same message as a missing one. The message
  // lists the settable names and the closest match.
  if (!found || !holdsValue(*found)) {
    const std::vector<std::string> names = settableParameterNames(instance);
    std::string known;
    for (const std::string& n : names) known += (known.empty() ? "" : ", ") + n;
    const std::string hint = closestMatch(name, names);
    throw UsageError("unknown parameter '" + name + "'" + (hint.empty() ? "" : ": did you mean " + hint + "?") +
                     " (parameters: " + known + ")");
  }
  Param& param = *found;
  // Hidden is checked before read-only, so a parameter that is both is reported as hidden.
  if (param.props.getInt(kOfxParamPropSecret))
    throw UsageError("parameter " + name + " is hidden by the plug-in and cannot be set");
  if (!param.props.getInt(kOfxParamPropEnabled, 0, 1))
    throw UsageError("parameter " + name + " is read-only and cannot be set");
  if (param.type == kOfxParamTypeChoice) {
    instance.setInt(name, choiceIndex(instance, name, text));
  } else if (param.type == kOfxParamTypeBoolean) {
    int v = 0;
    if (!parseBool(text, v))
      throw UsageError("bad value '" + text + "' for " + name + " (expected true/false, yes/no, on/off or 1/0)");
    instance.setInt(name, v);
  } else if (param.type == kOfxParamTypeParametric) {
    setCurve(instance, param, text);
  } else if (paramHoldsDoubles(param.type) || paramHoldsInts(param.type)) {
    setNumbers(instance, param, text);
  } else if (paramHoldsText(param.type)) {
    instance.setString(name, text);
  } else {
    throw UsageError("parameter " + name + " (" + param.type + ") has no value to set");
  }
  // Called only after the new value has been accepted and set; any earlier throw skips it.
  instance.paramChanged(name);
}

// Each plug-in is described in its listed context. A failure to load or describe one is written to
// failures when given; otherwise it appears in parentheses in the listing, and the rest continue.
std::string parameterListing(const std::string& bundlePath, std::vector<std::string>* failures) {
  auto bundle = Bundle::open(bundlePath);
  std::string out;
  for (size_t i = 0; i < bundle->plugins().size(); ++i) {
    const PluginInfo& info = bundle->plugins()[i];
    try {
      Plugin& plugin = bundle->pluginAt(i);
      const std::string context = listedContext(plugin);
      const Effect& described = plugin.contextDescriptor(context);
      std::string text = "clips of " + info.identifier + " (" + shortContextName(context) +
                         " context): " + clipListing(described) + "\n";
      text += "parameters of " + info.identifier + " (" + plugin.descriptor().props.getString(kOfxPropLabel) + "):\n";
      for (const auto& param : described.params.params)
        if (listable(*param)) text += describeParam(*param) + "\n";
      out += text;
    } catch (const std::exception& e) {
      const std::string why = pluginFailure(info, e);
      if (failures) failures->push_back(why);
      else out += "(" + why + ")\n";
    }
  }
  return out;
}

int runParams(const std::vector<std::string>& args, const std::string& argv0) {
  if (args.size() > 1) throw UsageError("params takes at most one argument, the bundle");
  // One argument starting with '-' is taken for an unknown option rather than a bundle path.
  if (!args.empty() && !args[0].empty() && args[0][0] == '-') throw UsageError("unknown option " + args[0]);
  std::vector<std::string> failures;
  // Without an argument the default bundle path derived from argv0 is used. The listing goes to
  // stdout and is flushed before the failure lines go to stderr.
  std::fputs(parameterListing(args.empty() ? defaultBundlePath(argv0) : args[0], &failures).c_str(), stdout);
  std::fflush(stdout);
  for (const std::string& why : failures) std::fprintf(stderr, "emulsa: %s\n", why.c_str());
  // Exit status 3 when any plug-in failed, even though the others were listed.
  return failures.empty() ? 0 : 3;
}

}  // namespace emulsa::host
