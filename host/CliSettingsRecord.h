// The settings that made a frame, as its output's header records them:
// the effect and its version, its context, the value of every parameter
// that is not read-only (hidden ones included), the colour spaces and
// emulsa's version, as one line of JSON.
#pragma once

#include <string>

#include "CliRenderOptions.h"
#include "Instance.h"

namespace emulsa::host {

// After the settings are applied. effectSpace: the effect's I/O space.
std::string settingsRecord(Instance& instance, const RenderOptions& options, const std::string& effectSpace);

// Whether a recorded frame was made with the same settings as current: the
// record without emulsa's version is compared, so a frame is made again for
// a change of look, not for a new emulsa. A file whose record is not one
// of ours (empty, another program's) is the same: nothing says it differs.
bool recordedSettingsDiffer(const std::string& recorded, const std::string& current);

}  // namespace emulsa::host
