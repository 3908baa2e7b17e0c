// How the commands name plug-ins, contexts and clips, shared by describe,
// params and render.
#pragma once

#include <exception>
#include <string>

#include "Bundle.h"
#include "EffectObjects.h"
#include "Plugin.h"

namespace emulsa::host {

// "filter" for kOfxImageEffectContextFilter.
std::string shortContextName(const std::string& context);
// The context params lists: filter, else general, else generator, else the first.
std::string listedContext(Plugin& plugin);
// " (optional, mask)", " (optional)", " (mask)" or "" for a clip descriptor.
std::string clipFlags(const Clip& clip);
// One line for a plug-in that could not be loaded or described.
std::string pluginFailure(const PluginInfo& info, const std::exception& e);

}  // namespace emulsa::host
