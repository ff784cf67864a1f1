// The visit log read back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "support/environment.h"
#include "support/sysop_fixture.h"
#include "sysop/visitlog.h"

namespace brixo::test {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

TEST(SysopLogTest, OddLinesAreNamedAndLeftOut) {
  const std::string log =
      "2026-06-14 10:00:01\t/bbs/node1/door.sys\tAnn\tfinished\t1000\t1520.5\t8\n"
      "garbage\n"
      "2026-06-14 10:05:00\t/bbs/node2/door.sys\tBob\tquit\t1000\t1000\n"
      "2026-06-15 09:00:00\t/bbs/node2/door.sys\t\terror: BUSER.DAT: No space left on device"
      "\t\t\t0\n"
      "2026-06-15 25:00:00\t/bbs/node1/door.sys\tCy\tfinished\t1000\t0\t3\n"
      "2026-06-16 11:00:00\t/bbs/node3/door.sys\tJ\x81rgen\tvanished\t1000\t0\t3\n"
      "2026-06-16 11:30:00\t/bbs/node3/door.sys\tDee\thangup\t1,000\t0\t3\n"
      "2026-06-16 12:00:00\t/bbs/node3/door.sys\tJ\x81rgen\trefused\t\t\tx\n"
      "2026-06-17 12:00:00\t/bbs/node3/door.sys\tJ\x81rgen\trefused\t\t\t0\n"
      // A line torn by a full disk, and the next visit written after it.
      "2026-06-17 12:00:01\t/bbs/node1/do"
      "2026-06-17 12:00:02\t/bbs/node2/door.sys\tFay\tquit\t1000\t900\t2\n"
      "\n"
      "2026-06-17 12:00:05\t/bbs/node4/door.sys\tEve\tfini";
  std::istringstream in(log);
  std::ostringstream out, warnings;
  sysop::ShowVisitLog(in, "visits.log", "2026-06-15", true, out, warnings);
  EXPECT_THAT(
      Lines(warnings.str()),
      ElementsAreArray({"visits.log line 2: 1 fields instead of 7, left out",
                        "visits.log line 3: 6 fields instead of 7, left out",
                        "visits.log line 5: no date and time, left out",
                        "visits.log line 6: an unknown outcome, left out",
                        "visits.log line 7: an amount that is not one, left out",
                        "visits.log line 8: a count of rounds that is not a number, left out",
                        "visits.log line 10: a torn line before the visit, left out",
                        "visits.log line 12: cut short (no line end), left out"}));
  const auto lines = Lines(out.str());
  ASSERT_EQ(lines.size(), 4u);  // the heading and three visits from June 15 on
  EXPECT_THAT(lines[1], HasSubstr("error: BUSER.DAT: No space left on device"));
  // The log holds the name in CP437, where byte 81 is a u with two dots; the table prints it as
  // UTF-8, C3 BC.
  EXPECT_THAT(lines[2], HasSubstr("J\xC3\xBCrgen"));
  EXPECT_THAT(lines[2], HasSubstr("/bbs/node3/door.sys"));
  // The torn start named node1 and the visit after it node2, so the row must begin at the second
  // time stamp of that line.
  EXPECT_THAT(lines[3], HasSubstr("Fay"));
  EXPECT_THAT(lines[3], HasSubstr("/bbs/node2/door.sys"));
}

// ESC, BEL and the two-byte UTF-8 form of U+009B each come out as one '?'; the stray FF in the
// outcome comes out as U+FFFD.
TEST(SysopLogTest, ControlsAreShownSafelyAndALineIsBounded) {
  // The literal is broken after \x9b because a hex escape takes in every hex digit that follows,
  // here the 1 of "1m". Bob's line shows that reading picks up again after the overlong one.
  const std::string log =
      "2026-06-14 10:00:01\t/bbs/\x1b]0;owned\x07node1/door.sys\tAnn\x1b[2J\t"
      "error: \x1b[31mdisk\xc2\x9b"
      "1m\xff\t\t\t0\n" +
      std::string(sysop::kLongestLogLine + 1, 'x') + "\n" +
      "2026-06-14 10:00:02\t/bbs/node2/door.sys\tBob\tquit\t1000\t1000\t1\n";
  std::istringstream in(log);
  std::ostringstream out, warnings;
  sysop::ShowVisitLog(in, "visits.log", "", true, out, warnings);
  EXPECT_THAT(Lines(warnings.str()),
              ElementsAreArray({"visits.log line 2: longer than 65536 bytes, left out"}));
  const auto lines = Lines(out.str());
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(out.str().find_first_of("\x1b\x07"), std::string::npos);
  // Sought as a pair, since 9B alone may also end a printable character, as in C3 9B.
  EXPECT_EQ(out.str().find("\xc2\x9b"), std::string::npos);
  EXPECT_THAT(lines[1], HasSubstr("/bbs/?]0;owned?node1/door.sys"));
  EXPECT_THAT(lines[1], HasSubstr("error: ?[31mdisk?1m\xEF\xBF\xBD"));
  EXPECT_THAT(lines[2], HasSubstr("Bob"));
}

// Both forms of the time, a torn line before a visit in the new one, and
// --since by the local day; the narrow table shows the time to the minute
// and leaves out the drop file.
TEST(SysopLogTest, BothFormsOfTheTimeAreRead) {
  // Ann's visit falls one second before the cutoff day begins. The third stamp, 11:30:59-05:00, is
  // Bob's; the 10:00:01 before it belongs to the torn start.
  const std::string log =
      "2026-06-14 23:59:59\t/bbs/node1/door.sys\tAnn\tfinished\t1000\t1520.5\t8\n"
      "2026-06-15T10:00:01+02:00\t/bbs/node1/do"
      "2026-06-15T11:30:59-05:00\t/bbs/node2/door.sys\tBob\tquit\t1000\t900\t2\n"
      "2026-06-15 12:00:00\t/bbs/node3/door.sys\tCy\tquit\t1000\t1000\t0\n";
  std::istringstream in(log);
  std::ostringstream out, warnings;
  sysop::ShowVisitLog(in, "visits.log", "2026-06-15", false, out, warnings);
  EXPECT_EQ(warnings.str(), "visits.log line 2: a torn line before the visit, left out\n");
  // The hour is printed as logged, with no shift for the offset, and the seconds are cut, not
  // rounded: 11:30:59-05:00 gives 11:30.
  EXPECT_THAT(Lines(out.str()),
              ElementsAreArray({"WHEN              CALLER              OUTCOME       MONEY IN  "
                                "MONEY OUT  ROUNDS",
                                "2026-06-15 11:30  Bob                 quit              1000  "
                                "      900       2",
                                "2026-06-15 12:00  Cy                  quit              1000  "
                                "     1000       0"}));
}

// The log named in the door directory's brixo.conf, relative to that
// directory, as -d gives it; BRIXO_LOG wins over it.
TEST_F(SysopTest, TheLogIsTheOneBrixoConfNamesInTheDoorDirectory) {
  // A BRIXO_LOG set where the tests run would win over brixo.conf, so it is taken out first.
  const ScopedEnv unset("BRIXO_LOG", nullptr);
  const std::string visit =
      "2026-06-14 10:00:01\t/bbs/node1/door.sys\tAnn\tfinished\t1000\t1520\t8\n";
  fs::create_directories("door/logs");
  WriteFile("door/logs/visits.log", visit + "garbage\n");
  WriteFile("door/brixo.conf", "# where the door logs\nlog = logs/visits.log\ncolour = yes\n");
  Outcome run = Sysop({"-d", "door", "log"});
  EXPECT_EQ(run.status, 0);
  EXPECT_THAT(Lines(run.out), ::testing::SizeIs(2));
  EXPECT_THAT(run.out, HasSubstr("Ann"));
  // Both paths are built after the run, when the current directory is already the door's. Neither
  // warning changes the status from 0.
  EXPECT_THAT(Lines(run.err),
              ElementsAreArray({"brixo-sysop: " + (fs::current_path() / "brixo.conf").string() +
                                    " line 3: unknown key 'colour'",
                                (fs::current_path() / "logs/visits.log").string() +
                                    " line 2: 1 fields instead of 7, left out"}));

  fs::current_path("..");  // -d took the test's process into the door directory
  WriteFile("other.log", visit + visit);
  // Absolute, because -d moves the process into door, where a relative name would no longer lead
  // to this file.
  const ScopedEnv env("BRIXO_LOG", fs::absolute("other.log").c_str());
  run = Sysop({"-d", "door", "log"});
  EXPECT_EQ(run.status, 0);
  // The visit stands twice in other.log and once in visits.log, so three lines, heading included,
  // tell which file was read.
  EXPECT_THAT(Lines(run.out), ::testing::SizeIs(3));
}

}  // namespace
}  // namespace brixo::test
