// Installing the host: stores the host structure and fetches the suites the
// layer uses. Called by the entry point's setHost; tests call it directly
// with a fake host (or null to run without one).
#pragma once

#include "support/ofxsCore.h"

namespace OFX::Private {
void setHost(OfxHost* host);
}  // namespace OFX::Private
