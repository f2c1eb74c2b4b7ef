// The pool of threads that carry out one phase at a time.
#include "core/thread_pool.h"

#include <new>
#include <system_error>

#include "platform/cpus.h"

namespace eigspan {

unsigned usable_threads(unsigned threads) { return threads != 0 ? threads : platform::usable_cpus(); }

namespace {

// How often a thread yields while it waits for the next phase (or for the
// others to end one) before it sleeps: a fraction of a millisecond, since
// the owner's work between two phases is short.
constexpr int kSpins = 2000;

}  // namespace

ThreadPool::~ThreadPool() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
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
    unsigned now = round_.load(std::memory_order_acquire);
    for (int i = 0; now == seen && i < kSpins && !stopping_.load(std::memory_order_acquire); ++i) {
      std::this_thread::yield();
      now = round_.load(std::memory_order_acquire);
    }
    if (now == seen) {
      std::unique_lock<std::mutex> lock(mutex_);
      start_.wait(lock, [&] { return stopping_.load() || round_.load() != seen; });
      now = round_.load();
    }
    if (stopping_.load()) return;
    seen = now;
    work_(context_, self, now);
    if (pending_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      const std::lock_guard<std::mutex> lock(mutex_);
      done_.notify_one();
    }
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

void ThreadPool::finish() {
  for (int i = 0; pending_.load(std::memory_order_acquire) != 0 && i < kSpins; ++i) std::this_thread::yield();
  if (pending_.load(std::memory_order_acquire) != 0) {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return pending_.load() == 0; });
  }
}

}  // namespace eigspan
