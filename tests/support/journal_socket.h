// A datagram socket bound in a scratch directory, in place of the system
// journal's, and the lines that reached it.
#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "support/scratch_dir.h"
#include "term/visit_end.h"

namespace brixo::test {

class JournalSocket {
 public:
  // `ident`: the name the lines are to come under.
  explicit JournalSocket(std::string ident = "brixo")
      : ident_(std::move(ident)), dir_("journal"), path_((dir_.path() / "log").string()) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    path_.copy(addr.sun_path, sizeof(addr.sun_path) - 1);
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    EXPECT_EQ(bind(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)), 0);
  }
  // The process's routing as the tests found it: nothing journalled.
  ~JournalSocket() {
    close(fd_);
    SetJournal({});
    SetSysopStderr(SysopStderr::kReachesSysop);
  }
  JournalSocket(const JournalSocket&) = delete;
  JournalSocket& operator=(const JournalSocket&) = delete;

  const std::string& path() const { return path_; }
  // The lines sent so far, without their "<PRI>ident[pid]: ".
  std::vector<std::string> Lines() {
    std::vector<std::string> lines;
    char buf[2048];
    for (ssize_t n; (n = recv(fd_, buf, sizeof(buf), MSG_DONTWAIT)) > 0;) {
      const std::string framed(buf, static_cast<size_t>(n));
      const std::string head = "<11>" + ident_ + "[" + std::to_string(getpid()) + "]: ";
      EXPECT_TRUE(framed.starts_with(head)) << framed;
      lines.push_back(framed.substr(head.size()));
    }
    return lines;
  }

 private:
  std::string ident_;
  ScratchDir dir_;
  std::string path_;
  int fd_ = -1;
};

}  // namespace brixo::test
