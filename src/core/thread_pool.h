// A pool of threads that carry out one phase of work at a time, the thread
// that owns the pool among them: the parallel reading of the SVD file, and
// the report's contribution scan.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

namespace eigspan {

class ThreadPool {
 public:
  // The work of one phase on one thread: `self` is the thread's number (0:
  // the owner), `round` counts the phases carried out, so that work can tell which
  // phase it has claimed a part for.
  using Work = void (*)(void* context, std::size_t self, unsigned round);

  ThreadPool() = default;
  // Stops and joins every thread started.
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Starts up to `threads` - 1 threads beside the owner, as many as the
  // system gives. Returns the number of threads in all (at least 1).
  std::size_t start(std::size_t threads);
  std::size_t size() const { return helpers_.size() + 1; }

  // Calls `work(context, self, round)` on every thread of the pool at once
  // and returns when every call has returned.
  void for_each_thread(Work work, void* context);
  // The same in two steps, without this thread: begin() starts the call on
  // every other thread and returns at once; finish() returns when every
  // call has returned. Between the two, this thread is free for other work,
  // and for_each_thread and begin are not to be called.
  void begin(Work work, void* context);
  void finish();
  // begin() for the last call: every other thread ends after it, and the
  // destructor's join waits for what is left of it. Nothing else is to be
  // called after it.
  void end_with(Work work, void* context);

 private:
  void helper(std::size_t self);

  std::vector<std::thread> helpers_;
  std::mutex mutex_;
  std::condition_variable start_;
  std::condition_variable done_;
  std::atomic<unsigned> round_{0};
  std::atomic<std::size_t> pending_{0};  // helpers still at work in the phase
  std::atomic<bool> stopping_{false};
  std::atomic<bool> last_{false};  // the phase begun is the last
  Work work_ = nullptr;
  void* context_ = nullptr;
};

// Returns when `ready()` holds, for a thread that waits for another's work:
// it yields up to 2000 times first (a fraction of a millisecond, since the
// waits between phases are short), then sleeps on `wake`, which whoever
// makes `ready()` hold notifies after changing it under `mutex`.
template <typename Ready>
void wait_until(const Ready& ready, std::mutex& mutex, std::condition_variable& wake) {
  for (int i = 0; i < 2000; ++i) {
    if (ready()) return;
    std::this_thread::yield();
  }
  std::unique_lock<std::mutex> lock(mutex);
  wake.wait(lock, ready);
}

// The number of threads that a count of `threads` stands for: the count
// itself, or for 0 the CPUs that the process may use (platform::usable_cpus,
// which reads files of the system on Linux: asked only where threads may
// pay, never for a run of the program that ends at the usage text).
unsigned usable_threads(unsigned threads);

}  // namespace eigspan
