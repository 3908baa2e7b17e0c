// What the stand-in's cudaLaunchKernel takes for `func`: a record naming the
// kernel and calling it with the launch's argument array. A kernel table
// written as {"name", EMULSA_STANDIN_KERNEL(name)} in the stand-in build
// mirrors {"name", (const void*)name} in the nvcc build.
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

struct StandinKernel {
  const char* name;
  // args[i] points at the value of the kernel's i-th argument, as with
  // cudaLaunchKernel.
  void (*invoke)(void** args);
};

namespace emulsa_standin {

template <auto Kernel>
struct KernelInvoker;

template <typename... Params, void (*Kernel)(Params...)>
struct KernelInvoker<Kernel> {
  static void invoke(void** args) { call(args, std::index_sequence_for<Params...>{}); }

 private:
  template <size_t... I>
  static void call([[maybe_unused]] void** args, std::index_sequence<I...>) {
    Kernel(*static_cast<std::remove_cv_t<Params>*>(args[I])...);
  }
};

// A kernel's name as a template argument, so that each kernel has one record.
template <size_t N>
struct KernelName {
  char text[N];
  constexpr KernelName(const char (&name)[N]) {  // NOLINT: implicit on purpose
    for (size_t i = 0; i < N; ++i) text[i] = name[i];
  }
};

template <auto Kernel, KernelName Name>
inline constexpr StandinKernel kKernelRecord{Name.text, &KernelInvoker<Kernel>::invoke};

}  // namespace emulsa_standin

#define EMULSA_STANDIN_KERNEL(fn) \
  (static_cast<const void*>(&::emulsa_standin::kKernelRecord<&fn, ::emulsa_standin::KernelName{#fn}>))
