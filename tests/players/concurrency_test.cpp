// Several nodes of the BBS against one player file, as separate processes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "players/admission.h"
#include "players/datafiles.h"
#include "support/player_files.h"
#include "support/visit.h"
#include "term/context.h"

namespace brixo::test {
namespace {

// Forks one process per node; all start together. True when every node's
// body returned true.
bool RunNodes(int nodes, const std::function<bool(int)>& body) {
  int go[2];
  if (pipe(go) != 0)
    return false;
  std::vector<pid_t> children;
  for (int n = 0; n < nodes; ++n) {
    const pid_t pid = fork();
    if (pid == 0) {
      close(go[1]);
      char c;
      const bool started = read(go[0], &c, 1) == 0;
      bool ok = false;
      try {
        ok = started && body(n);
      } catch (...) {
      }
      _exit(ok ? 0 : 1);
    }
    children.push_back(pid);
  }
  close(go[0]);
  close(go[1]);  // end of file releases every node at once
  bool all = true;
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    all = all && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  return all;
}

// Admits a caller and saves him with the given money; false when refused.
bool Visit(const std::string& name, const std::string& money) {
  FakeVisit v(/*local_mode=*/true);
  v.ctx.session.CallerName = name;
  v.keyboard.Press("Y");
  try {
    AdmitPlayer(v.ctx);
  } catch (const ExitTaken&) {
    return false;
  }
  v.ctx.game.Money = money;
  ++v.ctx.game.Plays;
  return SavePlayer(v.ctx) == SaveResult::kSaved;
}

using NodesTest = InTempDir;

// A rewriter's or a resetter's lock of the whole file, taken with bare calls
// (the door's file layer is the other thread's); -1 when it cannot be had.
int HoldWhole(const char* name) {
  const int fd = open(name, O_RDWR);
  struct flock all {};
  all.l_type = F_WRLCK;
  all.l_whence = SEEK_SET;
  if (fd >= 0 && fcntl(fd, F_OFD_SETLK, &all) == 0)
    return fd;
  if (fd >= 0)
    close(fd);
  return -1;
}

TEST_F(NodesTest, AppendsAndSavesAtOnceKeepOneWholeRecordPerCaller) {
  WriteFile("buser.dat", "");
  constexpr int kNodes = 2;
  constexpr int kCallers = 150;
  ASSERT_TRUE(RunNodes(kNodes, [](int node) {
    for (int i = 0; i < kCallers; ++i) {
      const std::string own = "Own " + std::to_string(node) + " " + std::to_string(i);
      if (!Visit(own, std::to_string(node * 100000 + i)))
        return false;
      // The other node may be playing the name, or have played it today.
      Visit("Shared " + std::to_string(i), "7");
    }
    return true;
  }));

  const std::string bytes = ReadFile("buser.dat");
  EXPECT_EQ(bytes.size() % kRecordSize, 0u);
  std::map<std::string, int> seen;
  for (const PlayerRecord& r : ReadPlayers()) {
    ++seen[r.Name];
    // A shared name was admitted on one node only: one visit counted.
    EXPECT_EQ(r.Plays, 1) << r.Name;
    if (r.Name.starts_with("Shared")) {
      EXPECT_EQ(r.Money, "7") << r.Name;
    }
  }
  EXPECT_EQ(seen.size(), static_cast<size_t>(kNodes * kCallers + kCallers));
  for (const auto& [name, count] : seen)
    EXPECT_EQ(count, 1) << name;
  for (int node = 0; node < kNodes; ++node) {
    for (int i = 0; i < kCallers; i += 37) {
      const std::string own = "Own " + std::to_string(node) + " " + std::to_string(i);
      bool found = false;
      for (const PlayerRecord& r : ReadPlayers()) {
        if (r.Name == own) {
          found = true;
          EXPECT_EQ(r.Money, std::to_string(node * 100000 + i));
        }
      }
      EXPECT_TRUE(found) << own;
    }
  }
}

TEST_F(NodesTest, NodesStartingAtTheTurnOfTheMonthClearOnce) {
  constexpr int kNodes = 4;
  WriteFile("door.sys", "COM0:\r\n");
  WriteFile("brixoin.ans", "title\r\n");
  WriteFile("brixo.dat", std::string("\x05\x00", 2));
  std::vector<PlayerRecord> players;
  for (int n = 0; n < kNodes; ++n)
    players.push_back(Player("Node " + std::to_string(n), "5000"));
  WritePlayers(players);

  ASSERT_TRUE(RunNodes(kNodes, [](int node) {
    FakeVisit v(/*local_mode=*/true);
    v.ctx.command_tail = "door.sys";
    CheckDataFiles(v.ctx);
    FakeVisit caller(/*local_mode=*/true);
    caller.ctx.session.CallerName = "Node " + std::to_string(node);
    AdmitPlayer(caller.ctx);
    if (caller.ctx.game.Money != "1000")
      return false;  // the reset came first
    caller.ctx.game.Money = "777" + std::to_string(node);
    return SavePlayer(caller.ctx) == SaveResult::kSaved;
  }));

  EXPECT_EQ(ReadFile("brixo.dat"), std::string("\x06\x00", 2));
  const auto after = ReadPlayers();
  ASSERT_EQ(after.size(), static_cast<size_t>(kNodes));
  for (int n = 0; n < kNodes; ++n) {
    EXPECT_EQ(after[n].Money, "777" + std::to_string(n)) << "a later reset lost this save";
  }
}

// A start that finds the month due while another node resets waits sharing:
// the resetter's other waiters then read the new month side by side, not
// each in turn under the exclusive lock. Here the resetter, done, keeps a
// shared lock of the file: a start that waits for the exclusive one is held.
TEST_F(NodesTest, AStartThatFindsTheMonthDueWaitsSharingForTheReset) {
  WriteFile("door.sys", "COM0:\r\n");
  WriteFile("brixoin.ans", "title\r\n");
  WriteFile("brixo.dat", std::string("\x05\x00", 2));
  WritePlayers({Player("Bob", "5000")});
  const int held = HoldWhole("brixo.dat");
  ASSERT_GE(held, 0);

  FakeVisit v(/*local_mode=*/true);
  v.ctx.command_tail = "door.sys";
  std::atomic<bool> done = false;
  std::thread start([&] {
    try {
      CheckDataFiles(v.ctx);
    } catch (const ProgramEnd&) {
    }
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // it has read the old month
  EXPECT_FALSE(done) << "the start waited for the resetter";
  // The reset done: the new month written, the lock held on, shared.
  ASSERT_EQ(pwrite(held, "\x06\x00", 2, 0), 2);
  struct flock shared {};
  shared.l_type = F_RDLCK;
  shared.l_whence = SEEK_SET;
  ASSERT_EQ(fcntl(held, F_OFD_SETLK, &shared), 0);
  for (int waited = 0; !done && waited < 2'000; waited += 5)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(done) << "the start found the new month beside another reader";
  close(held);
  start.join();
  EXPECT_EQ(ReadPlayers()[0].Money, "5000") << "no second reset";
}

// A write command of brixo-sysop checks the in-use marks under the file's
// exclusive lock, then renames its rewrite into place. A visit that takes its
// mark in between must play the record as rewritten: his save would
// otherwise put back what the sysop changed.
TEST_F(NodesTest, AVisitMarkedDuringARewriteReadsTheRewrittenRecord) {
  WritePlayers({Player("Bob", "5000", 22)});
  const int held = HoldWhole("buser.dat");
  ASSERT_GE(held, 0);

  FakeVisit v(/*local_mode=*/true);
  v.ctx.session.CallerName = "Bob";
  std::atomic<bool> admitted = false;
  std::thread door([&] {
    try {
      AdmitPlayer(v.ctx);
    } catch (const ExitTaken&) {
    }
    admitted = true;
  });
  const auto marked = [] {
    const int marks = open("BUSER.LCK", O_RDONLY);
    struct flock mark {};
    mark.l_type = F_WRLCK;
    mark.l_whence = SEEK_SET;
    mark.l_len = 1;
    const bool taken =
        marks >= 0 && fcntl(marks, F_OFD_GETLK, &mark) == 0 && mark.l_type != F_UNLCK;
    if (marks >= 0)
      close(marks);
    return taken;
  };
  for (int waited = 0; !marked() && !admitted && waited < 10'000; waited += 5)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(admitted) << "the visit read its record under a rewriter's lock";

  WriteFile("buser.dat.tmp", Bytes(Player("Bob", "7777", 30)));
  EXPECT_EQ(std::rename("buser.dat.tmp", "buser.dat"), 0);
  close(held);
  door.join();
  EXPECT_EQ(v.ctx.game.Money, "7777");
  EXPECT_EQ(v.ctx.game.Plays, 30);
}

}  // namespace
}  // namespace brixo::test
