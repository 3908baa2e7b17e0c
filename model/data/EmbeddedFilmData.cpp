// Pulls the generated binary tables into read-only data at assembly time;
// no initializer lists, nothing to construct at load.
#include "model/data/EmbeddedFilmData.h"

#include <cstdint>

// Emits assembly that puts the file's bytes in a read-only allocatable section named after the
// symbol and brackets them with hidden global begin and end labels; 16-byte alignment keeps the
// start aligned for float reads, and .previous returns to the section that was active before.
#define EMULSA_EMBED(symbol, file)                                       \
  ".section .rodata." #symbol ",\"a\",@progbits\n"                       \
  ".balign 16\n"                                                         \
  ".globl " #symbol "_begin\n.hidden " #symbol "_begin\n" #symbol "_begin:\n" \
  ".incbin \"" EMULSA_FILMDATA_DIR "/" file "\"\n"                       \
  ".globl " #symbol "_end\n.hidden " #symbol "_end\n" #symbol "_end:\n"   \
  ".previous\n"

// Both blobs go in one top-level asm statement, so they exist without any code running at load.
__asm__(EMULSA_EMBED(emulsa_grain_curves, "grain_curves.bin") EMULSA_EMBED(emulsa_print_looks, "print_looks.bin"));

extern "C" {
extern const unsigned char emulsa_grain_curves_begin[];
extern const unsigned char emulsa_grain_curves_end[];
extern const unsigned char emulsa_print_looks_begin[];
extern const unsigned char emulsa_print_looks_end[];
}

namespace {
EmbeddedFloats floatsBetween(const unsigned char* begin, const unsigned char* end) {
  // The size is the distance between the two labels; integer division by sizeof(float) drops any
  // trailing bytes short of a whole float.
  size_t bytes = size_t(reinterpret_cast<uintptr_t>(end) - reinterpret_cast<uintptr_t>(begin));
  return {reinterpret_cast<const float*>(begin), bytes / sizeof(float)};
}
}  // namespace

EmbeddedFloats embeddedGrainCurves() { return floatsBetween(emulsa_grain_curves_begin, emulsa_grain_curves_end); }
EmbeddedFloats embeddedPrintLooks() { return floatsBetween(emulsa_print_looks_begin, emulsa_print_looks_end); }
