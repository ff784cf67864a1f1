// The months kept at their reset: reset keeping them, history, bulletin
// --month and --last-month, and nightly's report.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "players/core/month_standings.h"
#include "support/sysop_fixture.h"

namespace brixo::test {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// A door directory whose BRIXO.DAT still holds last month.
class KeptMonthTest : public SysopTest {
 protected:
  void SetUp() override {
    SysopTest::SetUp();
    RealClock clock;
    const Date today = Today(clock);
    // January wraps round: in month 1 the stored month is 12, in month 6 it is 5.
    const int16_t stored = static_cast<int16_t>(today.month == 1 ? 12 : today.month - 1);
    // The month is two bytes, low byte first; 12 at most fits the first, so the second is zero.
    // The list of characters keeps that zero byte, where a plain literal would end at it.
    WriteFile("brixo.dat", std::string{static_cast<char>(stored), '\0'});
    // The result is dereferenced unchecked, so the stored month must be one that has ended by
    // today.
    last_ = *EndingMonth(stored, today);
    file_ = StandingsFileName(last_);
  }
  // Both are set in SetUp from the clock, so the tests build their expected names and titles from
  // them and hold in whatever month they are run.
  Month last_;
  std::string file_;
};

TEST_F(KeptMonthTest, ResetKeepsLastMonthOnceAndAMidMonthResetNothing) {
  WritePlayers({Player("Ann", "5000", 3), Player("Bob", "7000", 1)});
  Outcome run = Sysop({"reset", "--yes"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out,
              HasSubstr(file_ + ": the final standings of " + MonthTitle(last_) + " kept\n"));
  // Read before the second reset, so that the last checks can tell a file left alone from one
  // replaced by the standings after the reset.
  const std::string kept = ReadFile(file_);
  // Run again within the new month: no month ends, nothing more is kept.
  run = Sysop({"reset", "--yes"});
  EXPECT_EQ(run.status, 0);
  EXPECT_THAT(run.out, ::testing::Not(HasSubstr("kept")));
  EXPECT_EQ(ReadFile(file_), kept);
  EXPECT_EQ(KeptMonths(), std::vector<Month>{last_});
}

TEST_F(KeptMonthTest, AResetThatCannotKeepTheMonthClearsNothing) {
  WritePlayers({Player("Ann", "5000", 3)});
  const std::string players = ReadFile("buser.dat"), month = ReadFile("brixo.dat");
  // A directory under the standings file's name makes the write fail for root too, which a
  // read-only mode would not.
  fs::create_directory(file_);
  const Outcome run = Sysop({"reset", "--yes"});
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.err, HasSubstr(file_));
  EXPECT_THAT(run.err, HasSubstr("nothing was reset"));
  // Both files must be byte for byte as before: the month has to be kept before the players or the
  // stored month are touched, or a failure here would lose the standings.
  EXPECT_EQ(ReadFile("buser.dat"), players);
  EXPECT_EQ(ReadFile("brixo.dat"), month);
}

TEST_F(KeptMonthTest, HistoryAndTheMonthsBulletins) {
  Outcome run = Sysop({"bulletin", "--last-month"});
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.err, HasSubstr("no month's standings are kept yet"));

  // The name is 34 characters, longer than its column, and holds byte 0x94, which the output must
  // turn into the UTF-8 bytes C3 B6. Broke has no money but still counts as a player in history.
  WritePlayers({Player("Ann", "5000", 3), Player("Zo\x94 " + std::string(30, 'x'), "7000.5", 9),
                Player("Broke", "0", 4)});
  ASSERT_EQ(Sysop({"reset", "--yes"}).status, 0);
  // A month with no winner, kept by hand as a reset keeps it.
  WriteFile("brixo-2020-01.txt", "BRIXO standings 1\nmonth 2020-01\n1\t0\t1000\tBroke\nend 1\n");

