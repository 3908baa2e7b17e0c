// Tetrahedral interpolation for the CPU routine: the device-neutral helper.
#pragma once

#include "kernel/Tetrahedral.h"
