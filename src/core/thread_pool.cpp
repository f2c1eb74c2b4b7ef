// The pool of threads that carry out one phase at a time.
#include "core/thread_pool.h"

#include <new>
#include <system_error>

#include "platform/cpus.h"

namespace eigspan {

// Runs one function at a time on the owner and its helper threads. begin() stores the work and the
// number of pending helpers, then raises the round; a helper that sees a new round runs the work
// and lowers the count, and finish() waits for zero. Phases share these fields, so one must finish
// before the next begins.
unsigned usable_threads(unsigned threads) { return threads != 0 ? threads : platform::usable_cpus(); }

ThreadPool::~ThreadPool() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Set under the mutex, so that a helper cannot find it false, miss the notification and then
    // sleep on.
    stopping_.store(true);
  }
  start_.notify_all();
  for (std::thread& t : helpers_) t.join();
}

std::size_t ThreadPool::start(std::size_t threads) {
  try {
    helpers_.reserve(threads > 1 ? threads - 1 : 0);
    while (helpers_.size() + 1 < threads)
      helpers_.emplace_back(&ThreadPool::helper, this, helpers_.size() + 1);
  } catch (const std::bad_alloc&) {
    // As many threads as could be started.
  } catch (const std::system_error&) {
  }
  return size();
}

void ThreadPool::helper(std::size_t self) {
  unsigned seen = 0;
  for (;;) {
    wait_until(
        [&] {
          return stopping_.load(std::memory_order_acquire) || round_.load(std::memory_order_acquire) != seen;
        },
        mutex_, start_);
    if (stopping_.load()) return;
    const unsigned now = round_.load(std::memory_order_acquire);
    seen = now;
    work_(context_, self, now);
    // Read before the count drops: once it reaches zero the owner may begin the last phase, and a
    // helper seeing that flag here would end without doing its work.
    const bool last = last_.load(std::memory_order_relaxed);
    if (pending_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      const std::lock_guard<std::mutex> lock(mutex_);
      done_.notify_one();
    }
    if (last) return;
  }
}

void ThreadPool::for_each_thread(Work work, void* context) {
  begin(work, context);
  work(context, 0, round_.load(std::memory_order_relaxed));
  finish();
}

void ThreadPool::begin(Work work, void* context) {
  work_ = work;
  context_ = context;
  pending_.store(helpers_.size(), std::memory_order_relaxed);
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    round_.fetch_add(1, std::memory_order_release);
  }
  start_.notify_all();
}

void ThreadPool::end_with(Work work, void* context) {
  last_.store(true, std::memory_order_relaxed);  // published with the round by begin()
  begin(work, context);
}

void ThreadPool::finish() {
  wait_until([&] { return pending_.load(std::memory_order_acquire) == 0; }, mutex_, done_);
}

}  // namespace eigspan
