/*
 * Small naming helpers that the commands share: the short lower-case name of a context, the one
 * context chosen for listing, the flag text for a clip, and a one-line failure message. Each
 * helper works only on its arguments and keeps no state.
 */
#include "CliPlugins.h"

#include <cctype>

#include "LibraryMessages.h"

namespace emulsa::host {

std::string shortContextName(const std::string& context) {
  const std::string prefix = "OfxImageEffectContext";
  // Only a leading prefix is stripped, and then the name is lower-cased, so
  // "OfxImageEffectContextFilter" gives "filter". A name without the prefix is only lower-cased.
  std::string name = context.compare(0, prefix.size(), prefix) == 0 ? context.substr(prefix.size()) : context;
  for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

std::string listedContext(Plugin& plugin) {
  for (const char* c : {kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral, kOfxImageEffectContextGenerator})
    if (plugin.supportsContext(c)) return c;
  const auto all = plugin.contexts();
  // The plug-in's own first context is used only when none of the three preferred contexts is
  // supported. Having no context at all is an error.
  if (all.empty()) throw HostError(kOfxStatErrUnsupported, "plug-in " + plugin.info().identifier + " has no context");
  return all.front();
}

std::string clipFlags(const Clip& clip) {
  const bool optional = clip.props.getInt(kOfxImageClipPropOptional) != 0;
  const bool mask = clip.props.getInt(kOfxImageClipPropIsMask) != 0;
  if (optional && mask) return " (optional, mask)";
  if (optional) return " (optional)";
  if (mask) return " (mask)";
  return "";
}

std::string pluginFailure(const PluginInfo& info, const std::exception& e) {
  return "plug-in " + info.identifier + " " + std::to_string(info.versionMajor) + "." +
         std::to_string(info.versionMinor) + " failed: " + oneLine(e.what());
}

}  // namespace emulsa::host