  run = Sysop({"history"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> rows = Lines(run.out);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_THAT(rows[0], StartsWith("MONTH    TOURNAMENT      PLAYERS  WINNER"));
  EXPECT_THAT(rows[1], StartsWith("2020-01  January 2020          1  (no winner"));
  // The name is cut to 25 columns: four for its start, 20 of the 30 letters x and one for the
  // ellipsis. The fraction of 7000.5 is dropped, giving $7,000.
  EXPECT_EQ(rows[2], MonthText(last_) + "  " + sysop::PadRight(MonthTitle(last_), 14) +
                         "        3  Zo\xC3\xB6 xxxxxxxxxxxxxxxxxxxx\xE2\x80\xA6" +
                         std::string(12, ' ') + "$7,000");
  for (const std::string& row : rows)
    EXPECT_LE(sysop::Utf8Length(row), 80u) << row;

  // Every format titled as the month's winners, the richest first.
  const std::string month = MonthText(last_);
  run = Sysop({"bulletin", "--text", "--month", month});
  ASSERT_EQ(run.status, 0) << run.err;
  // The title is centred in 78 columns; 17 is the length of "Brixo winners of ". With a
  // 12-character month such as January 2020 that leaves (78 - 17 - 12) / 2 = 24 spaces. The
  // carriage return stays at the end because Lines splits at the newline.
  EXPECT_EQ(Lines(run.out)[0], std::string((78 - 17 - MonthTitle(last_).size()) / 2, ' ') +
                                   "Brixo winners of " + MonthTitle(last_) + "\r");
  EXPECT_LT(run.out.find("1. Zo"), run.out.find("2. Ann"));
  EXPECT_EQ(run.out.find("Broke"), std::string::npos);
  EXPECT_EQ(Sysop({"bulletin", "--text", "--last-month"}).out, run.out);
  std::string upper;
  for (char c : MonthTitle(last_))
    upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_THAT(Sysop({"bulletin", "--month", month}).out, HasSubstr("WINNERS OF " + upper));
  const std::string page = Sysop({"bulletin", "--html", "--month", month}).out;
  EXPECT_THAT(page, HasSubstr("<title>Brixo winners of " + MonthTitle(last_) + "</title>"));
  EXPECT_THAT(page, HasSubstr("<p class=\"made\">Made <time datetime=\""));

  // A month not kept, and one whose file is not whole.
  run = Sysop({"bulletin", "--month", "2019-07"});
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.err, HasSubstr("brixo-2019-07.txt: not found; brixo-sysop history lists"));
  // The same file without its closing "end 1" line, by which a file cut short is told from a whole
  // one.
  WriteFile("brixo-2020-01.txt", "BRIXO standings 1\nmonth 2020-01\n1\t0\t1000\tBroke\n");
  run = Sysop({"history"});
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.err, HasSubstr("brixo-2020-01.txt: not a whole standings file"));
  EXPECT_EQ(Lines(run.out).size(), 3u) << "the other months still listed";
  EXPECT_EQ(Sysop({"bulletin", "--month", "2020-01"}).status, 1);
}

TEST_F(SysopTest, TheHtmlBulletinNamesTheMonthTheBbsAndWhenItWasMade) {
  WritePlayers({Player("Ann", "5000", 3)});
  RealClock clock;
  const std::string month = MonthTitle(*TournamentMonth(Today(clock).month, Today(clock)));
  EXPECT_THAT(Sysop({"bulletin", "--html"}).out,
              HasSubstr("<title>Brixo tournament leaders - " + month + "</title>"));
  WriteFile("brixo.conf", "bbs.name = Dark & <Stormy>\n");
  const std::string page = Sysop({"bulletin", "--html"}).out;
  EXPECT_THAT(page, HasSubstr("<title>Brixo tournament leaders - " + month +
                              " - Dark &amp; &lt;Stormy&gt;</title>"));
  EXPECT_THAT(page, HasSubstr("<p class=\"bbs\">Dark &amp; &lt;Stormy&gt;</p>"));
  // The page is made at the real time, so only the form is matched: date, T, eight characters of
  // time and an offset from UTC.
  EXPECT_THAT(page,
              ::testing::ContainsRegex(
                  "<time datetime=\"[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}[+-][0-9]{2}:[0-9]{2}\">"));
}

TEST_F(SysopTest, CheckQuietAndNightlySayNothingOfSoundFiles) {
  WritePlayers({Player("Ann", "5000", 3)});
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"check", "--quiet"}, std::vector<std::string>{"nightly"}}) {
    const Outcome run = Sysop(args);
    EXPECT_EQ(run.status, 0) << args[0];
    EXPECT_EQ(run.out + run.err, "") << args[0];
  }
  EXPECT_EQ(Sysop({"check"}).out, "BRIXO.DAT, BUSER.DAT: no faults\n");
  WritePlayers({Player("Ann", "5x", 3)});
  Outcome run = Sysop({"check", "--quiet"});
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.out, HasSubstr("BUSER.DAT record 1: money"));
  run = Sysop({"nightly"});
  EXPECT_EQ(run.status, 1);
  // nightly puts faults on the error stream, where check puts them on standard output.
  EXPECT_EQ(run.out, "");
  EXPECT_THAT(run.err, HasSubstr("brixo-sysop: BUSER.DAT record 1: money"));
  EXPECT_THAT(run.err, HasSubstr("nightly: 1 fault in "));

  // A data file others could open and lock is told too, with the command
  // that narrows it; the bulletins are still made from it.
  WritePlayers({Player("Ann", "5000", 3)});
  // Set after the players are written, so the mode is this one whatever the write left. 0666 has
  // one bit more than 0664: write for others.
  ASSERT_EQ(::chmod("buser.dat", 0666), 0);
  run = Sysop({"nightly"});
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.err, HasSubstr("buser.dat: mode 0666, should be 0664"));
  EXPECT_THAT(run.err, HasSubstr("nightly: 1 file more open than the door directory allows in "));
  EXPECT_THAT(run.err, HasSubstr("repair --modes' narrows them"));
}

}  // namespace
}  // namespace brixo::test
