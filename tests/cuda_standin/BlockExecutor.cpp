// How a grid runs.
//
// Blocks are handed out in order (x fastest) from a shared counter to the
// launching OS thread and one helper thread. A block runs from start to end
// on one OS thread, so its block-shared memory can be that thread's
// thread_local copy.
//
// Every CUDA thread of a block is a fibre with its own small stack, entered
// and left through emulsa_standin_switch (no system call). The scheduler
// steps the block: it runs each thread in turn (linear order, x fastest)
// until it returns or waits at a barrier; when all of them wait at the same
// barrier the next step resumes them. A thread that returns hands its stack
// back at once, so a kernel without barriers uses one stack per OS thread
// and costs a frame set-up and two switches per thread.
//
// A step in which some threads wait and others have returned, or in which
// threads wait at different barriers, is undefined on CUDA. The block is
// abandoned (its waiting fibres are never resumed, their stacks reused), no
// further block starts and the grid reports the fault. Nothing hangs.
//
// Every fibre starts with the default floating-point control (round to
// nearest, no flush to zero); a switch saves and restores MXCSR and the x87
// control word, so one thread's change reaches neither another thread nor
// the OS thread.
#include "BlockExecutor.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "FibreSanitizers.h"
#include "FibreStacks.h"
#include "FibreSwitch.h"

namespace emulsa_standin {

thread_local constinit ThreadPlace tl_place{};

namespace {

enum class FibreState : unsigned char { NotStarted, Waiting, Returned };

struct Fibre {
  void* sp = nullptr;
  int stack = -1;
  FibreState state = FibreState::NotStarted;
  const char* barrierFile = nullptr;
  int barrierLine = 0;
  void* tsanFibre = nullptr;
};

bool sameBarrier(const Fibre& a, const Fibre& b) {
  return a.barrierLine == b.barrierLine &&
         (a.barrierFile == b.barrierFile || std::strcmp(a.barrierFile, b.barrierFile) == 0);
}

std::string blockName(const Extent& b) {
  return "block (" + std::to_string(b.x) + ", " + std::to_string(b.y) + ", " + std::to_string(b.z) + ")";
}

std::string barrierName(const Fibre& f) { return std::string(f.barrierFile) + ":" + std::to_string(f.barrierLine); }

// Runs the blocks that one OS thread takes, one at a time.
class BlockScheduler {
 public:
  BlockScheduler() = default;
  BlockScheduler(const BlockScheduler&) = delete;
  BlockScheduler& operator=(const BlockScheduler&) = delete;

  bool busy() const { return m_Body != nullptr; }

  void begin(void (*body)(void*), void* context, Extent blockDim, Extent gridDim) {
    m_Body = body;
    m_Context = context;
    tl_place.blockDim = blockDim;
    tl_place.gridDim = gridDim;
  }
  void end() { m_Body = nullptr; }

  // Runs every thread of the block to its end; the fault, if any.
  std::string runBlock(Extent block) {
    const Extent dim = tl_place.blockDim;
    const unsigned n = dim.x * dim.y * dim.z;
    m_Fibres.assign(n, Fibre{});
    tl_place.block = block;
    m_SchedulerTsan = sanitizers::currentThreadFibre();
    for (;;) {
      unsigned waiting = 0;
      const Fibre* first = nullptr;
      const Fibre* other = nullptr;
      Extent t{0, 0, 0};
      for (unsigned i = 0; i < n; ++i, advance(t, dim)) {
        Fibre& f = m_Fibres[i];
        if (f.state == FibreState::Returned) continue;
        tl_place.thread = t;
        m_Current = i;
        if (f.state == FibreState::NotStarted) start(f);
        resume(f);
        if (f.state == FibreState::Returned) {
          m_Stacks.release(f.stack);
          sanitizers::deleteThreadFibre(f.tsanFibre);
          continue;
        }
        ++waiting;
        if (!first) {
          first = &f;
        } else if (!other && !sameBarrier(*first, f)) {
          other = &f;
        }
      }
      if (waiting == 0) return {};
      if (waiting == n && !other) continue;
      std::string fault = blockName(block);
      if (other) {
        fault += ": threads wait at different barriers, " + barrierName(*first) + " and " + barrierName(*other);
      } else {
        fault += ": " + std::to_string(waiting) + " of " + std::to_string(n) + " threads wait at the barrier at " +
                 barrierName(*first) + ", the others have returned";
      }
      abandonWaiting();
      return fault;
    }
  }

  // A CUDA thread of this scheduler reached a barrier.
  void wait(const char* file, int line) {
    Fibre& f = m_Fibres[m_Current];
    f.state = FibreState::Waiting;
    f.barrierFile = file;
    f.barrierLine = line;
    void* fakeStack = nullptr;
    sanitizers::beforeSwitch(&fakeStack, m_SchedulerStack.low, m_SchedulerStack.bytes);
    sanitizers::switchThreadFibre(m_SchedulerTsan);
    emulsa_standin_switch(&f.sp, m_SchedulerSp);
    sanitizers::afterSwitch(fakeStack, &m_SchedulerStack);
  }

 private:
  static void advance(Extent& t, const Extent& dim) {
    if (++t.x < dim.x) return;
    t.x = 0;
    if (++t.y < dim.y) return;
    t.y = 0;
    ++t.z;
  }

  void start(Fibre& f) {
    f.stack = m_Stacks.acquire();
    f.sp = newFibreFrame(m_Stacks.top(f.stack), &fibreMain, this, kDefaultFpControl);
    f.tsanFibre = sanitizers::newThreadFibre();
  }

