// Runs part of a test in a child process: a second node, another user, or a
// process that may be killed.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

namespace brixo::test {

// Runs body in a child process and returns its exit status (or -1).
template <typename F>
int InChild(F body) {
  const pid_t pid = ::fork();
  if (pid == 0)
    ::_exit(body());
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
    return -1;
  return WEXITSTATUS(status);
}

}  // namespace brixo::test
