// The x86-64 context switch under the block executor's fibres. A suspended
// context is its stack pointer: its callee-saved registers, MXCSR and x87
// control word lie on its own stack.
#pragma once

#include <cstdint>

#pragma GCC visibility push(default)
namespace emulsa_standin {

// MXCSR in the low 32 bits, the x87 control word in bits 32 to 47.
using FpControl = uint64_t;
// Round to nearest, all exceptions masked, no flush to zero (MXCSR 0x1F80;
// x87 0x037F): what every CUDA thread starts with, like a kernel built
// without --ftz.
inline constexpr FpControl kDefaultFpControl = 0x1F80u | (uint64_t{0x037Fu} << 32);

FpControl currentFpControl();
void setFpControl(FpControl control);

// Builds the first frame of a fibre on the stack whose (16-byte aligned) top
// is `stackTop`: switching to the returned stack pointer calls entry(arg)
// with `control` in force. entry must never return; it switches away for
// the last time instead.
void* newFibreFrame(char* stackTop, void (*entry)(void*), void* arg, FpControl control);

}  // namespace emulsa_standin
#pragma GCC visibility pop

// Saves the running context and stores its stack pointer in *save, then
// continues the context whose stack pointer is `next`. No system call.
extern "C" void emulsa_standin_switch(void** save, void* next);
