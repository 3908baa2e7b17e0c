// Element of the print-look colour tables (the device-neutral colour triple).
#pragma once

#include "kernel/ColourTriple.h"
