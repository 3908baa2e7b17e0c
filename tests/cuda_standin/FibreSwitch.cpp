#include "FibreSwitch.h"

#include <xmmintrin.h>

// System V x86-64: rbx, rbp and r12 to r15 are callee-saved, and so are the
// control bits of MXCSR and the x87 control word. A switch pushes them,
// swaps stack pointers and pops the other context's.
asm(R"(
  .text
  .globl emulsa_standin_switch
  .hidden emulsa_standin_switch
  .type emulsa_standin_switch, @function
  .p2align 4
emulsa_standin_switch:
  pushq %rbp
  pushq %rbx
  pushq %r12
  pushq %r13
  pushq %r14
  pushq %r15
  subq $8, %rsp
  stmxcsr (%rsp)
  fnstcw 4(%rsp)
  movq %rsp, (%rdi)
  movq %rsi, %rsp
  ldmxcsr (%rsp)
  fldcw 4(%rsp)
  addq $8, %rsp
  popq %r15
  popq %r14
  popq %r13
  popq %r12
  popq %rbx
  popq %rbp
  ret
  .size emulsa_standin_switch, .-emulsa_standin_switch

  .globl emulsa_standin_fibre_start
  .hidden emulsa_standin_fibre_start
  .type emulsa_standin_fibre_start, @function
  .p2align 4
emulsa_standin_fibre_start:
  .cfi_startproc
  .cfi_undefined rip
  movq %r12, %rdi
  callq *%r13
  ud2
  .cfi_endproc
  .size emulsa_standin_fibre_start, .-emulsa_standin_fibre_start
)");

extern "C" void emulsa_standin_fibre_start();

namespace emulsa_standin {

FpControl currentFpControl() {
  uint16_t x87 = 0;
  asm volatile("fnstcw %0" : "=m"(x87));
  return FpControl{_mm_getcsr()} | (FpControl{x87} << 32);
}

void setFpControl(FpControl control) {
  const uint16_t x87 = uint16_t(control >> 32);
  asm volatile("fldcw %0" : : "m"(x87));
  _mm_setcsr(uint32_t(control));
}

void* newFibreFrame(char* stackTop, void (*entry)(void*), void* arg, FpControl control) {
  // From the lowest address: FP control, r15, r14, r13, r12, rbx, rbp, and
  // the return address the switch's `ret` takes. After it the stack pointer
  // is stackTop, 16-byte aligned, as the call in the start routine needs.
  auto* slot = reinterpret_cast<uint64_t*>(stackTop);
  slot[-1] = reinterpret_cast<uint64_t>(&emulsa_standin_fibre_start);
  slot[-2] = 0;                                     // rbp: ends frame-pointer walks
  slot[-3] = 0;                                     // rbx
  slot[-4] = reinterpret_cast<uint64_t>(arg);       // r12
  slot[-5] = reinterpret_cast<uint64_t>(entry);     // r13
  slot[-6] = 0;                                     // r14
  slot[-7] = 0;                                     // r15
  slot[-8] = control;
  return slot - 8;
}

}  // namespace emulsa_standin
