// Helpers for the tests that need POSIX processes.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

namespace eigspan::testing {

// Runs `body` in a child process, which fails the test if it exits with a
// non-zero status or takes longer than `seconds`.
inline void run_in_child(const std::function<bool()>& body, unsigned seconds) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::alarm(seconds);
    ::_exit(body() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_FALSE(WIFSIGNALED(status)) << "child ended by signal " << WTERMSIG(status) << " (14: timed out)";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace eigspan::testing
