// The x86 vector intrinsics, for translation units built for x86-64.
// GCC 12's AVX-512 intrinsics fill their unused pass-through operand from a
// self-initialised variable, which its flow analysis reports as (maybe)
// uninitialised at every inlined use; the warnings must be off before the
// header is first read.
#pragma once

#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>
