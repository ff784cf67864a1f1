// Every file call of an admission and a save made to fail, and separately to
// kill the process, one at a time: N = 1, 2, ... until the operation runs
// clean. After each run every record is its old or its new contents, the file
// holds whole records only, the outcome says what happened, and the next
// visit starts normally.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "dosfile/faults.h"
#include "players/admission.h"
#include "support/fail_each.h"
#include "support/player_files.h"
#include "support/visit.h"

namespace brixo::test {
namespace {

// The errors injected: a disk that fills up in the middle of a write (half
// of it lands), and a device error.
constexpr Fault kErrors[] = {{ENOSPC, true}, {EIO, false}};

// What an operation ended with: "" when it did its work, else the way out or
// the save's failure.
using Operation = std::function<std::string()>;

std::string AdmitNewCaller() {
  FakeVisit v(/*local_mode=*/true);
  v.ctx.session.CallerName = "New Caller";
  v.keyboard.Press("Y");
  try {
    AdmitPlayer(v.ctx);
  } catch (const ExitTaken& e) {
    EXPECT_EQ(e.which, "CriticalErrorExit");
    EXPECT_FALSE(v.ctx.error_detail.empty());
    return e.which;
  }
  return "";
}

std::string Saved(FakeVisit& v) {
  switch (SavePlayer(v.ctx)) {
    case SaveResult::kSaved:
      return "";
    case SaveResult::kJournaled:
      return "journaled";
    case SaveResult::kNotOpened:
      return "not opened";
    case SaveResult::kNotWritten:
      EXPECT_FALSE(v.ctx.error_detail.empty());
      return "not written";
  }
  return "?";
}

// The returning caller of record 2 ends his game with 7500.
std::string SaveReturningCaller() {
  FakeVisit v(/*local_mode=*/true);
  try {
    AdmitPlayer(v.ctx);
  } catch (const ExitTaken& e) {
    return e.which;  // a fault in the admission's own calls
  }
  v.ctx.game.Money = "7500";
  ++v.ctx.game.Plays;
  return Saved(v);
}

// A new caller is admitted cleanly; the faults hit his save only.
std::string SaveNewCaller(const std::function<void()>& arm) {
  FakeVisit v(/*local_mode=*/true);
  v.ctx.session.CallerName = "New Caller";
  v.keyboard.Press("Y");
  try {
    AdmitPlayer(v.ctx);
  } catch (const ExitTaken& e) {
    return "admission: " + e.which;
  }
  v.ctx.game.Money = "3300";
  ++v.ctx.game.Plays;
  arm();
  return Saved(v);
}

class InjectionTest : public InTempDir {
 protected:
  void SetUp() override {
    InTempDir::SetUp();
    old_ = {Player("First", "5000"), Player("Test Caller", "4000", 2, "4200"),
            Player("Third", "6000")};
  }
  void TearDown() override {
    faults::Disarm();
    InTempDir::TearDown();
  }

  void Fresh() { WritePlayers(old_); }

  // Every record is its old contents or the one new value the operation may
  // give it; records beyond the old ones are at most the one it may append.
  void ExpectOldOrNew(const std::vector<PlayerRecord>& allowed_new) {
    const std::string bytes = ReadFile("buser.dat");
    ASSERT_EQ(bytes.size() % kRecordSize, 0u);
    const auto now = ReadPlayers();
    ASSERT_GE(now.size(), old_.size());
    ASSERT_LE(now.size(), old_.size() + 1);
    for (size_t i = 0; i < now.size(); ++i) {
      const std::string got = bytes.substr(i * kRecordSize, kRecordSize);
      bool fits = i < old_.size() && got == Bytes(old_[i]);
      for (const PlayerRecord& r : allowed_new)
        fits = fits || got == Bytes(r);
      EXPECT_TRUE(fits) << "record " << i + 1 << " is neither old nor new";
    }
  }

  // The next visit of `name` starts normally: admitted, or refused by the
  // once-a-day rule when the operation saved him today.
  static void ExpectNextStartNormal(const std::string& name) {
    FakeVisit v(/*local_mode=*/true);
    v.ctx.session.CallerName = name;
    v.keyboard.Press("Y");
    try {
      AdmitPlayer(v.ctx);
    } catch (const ExitTaken& e) {
      EXPECT_EQ(e.which, "LeaveWithoutSaving");
      EXPECT_EQ(TrimRight(v.Row(1)), "Trying to pull a fast one, eh?");
    }
  }

