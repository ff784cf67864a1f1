// A reader of the player file stopped while it holds a block's shared lock.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "dosfile/dosfile.h"
#include "players/core/record.h"

namespace brixo::test {

// A reader that takes a block's shared lock of the player file and is
// stopped while it holds it, as ^Z or a debugger stops a sysop's command.
class StoppedReader {
 public:
  StoppedReader() {
    pid_ = ::fork();
    if (pid_ == 0) {
      int h = -1;
      if (FileOpen(kPlayerFile, kRead, kShareDenyNone, h) != kFileOk ||
          FileLockBlock(h, "BUSER.DAT") != kFileOk)
        ::_exit(1);
      ::raise(SIGSTOP);
      ::_exit(0);
    }
    int status = 0;
    stopped_ = ::waitpid(pid_, &status, WUNTRACED) == pid_ && WIFSTOPPED(status);
  }
  StoppedReader(const StoppedReader&) = delete;
  StoppedReader& operator=(const StoppedReader&) = delete;
  ~StoppedReader() { Kill(); }
  bool stopped() const { return stopped_; }
  void Kill() {
    if (pid_ <= 0)
      return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  bool stopped_ = false;
};

}  // namespace brixo::test
