// The pool of descriptors for reads at file offsets.
#include "core/descriptor_pool.h"

#include <new>

#include "platform/input_file.h"

namespace eigspan {

DescriptorPool::~DescriptorPool() { close_all(); }

void DescriptorPool::close_all() {
  for (const int reader : idle_) platform::close_input(reader);
  idle_.clear();
}

int DescriptorPool::take(int fd) {
  {
    // The lock covers only the list and is released before a new descriptor is opened, so a slow
    // open holds up no other thread.
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!idle_.empty()) {
      const int reader = idle_.back();
      idle_.pop_back();
      return reader;
    }
  }
  const int reader = platform::reopen_input(fd);
  return reader >= 0 ? reader : fd;
}

void DescriptorPool::give_back(int reader, int fd) {
  if (reader == fd) return;
  // Growing the list can run out of memory; the descriptor is then closed below rather than lost.
  try {
    const std::lock_guard<std::mutex> lock(mutex_);
    idle_.push_back(reader);
    return;
  } catch (const std::bad_alloc&) {
  }
  platform::close_input(reader);
}

}  // namespace eigspan
