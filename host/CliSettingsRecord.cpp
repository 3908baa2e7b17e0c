/*
 * Builds the one-line JSON record of the settings behind a frame, and compares two such records.
 * settingsRecord walks the instance's parameters in their declared order and writes each through
 * valueOf, which picks a JSON shape from the parameter's type. The record always ends with the
 * emulsa version key, and recordedSettingsDiffer cuts it off before comparing. Records are
 * compared as text, so equal settings must give the same field order and the same number
 * formatting.
 */
#include "CliSettingsRecord.h"

#include <cstdio>
#include <cstdlib>

#include "Cli.h"
#include "CliPlugins.h"
#include "OfxApiAdditions.h"

namespace emulsa::host {
namespace {

// A stored text that does not begin with these bytes is not taken for a record by
// recordedSettingsDiffer.
constexpr const char* kRecordStart = "{\"effect\":";
// Must stay the last key written: recordedSettingsDiffer cuts at its last occurrence, so the same
// text inside an earlier parameter value does not move the cut.
constexpr const char* kVersionKey = ",\"emulsa\":";

std::string jsonString(const std::string& text) {
  std::string s = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      s.push_back('\\');
      s.push_back(c);
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
      s.append(escaped);
    } else {
      s.push_back(c);
    }
  }
  s.push_back('"');
  return s;
}

// Numbers that read back as the same double, in the fewest digits that do.
std::string number(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.15g", v);
  // Example: 0.1 prints as "0.1" at 15 digits and reads back equal. 1.0/3 prints as
  // 0.333333333333333, which reads back different, so it is written with 17 digits, enough to
  // reproduce any double.
  if (std::strtod(text, nullptr) != v) std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

// A choice is written as its option label, or as its index in quotes when the index is outside the
// options. A boolean is bare true/false. A parametric value is an array per curve of [x,y] points,
// taken from param.curves rather than read from the instance. Text is quoted. Any other type is
// its value count of numbers, bracketed only when there is more than one.
std::string valueOf(Instance& instance, const Param& param) {
  const std::string& type = param.type;
  if (type == kOfxParamTypeChoice) {
    const auto options = instance.choiceOptions(param.name);
    const int index = instance.getInt(param.name);
    return jsonString(index >= 0 && size_t(index) < options.size() ? options[size_t(index)] : std::to_string(index));
  }
  if (type == kOfxParamTypeBoolean) return instance.getInt(param.name) ? "true" : "false";
  std::string s;
  if (type == kOfxParamTypeParametric) {
    s.append("[");
    for (size_t c = 0; c < param.curves.size(); ++c) {
      s.append(c ? ",[" : "[");
      for (size_t i = 0; i < param.curves[c].size(); ++i)
        s.append(i ? ",[" : "[").append(number(param.curves[c][i].first)).append(",").append(number(param.curves[c][i].second)).append("]");
      s.append("]");
    }
    return s.append("]");
  }
  if (paramHoldsText(type)) return jsonString(instance.getString(param.name));
  const int count = paramValueCount(type);
  const bool doubles = paramHoldsDoubles(type);
  if (count > 1) s.append("[");
  for (int i = 0; i < count; ++i) {
    if (i) s.append(",");
    s.append(doubles ? number(instance.getDouble(param.name, i)) : std::to_string(instance.getInt(param.name, i)));
  }
  if (count > 1) s.append("]");
  return s;
}

}  // namespace

std::string settingsRecord(Instance& instance, const RenderOptions& options, const std::string& effectSpace) {
  const PluginInfo& info = instance.plugin().info();
  std::string s = kRecordStart;
  s.append(jsonString(info.identifier));
  s.append(",\"version\":").append(jsonString(std::to_string(info.versionMajor) + "." + std::to_string(info.versionMinor)));
  s.append(",\"context\":").append(jsonString(shortContextName(instance.context())));
  s.append(",\"parameters\":{");
  bool first = true;
  for (const auto& param : instance.effect().params.params) {
    // Parameters with no value count are skipped, except parametric ones, whose curves valueOf
    // writes.
    if (paramValueCount(param->type) == 0 && param->type != kOfxParamTypeParametric) continue;
    // Read-only parameters are the effect's to write (a version label, a
    // status line), not settings.
    if (!param->props.getInt(kOfxParamPropEnabled, 0, 1)) continue;
    if (!first) s.append(",");
    s.append(jsonString(param->name)).append(":").append(valueOf(instance, *param));
    first = false;
  }
  s.append("}");
  s.append(",\"ioSpace\":").append(jsonString(effectSpace));
  s.append(",\"inputSpace\":").append(jsonString(options.colour.inputSpace));
  s.append(",\"outputSpace\":").append(jsonString(options.colour.outputSpace));
  s.append(kVersionKey).append(jsonString(kEmulsaVersion)).append("}");
  return s;
}

bool recordedSettingsDiffer(const std::string& recorded, const std::string& current) {
  // An empty or foreign text reads as "not different", so a file without our record is never
  // rendered again because of it.
  if (recorded.rfind(kRecordStart, 0) != 0) return false;
  // When the key is absent, rfind gives npos and substr keeps the whole text.
  const auto withoutVersion = [](const std::string& record) { return record.substr(0, record.rfind(kVersionKey)); };
  return withoutVersion(recorded) != withoutVersion(current);
}

}  // namespace emulsa::host