  void resume(Fibre& f) {
    void* fakeStack = nullptr;
    sanitizers::beforeSwitch(&fakeStack, m_Stacks.low(f.stack), FibreStacks::usableBytes());
    sanitizers::switchThreadFibre(f.tsanFibre);
    emulsa_standin_switch(&m_SchedulerSp, f.sp);
    sanitizers::afterSwitch(fakeStack, nullptr);
  }

  // The first and only frame of every fibre: runs one CUDA thread and
  // switches back for good.
  static void fibreMain(void* self) {
    auto& s = *static_cast<BlockScheduler*>(self);
    sanitizers::afterSwitch(nullptr, &s.m_SchedulerStack);
    s.m_Body(s.m_Context);
    s.m_Fibres[s.m_Current].state = FibreState::Returned;
    sanitizers::beforeSwitch(nullptr, s.m_SchedulerStack.low, s.m_SchedulerStack.bytes);
    sanitizers::switchThreadFibre(s.m_SchedulerTsan);
    emulsa_standin_switch(&s.m_EndedSp, s.m_SchedulerSp);
    __builtin_unreachable();
  }

  void abandonWaiting() {
    for (Fibre& f : m_Fibres) {
      if (f.state != FibreState::Waiting) continue;
      sanitizers::clearStack(m_Stacks.low(f.stack), FibreStacks::usableBytes());
      m_Stacks.release(f.stack);
      sanitizers::deleteThreadFibre(f.tsanFibre);
    }
  }

  FibreStacks m_Stacks;
  std::vector<Fibre> m_Fibres;
  unsigned m_Current = 0;
  void* m_SchedulerSp = nullptr;
  void* m_EndedSp = nullptr;  // where a returned fibre's last switch saves to
  sanitizers::StackOfOrigin m_SchedulerStack;
  void* m_SchedulerTsan = nullptr;
  void (*m_Body)(void*) = nullptr;
  void* m_Context = nullptr;
};

thread_local BlockScheduler tl_scheduler;

// The second OS thread: takes blocks of one grid at a time. A launch that
// finds it busy with another host thread's grid runs alone.
class Helper {
 public:
  static Helper& instance() {
    static Helper helper;
    return helper;
  }

  bool tryStart(std::function<void()> job) {
    std::lock_guard lock(m_Mutex);
    if (m_Busy) return false;
    m_Busy = m_Posted = true;
    m_Job = std::move(job);
    m_Wake.notify_one();
    return true;
  }

  void wait() {
    std::unique_lock lock(m_Mutex);
    m_Done.wait(lock, [this] { return !m_Busy; });
  }

  ~Helper() {
    {
      std::lock_guard lock(m_Mutex);
      m_Stop = true;
    }
    m_Wake.notify_one();
    m_Thread.join();
  }

 private:
  Helper() : m_Thread([this] { loop(); }) {}

  void loop() {
    std::unique_lock lock(m_Mutex);
    for (;;) {
      m_Wake.wait(lock, [this] { return m_Stop || m_Posted; });
      if (!m_Posted) return;
      m_Posted = false;
      std::function<void()> job = std::move(m_Job);
      lock.unlock();
      job();
      lock.lock();
      m_Busy = false;
      m_Done.notify_all();
    }
  }

  std::mutex m_Mutex;
  std::condition_variable m_Wake, m_Done;
  std::function<void()> m_Job;
  bool m_Busy = false, m_Posted = false, m_Stop = false;
  std::thread m_Thread;  // last: starts once the rest exists
};

// One grid, shared by the OS threads that run its blocks.
class GridJob {
 public:
  GridJob(Extent grid, Extent block, void (*body)(void*), void* context)
      : m_Grid(grid), m_Block(block), m_Body(body), m_Context(context),
        m_Blocks(uint64_t(grid.x) * grid.y * grid.z) {}

  uint64_t blocks() const { return m_Blocks; }

  void work() {
    BlockScheduler& s = tl_scheduler;
    s.begin(m_Body, m_Context, m_Block, m_Grid);
    while (!m_Stop.load(std::memory_order_relaxed)) {
      const uint64_t i = m_Next.fetch_add(1, std::memory_order_relaxed);
      if (i >= m_Blocks) break;
      const uint64_t row = i / m_Grid.x;
      const Extent b{unsigned(i % m_Grid.x), unsigned(row % m_Grid.y), unsigned(row / m_Grid.y)};
      std::string fault = s.runBlock(b);
      if (!fault.empty()) {
        m_Stop.store(true, std::memory_order_relaxed);
        std::lock_guard lock(m_FaultMutex);
        if (m_Fault.empty()) m_Fault = std::move(fault);
      }
    }
    s.end();
  }

  GridOutcome outcome() const { return {m_Fault.empty(), m_Fault}; }

 private:
  const Extent m_Grid, m_Block;
  void (*const m_Body)(void*);
  void* const m_Context;
  const uint64_t m_Blocks;
  std::atomic<uint64_t> m_Next{0};
  std::atomic<bool> m_Stop{false};
  std::mutex m_FaultMutex;
  std::string m_Fault;
};

}  // namespace

void syncThreads(const char* file, int line) {
  if (!tl_scheduler.busy()) {
    std::fprintf(stderr, "CUDA stand-in: barrier at %s:%d outside a kernel\n", file, line);
    std::abort();
  }
  tl_scheduler.wait(file, line);
}

bool insideGrid() { return tl_scheduler.busy(); }

GridOutcome runGrid(Extent grid, Extent block, void (*body)(void*), void* context) {
  if (tl_scheduler.busy()) {
    std::fprintf(stderr, "CUDA stand-in: a kernel launched a grid; dynamic parallelism is not provided\n");
    std::abort();
  }
  GridJob job(grid, block, body, context);
  const bool helped = job.blocks() > 1 && Helper::instance().tryStart([&job] { job.work(); });
  job.work();
  if (helped) Helper::instance().wait();
  return job.outcome();
}

}  // namespace emulsa_standin
