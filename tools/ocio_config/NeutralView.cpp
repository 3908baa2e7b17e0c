/*
 * Wraps kernel routines: intoGamut runs gamutTowardsLuma on a copy, and neutralView looks up the
 * display's I/O conversions and runs densa4ToDisplay in single precision.
 */
#include "NeutralView.h"

#include "kernel/DisplayConversion.h"
#include "model/ConversionTables.h"

namespace emulsa::ocio {

Rgb intoGamut(const Rgb& c) {
  Rgb mapped = c;
  gamutTowardsLuma(&mapped[0], &mapped[1], &mapped[2]);
  return mapped;
}

Rgb neutralView(const Rgb& densa4, Display display) {
  const IoConversions* io = ioConversionsFor(ioSpaceOfDisplay(display));
  float rgb[3] = {float(densa4[0]), float(densa4[1]), float(densa4[2])};
  densa4ToDisplay(*io->lookOutput, rgb);
  return {double(rgb[0]), double(rgb[1]), double(rgb[2])};
}

}  // namespace emulsa::ocio
