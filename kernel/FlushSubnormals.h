// Runs a scope of float arithmetic with subnormal numbers flushed to zero,
// both as results and as operands, on the calling thread; the thread's
// previous mode comes back at the end of the scope.
//
// Some CPUs take a microcode assist of a hundred cycles or more for every
// vector operation that meets a subnormal. The Gaussian filters' outer taps
// are subnormal (or make subnormal products) at small widths, so without
// this a filter pass runs several times slower on such machines. Only values
// below 2^-126 in magnitude are affected: they become zero, which changes a
// sum only when the sum itself is that small.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>

class FlushSubnormals {
 public:
  FlushSubnormals() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | kFlushToZero | kOperandsAreZero); }
  // The exception flags raised meanwhile are kept, as without the scope.
  ~FlushSubnormals() { _mm_setcsr(saved_ | (_mm_getcsr() & kExceptionFlags)); }
  FlushSubnormals(const FlushSubnormals&) = delete;
  FlushSubnormals& operator=(const FlushSubnormals&) = delete;

 private:
  static constexpr unsigned kFlushToZero = 0x8000u;     // MXCSR.FTZ
  static constexpr unsigned kOperandsAreZero = 0x0040u;  // MXCSR.DAZ
  static constexpr unsigned kExceptionFlags = 0x003Fu;
  unsigned saved_;
};
#else
class FlushSubnormals {
 public:
  FlushSubnormals() = default;
  FlushSubnormals(const FlushSubnormals&) = delete;
  FlushSubnormals& operator=(const FlushSubnormals&) = delete;
};
#endif
