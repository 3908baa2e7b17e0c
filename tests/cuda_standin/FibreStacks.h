// Reusable fibre stacks of one OS thread, each with an inaccessible guard
// page below it, so that an overflow faults instead of overwriting the
// neighbouring stack.
#pragma once

#include <cstddef>
#include <vector>

namespace emulsa_standin {

class FibreStacks {
 public:
  FibreStacks() = default;
  FibreStacks(const FibreStacks&) = delete;
  FibreStacks& operator=(const FibreStacks&) = delete;
  ~FibreStacks();

  // Index of a free stack; a new one is mapped when none is free.
  int acquire();
  void release(int stack) { m_Free.push_back(stack); }

  char* top(int stack) const { return m_Stacks[size_t(stack)].top; }
  char* low(int stack) const { return m_Stacks[size_t(stack)].low; }
  static size_t usableBytes();

 private:
  struct Stack {
    char* mapping;  // guard page first
    char* low;
    char* top;
  };
  std::vector<Stack> m_Stacks;
  std::vector<int> m_Free;
};

}  // namespace emulsa_standin