  // Runs `op` on the old records with the N-th call failing, for N = 1, 2,
  // ... until nothing fired; `check` looks at each outcome. Returns the runs
  // made.
  int FailEach(const Fault& fault, const Operation& op,
               const std::function<void(const std::string&)>& check) {
    return test::FailEach(fault, [&](FaultRun& run) {
      Fresh();
      run.Arm();
      const std::string outcome = op();
      const bool clean = run.Stop();
      check(outcome);
      if (clean) {
        EXPECT_EQ(outcome, "") << "the clean run";
      }
    });
  }

  // The same, but the N-th call kills a forked child; the parent checks.
  int KillEach(const Operation& op, const std::function<void()>& check) {
    return test::KillEach([&] { Fresh(); }, [&] { return op().empty() ? 0 : 1; },
                          [&](int status) {
                            check();
                            if (WIFSIGNALED(status)) {
                              EXPECT_EQ(WTERMSIG(status), SIGKILL);
                            }
                          });
  }

  std::vector<PlayerRecord> old_;
};

PlayerRecord NewCallersRecord() {
  return Player("New Caller", "1000", 0, "1000", PackDate(6, 15, 2026));
}

PlayerRecord SavedReturningCaller() {
  return Player("Test Caller", "7500", 3, "7500", PackDate(6, 15, 2026));
}

TEST_F(InjectionTest, AdmissionOfANewCaller) {
  for (const Fault& f : kErrors) {
    const int runs = FailEach(f, AdmitNewCaller, [&](const std::string& outcome) {
      // Admitted with his record in the file, or ended with the file as it was.
      const size_t records = ReadPlayers().size();
      EXPECT_EQ(records, outcome.empty() ? old_.size() + 1 : old_.size()) << outcome;
      ExpectOldOrNew({NewCallersRecord()});
      ExpectNextStartNormal("New Caller");
    });
    EXPECT_GE(runs, 3) << "the append's write, flush and a close were reached";
  }
  KillEach(AdmitNewCaller, [&] {
    ExpectOldOrNew({NewCallersRecord()});
    ExpectNextStartNormal("New Caller");
  });
}

TEST_F(InjectionTest, SaveOfAReturningCaller) {
  for (const Fault& f : kErrors) {
    FailEach(f, SaveReturningCaller, [&](const std::string& outcome) {
      const auto now = ReadPlayers();
      ASSERT_EQ(now.size(), old_.size());
      if (outcome.empty()) {
        EXPECT_EQ(now[1].Money, "7500");
      } else if (outcome == "not written") {
        // The old record is back, or the new one is whole (a close that
        // failed after the flush).
        EXPECT_TRUE(now[1].Money == "4000" || now[1].Money == "7500");
      } else {
        EXPECT_EQ(now[1].Money, "4000") << outcome;
      }
      ExpectOldOrNew({SavedReturningCaller()});
      ExpectNextStartNormal("Test Caller");
    });
  }
  KillEach(SaveReturningCaller, [&] {
    ExpectOldOrNew({SavedReturningCaller()});
    ExpectNextStartNormal("Test Caller");
  });
}

TEST_F(InjectionTest, SaveOfANewCaller) {
  PlayerRecord saved = Player("New Caller", "3300", 1, "3300", PackDate(6, 15, 2026));
  for (const Fault& f : kErrors) {
    const int runs = test::FailEach(f, [&](FaultRun& run) {
      Fresh();
      const std::string outcome = SaveNewCaller([&] { run.Arm(); });
      run.Stop();
      const auto now = ReadPlayers();
      if (outcome.empty()) {
        ASSERT_EQ(now.size(), old_.size() + 1);
        EXPECT_EQ(now.back().Money, "3300");
      } else {
        // Either cut off again, or whole (a close that failed after the flush).
        EXPECT_EQ(outcome, "not written");
        EXPECT_TRUE(now.size() == old_.size() ||
                    (now.size() == old_.size() + 1 && now.back().Money == "3300"));
      }
      ExpectOldOrNew({saved});
      ExpectNextStartNormal("New Caller");
    });
    EXPECT_GE(runs, 3);
  }
  KillEach([] { return SaveNewCaller([] {}); },
           [&] {
             ExpectOldOrNew({NewCallersRecord(), saved});
             ExpectNextStartNormal("New Caller");
           });
}

}  // namespace
}  // namespace brixo::test
