// The descriptors of one input file for reads at file offsets from several
// threads at once (the parallel reading of the SVD file): each read takes a
// descriptor that no other read uses at the same time, so that none waits
// for another's.
#pragma once

#include <mutex>
#include <vector>

namespace eigspan {

class DescriptorPool {
 public:
  DescriptorPool() = default;
  // Closes every descriptor that the pool keeps.
  ~DescriptorPool();
  DescriptorPool(const DescriptorPool&) = delete;
  DescriptorPool& operator=(const DescriptorPool&) = delete;

  // A descriptor of the file open on `fd` for one read: one that no read
  // uses now, or a new one (platform::reopen_input), or where none can be
  // had `fd` itself. Safe from several threads at once.
  int take(int fd);
  // Gives back `reader`, which take(fd) gave: the pool keeps it for the
  // next read (or closes it where it cannot), except `fd` itself.
  void give_back(int reader, int fd);
  // Closes every descriptor that the pool keeps, when no read uses one.
  void close_all();

 private:
  std::mutex mutex_;
  std::vector<int> idle_;  // descriptors that no read uses now
};

}  // namespace eigspan
