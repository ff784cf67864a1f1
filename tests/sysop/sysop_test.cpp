/*
 * Runs the sysop's commands inside the test process on small player files and checks the exit
 * status, both output streams and the bytes left on disk. A test writes buser.dat, calls Sysop()
 * with the arguments as typed, then reads the files back; the fixture supplies a sound brixo.dat
 * first, so a reported fault is one the test planted. The bulletin tests instead compare what is
 * drawn with the game's own screen, cell by cell, and the sort and visit log tests also call their
 * code directly. Run size, TMPDIR and file size limit belong to the whole process, so they are
 * changed inside small scopes.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "players/core/days.h"
#include "players/highscores.h"
#include "players/listing/listing_draw.h"
#include "support/player_files.h"
#include "sysop/bulletin.h"
#include "sysop/cli.h"
#include "sysop/extsort.h"
#include "sysop/faults.h"
#include "sysop/text.h"
#include "sysop/visitlog.h"

namespace brixo::test {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// What one run left behind. Status 0 is success, 1 a failure or, for check, faults found, and 2
// wrong usage.
struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// Calls the command in this process rather than starting a program, so a run size, environment
// variable or file size limit set by the test holds for the run. The settings are read again at
// each call.
Outcome Sysop(std::vector<std::string> args) {
  std::ostringstream out, err;
  const int status = sysop::RunSysop(args, ReadSettings(), out, err);
  return {status, out.str(), err.str()};
}

// Splits at "\n" and drops it. A last line without a line end still counts, so "a\nb" and "a\nb\n"
// both give two lines; tests that care about the final line end compare the whole text.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// The month as brixo.dat holds it: two bytes, low byte first, so June is 06 00. The braces list
// the characters one by one, which keeps the zero byte that a C string would end at.
std::string ThisMonth() {
  const int month = sysop::CurrentMonth();
  return std::string{static_cast<char>(month), '\0'};
}

class SysopTest : public InTempDir {
 protected:
  // The base goes first, so that the file lands in the directory it sets up. Without brixo.dat,
  // check would add its "not found" line to the faults a test expects.
  void SetUp() override {
    InTempDir::SetUp();
    WriteFile("brixo.dat", ThisMonth());
  }
};

// -- check and repair -------------------------------------------------------

struct Damage {
  const char* label;
  std::vector<PlayerRecord> records;
  std::string tail;                   // bytes after the records
  // Empty for sound records: check must then exit with 0 and print its one "no faults" line.
  std::vector<std::string> faults;    // check's lines
  std::vector<std::string> repairs;   // repair's lines
  // Compared in file order, which shows both that the right records were dropped and that the rest
  // kept their places.
  std::vector<std::string> names;     // the names left, in order
};

// Puts a raw packed value in the record, even one that stands for no real day, and leaves the
// other fields at Player's defaults.
PlayerRecord WithDate(PlayerRecord r, uint16_t date) {
  r.LastDate = date;
  return r;
}

std::vector<Damage> Damages() {
  const uint16_t bad_month = static_cast<uint16_t>((126 << 9) | (13 << 5));  // month 14
  const uint16_t feb_31 = static_cast<uint16_t>((126 << 9) | (1 << 5) | 30);
  // Repair gives a bad date yesterday's value, the same one allow uses, so the caller may play
  // today. The text depends on the day of the test and is therefore worked out here.
  std::string yesterday;
  PackedDateText(sysop::PackedYesterday(), yesterday);
  // In "torn tail" the file is 96 + 40 = 136 bytes, so 40 are left over. The tab in "Tab\tby" is
  // printed as its CP437 glyph, E2 97 8B in UTF-8, and the literal is split there because the b of
  // "by" would count as a hex digit of the escape. The numbers in repair's lines are places in the
  // file before the repair: the second twin is still called record 4 after record 3 was dropped.
  return {
      {"torn tail", {Player("Ann", "1200")}, std::string(40, 'x'),
       {"BUSER.DAT: the size is not a multiple of 96: a torn record of 40 bytes at the end"},
       {"BUSER.DAT: a torn record of 40 bytes cut off the end"}, {"Ann"}},
      {"bad amounts", {Player("Ann", "12x"), Player("Bob", "5", 1, "-3"), Player("Cy", "")}, "",
       {"BUSER.DAT record 1: money \"12x\" is not a valid amount",
        "BUSER.DAT record 2: best \"-3\" is not a valid amount",
        "BUSER.DAT record 3: money \"\" is not a valid amount"},
       {"BUSER.DAT record 1: money \"12x\" set to \"0\"",
        "BUSER.DAT record 2: best \"-3\" set to \"0\"",
        "BUSER.DAT record 3: money \"\" set to \"0\""},
       {"Ann", "Bob", "Cy"}},
      {"names", {Player("", "10"), Player("Tab\tby", "10"), Player("Dee", "10")}, "",
       {"BUSER.DAT record 1: the name is empty",
        "BUSER.DAT record 2: the name \"Tab\xE2\x97\x8B" "by\" holds control characters"},
       {"BUSER.DAT record 1: a record without a name dropped",
        "BUSER.DAT record 2: control characters in the name \"Tab\xE2\x97\x8B" "by\" replaced: "
        "\"Tab?by\""},
       {"Tab?by", "Dee"}},
      {"twins", {Player("Ann", "10"), Player("Bob", "20"), Player("Ann", "30"), Player("Ann", "40")},
       "",
       {"BUSER.DAT record 3: a second record for \"Ann\" (the door uses record 1)",
        "BUSER.DAT record 4: a second record for \"Ann\" (the door uses record 1)"},
       {"BUSER.DAT record 3: a second record for \"Ann\" dropped (the door uses record 1)",
        "BUSER.DAT record 4: a second record for \"Ann\" dropped (the door uses record 1)"},
       {"Ann", "Bob"}},
      // Case counts, as at admission: these are two callers.
      {"case twins are two callers", {Player("ann", "10"), Player("Ann", "10")}, "", {}, {},
       {"ann", "Ann"}},
      {"dates", {WithDate(Player("Ann", "10"), bad_month), WithDate(Player("Bob", "10"), feb_31)},
       "",
       {"BUSER.DAT record 1: the date " + std::to_string(bad_month) +
            " cannot be unpacked into a day",
        "BUSER.DAT record 2: the date " + std::to_string(feb_31) + " cannot be unpacked into a day"},
       {"BUSER.DAT record 1: a date that cannot be unpacked set to " + yesterday,
        "BUSER.DAT record 2: a date that cannot be unpacked set to " + yesterday},
       {"Ann", "Bob"}},
  };
}

// Takes each damaged file through check, repair and check again. The first check must name the
// faults and leave the file alone, the repair must mend them and keep a backup, and the last check
// must find nothing more.
TEST_F(SysopTest, CheckReportsAndRepairMendsEveryFault) {
  for (const Damage& d : Damages()) {
    SCOPED_TRACE(d.label);
    WritePlayers(d.records, d.tail);
    const std::string before = ReadFile("buser.dat");
    Outcome check = Sysop({"check"});
    if (d.faults.empty()) {
      EXPECT_EQ(check.status, 0);
      EXPECT_EQ(check.out, "BRIXO.DAT, BUSER.DAT: no faults\n");
    } else {
      // Faults found are status 1, so a script can tell a damaged file from a sound one without
      // reading the output.
      EXPECT_EQ(check.status, 1);
      EXPECT_THAT(Lines(check.out), ElementsAreArray(d.faults));
    }
    EXPECT_EQ(ReadFile("buser.dat"), before) << "check wrote";

    // Clears the backup of the case before, so that a BUSER.BAK found below was made by this
    // repair.
    std::remove("BUSER.BAK");
    const Outcome repair = Sysop({"repair"});
    // Repair exits with 0 whether it mended something or found nothing to do, unlike check.
    EXPECT_EQ(repair.status, 0) << repair.err;
    if (d.repairs.empty())
      EXPECT_EQ(repair.out, "BRIXO.DAT, BUSER.DAT: no faults, nothing changed\n");
    else
      EXPECT_THAT(Lines(repair.out), ElementsAreArray(d.repairs));
    std::vector<std::string> names;
    for (const PlayerRecord& r : ReadPlayers())
      names.push_back(r.Name);
    EXPECT_THAT(names, ElementsAreArray(d.names));
    if (!d.faults.empty()) {
      EXPECT_EQ(ReadFile("BUSER.BAK"), before) << "the previous file is kept";
    }

    // A mend must not bring a new fault with it, such as a replaced name that now equals another
    // record's.
    check = Sysop({"check"});
    EXPECT_EQ(check.status, 0) << check.out;
  }
}

TEST_F(SysopTest, GameDataFileFaults) {
  struct Case {
    const char* label;
    // No value means that the file does not exist, which is a different fault from an empty file.
    std::optional<std::string> bytes;
    std::string fault;
  };
  // The month needs both bytes and must lie in 1 to 12. "month 13" gives its length of 2 because
  // its second byte is zero and would otherwise end the string.
  const Case cases[] = {
      {"missing", std::nullopt, "BRIXO.DAT: not found (the door makes it at its first start)"},
      {"empty", "", "BRIXO.DAT: holds no readable month"},
      {"one byte", "\x05", "BRIXO.DAT: holds no readable month"},
      {"month 13", std::string("\x0D\0", 2), "BRIXO.DAT: holds no readable month"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The round before ended with a repaired file, which would hide the "missing" case.
    std::remove("brixo.dat");
    if (c.bytes)
      WriteFile("brixo.dat", *c.bytes);
    WritePlayers({Player("Ann", "10")});
    const Outcome check = Sysop({"check"});
    EXPECT_EQ(check.status, 1);
    // The whole output is compared, so the sound player file must add no line of its own.
    EXPECT_EQ(check.out, c.fault + "\n");
    // As the door does with a month it cannot read: today's, and no reset.
    EXPECT_EQ(Sysop({"repair"}).status, 0);
    EXPECT_EQ(ReadFile("brixo.dat"), ThisMonth());
    // An unreadable month is no sign that a new month has begun, so the money of 10 must survive
    // the repair.
    EXPECT_EQ(ReadPlayers()[0].Money, "10");
    EXPECT_EQ(Sysop({"check"}).status, 0);
  }
}

// -- the write commands -----------------------------------------------------

TEST_F(SysopTest, SetTakesAmountsByTheGamesRules) {
  struct Case {
    std::vector<std::string> args;
    int status;
    // The fields expected after the run. For a refused value they are the starting ones: money
    // 700, best 1000, plays 1.
    std::string money, best;
    int16_t plays;
  };
  // Leading zeros go and digits after the second decimal are cut, not rounded: 0012.345 becomes
  // 12.34. A bare .5 gains its zero. For plays, 32768 is one more than an int16_t can hold. A
  // refused value or an unknown field is wrong usage, status 2.
  const Case cases[] = {
      {{"money", "0012.345"}, 0, "12.34", "1000", 1},
      {{"money", ".5"}, 0, "0.5", "1000", 1},
      {{"best", "2500"}, 0, "700", "2500", 1},
      {{"plays", "7"}, 0, "700", "1000", 7},
      {{"money", "12x"}, 2, "700", "1000", 1},
      {{"money", "-5"}, 2, "700", "1000", 1},
      {{"money", std::string(26, '9')}, 2, "700", "1000", 1},
      {{"money", std::string(24, '9') + ".5"}, 2, "700", "1000", 1},  // 27 characters
      {{"plays", "32768"}, 2, "700", "1000", 1},
      {{"plays", "-1"}, 2, "700", "1000", 1},
      {{"colour", "1"}, 2, "700", "1000", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    // Written anew for each case, since an accepted value changes the file. Ann is the second
    // record, so a command that wrote to the first one instead would show up in Zed's money.
    WritePlayers({Player("Zed", "5"), Player("Ann", "700")});
    std::vector<std::string> args = {"set", "Ann"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome run = Sysop(args);
    EXPECT_EQ(run.status, c.status) << run.err;
    const PlayerRecord ann = ReadPlayers()[1];
    EXPECT_EQ(ann.Money, c.money);
    EXPECT_EQ(ann.Best, c.best);
    EXPECT_EQ(ann.Plays, c.plays);
    // The record that was not named must come through unchanged, whether the value was taken or
    // refused.
    EXPECT_EQ(ReadPlayers()[0].Money, "5");
  }
}

TEST_F(SysopTest, NamesAreFoundAsTheAdmissionFindsThem) {
  // The first exact match: case and leading blanks count; the typed UTF-8
  // name maps onto the CP437 bytes the door holds.
  WritePlayers({Player("ann", "1"), Player(" Ann", "2"), Player("Ann", "3"), Player("Ann", "4"),
                Player("J\x81rgen", "5")});
  // Records 3 and 4 are both "Ann" and the first of them is taken. "ann" and " Ann" come earlier
  // in the file but are other names.
  EXPECT_EQ(Sysop({"set", "Ann", "money", "30"}).status, 0);
  // The UTF-8 pair C3 BC must be turned into the CP437 byte 81 before the comparison, or record 5
  // would not be found.
  EXPECT_EQ(Sysop({"set", "J\xC3\xBCrgen", "money", "50"}).status, 0);
  const Outcome missing = Sysop({"set", "ANN", "money", "1"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "brixo-sysop: BUSER.DAT: no record for \"ANN\"\n");
  std::vector<std::string> money;
  for (const PlayerRecord& r : ReadPlayers())
    money.push_back(r.Money);
  // Looks at all five records, so that a write to the wrong one is seen: just the third and fifth
  // may differ from the start.
  EXPECT_THAT(money, ElementsAreArray({"1", "2", "30", "4", "50"}));
  EXPECT_THAT(Sysop({"show", "Ann"}).out, HasSubstr("Record:     3 of 5\n"));
}

// BUSER.BAK holds the file as it was just before the latest command that wrote. The test keeps the
// bytes before each write as first, second and third and compares the backup with them in turn, so
// the commands must stay in this order.
TEST_F(SysopTest, RemoveAllowAndResetKeepTheFileBefore) {
  // Ann's last date is today, so she has had her game and allow has something to do.
  WritePlayers({Player("Ann", "700", 3, "900", sysop::PackedToday()), Player("Bob", "1500", 2),
                Player("Cy", "20")});
  const std::string first = ReadFile("buser.dat");

  Outcome run = Sysop({"allow", "Ann"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "BUSER.DAT: \"Ann\" may play again today\n");
  EXPECT_EQ(ReadPlayers()[0].LastDate, sysop::PackedYesterday());
  EXPECT_EQ(ReadFile("BUSER.BAK"), first);
  // Nothing to allow: no write.
  const std::string second = ReadFile("buser.dat");
  // Had this run written the file anyway, the backup would now hold the second state instead of
  // the first, and the file from before the real change would be lost.
  run = Sysop({"allow", "Ann"});
  EXPECT_EQ(run.out, "BUSER.DAT: \"Ann\" may already play today\n");
  EXPECT_EQ(ReadFile("BUSER.BAK"), first);

  EXPECT_EQ(Sysop({"remove", "Bob"}).status, 0);
  EXPECT_EQ(ReadFile("BUSER.BAK"), second);
  // ASSERT rather than EXPECT, because the next line indexes the second record.
  ASSERT_EQ(ReadPlayers().size(), 2u);
  EXPECT_EQ(ReadPlayers()[1].Name, "Cy");

  const std::string third = ReadFile("buser.dat");
  // Reset must also bring the month file up to date. The length is given because the second byte
  // is zero.
  WriteFile("brixo.dat", std::string("\x05\0", 2));
  EXPECT_EQ(Sysop({"reset"}).status, 0);
  EXPECT_EQ(ReadFile("BUSER.BAK"), third);
  EXPECT_EQ(ReadFile("brixo.dat"), ThisMonth());
  for (const PlayerRecord& r : ReadPlayers()) {
    EXPECT_EQ(r.Money, "0");
    EXPECT_EQ(r.Plays, 0);
  }
  // Reset clears money and plays but keeps the best result, so Ann still has her 900.
  EXPECT_EQ(ReadPlayers()[0].Best, "900");
}

// Covers a missing command, an unknown one, missing or surplus arguments, an unknown option or
// sort key, and a date that is not in the calendar. Each must end with 2 and point to the help.
TEST_F(SysopTest, WrongUsageIsStatusTwo) {
  const std::vector<std::vector<std::string>> wrong = {
      {},
      {"frobnicate"},
      {"show"},
      {"set", "Ann", "money"},
      {"list", "--sort", "money"},
      {"list", "extra"},
      {"bulletin", "--pdf"},
      {"bulletin", "-o"},
      {"log", "--since", "2026-02-30"},
      {"check", "now"},
      {"-d"},
  };
  for (const auto& args : wrong) {
    const Outcome run = Sysop(args);
    EXPECT_EQ(run.status, 2) << ::testing::PrintToString(args);
    EXPECT_THAT(run.err, HasSubstr("Try 'brixo-sysop --help'."));
  }
  EXPECT_EQ(Sysop({"--help"}).status, 0);
  EXPECT_THAT(Sysop({"--version"}).out, HasSubstr("brixo-sysop "));
  // The usage is right here but the directory does not exist, so this is a failure of the run,
  // status 1 and not 2.
  const Outcome nodir = Sysop({"-d", "no/such/dir", "check"});
  EXPECT_EQ(nodir.status, 1);
  EXPECT_THAT(nodir.err, HasSubstr("no/such/dir"));
}

// Bob leads by 0.25, so the cents must count in the order. Cy's money is no amount and his date
// 0xFFFF no day, and he must come last in both of those orders.
TEST_F(SysopTest, ListsInTheTournamentOrder) {
  WritePlayers({Player("Ann", "1500.5", 2, "1600", PackDate(6, 14, 2026)),
                Player("Bob", "1500.75", 5, "3000", PackDate(6, 20, 2026)),
                Player("Cy", "junk", 1, "9000", 0xFFFF),
                Player("Dee", "1500.5", 9, "100", PackDate(6, 1, 2026))});
  // Takes width characters of each line from a fixed position, trims the padding and removes the
  // heading, so the result holds one entry a player.
  auto column = [](const std::string& out, size_t from, size_t width) {
    std::vector<std::string> got;
    for (const std::string& line : Lines(out))
      got.push_back(TrimRight(line.substr(from, width)));
    got.erase(got.begin());
    return got;
  };
  // The name column starts after rank and record (6 + 2 + 6 + 2).
  EXPECT_THAT(column(Sysop({"list"}).out, 16, 40), ElementsAreArray({"Bob", "Ann", "Dee", "Cy"}));
  EXPECT_THAT(column(Sysop({"list", "--sort", "plays"}).out, 16, 40),
              ElementsAreArray({"Dee", "Bob", "Ann", "Cy"}));
  EXPECT_THAT(column(Sysop({"list", "--sort", "best"}).out, 16, 40),
              ElementsAreArray({"Cy", "Bob", "Ann", "Dee"}));
  EXPECT_THAT(column(Sysop({"list", "--sort", "date"}).out, 16, 40),
              ElementsAreArray({"Bob", "Ann", "Dee", "Cy"}));
  // Sorting by name changes the rows but not the ranks: Ann is listed first and still shows rank
  // 2.
  EXPECT_THAT(column(Sysop({"list", "--sort", "name"}).out, 0, 6),
              ElementsAreArray({"     2", "     1", "     4", "     3"}));
}

// -- sorting in bounded memory -----------------------------------------------

// The sorts' run size and TMPDIR (unset for nullptr) while it lives.
class SortRuns {
 public:
  // Remembers TMPDIR before changing it. The value is copied into a string because a later setenv
  // or unsetenv may overwrite what getenv points to.
  SortRuns(size_t bytes, const char* dir) {
    if (const char* old = std::getenv("TMPDIR"))
      old_ = old;
    sysop::SetSortRunBytes(bytes);
    if (dir != nullptr)
      setenv("TMPDIR", dir, 1);
    else
      unsetenv("TMPDIR");
  }
  // A copy would restore the settings a second time, perhaps while another object's settings
  // should still hold.
  SortRuns(const SortRuns&) = delete;
  SortRuns& operator=(const SortRuns&) = delete;
  // A size of 0 brings back the default. This also runs when a test leaves the scope early, so
  // later tests do not inherit tiny runs.
  ~SortRuns() {
    sysop::SetSortRunBytes(0);
    if (old_)
      setenv("TMPDIR", old_->c_str(), 1);
    else
      unsetenv("TMPDIR");
  }

 private:
  // Empty when TMPDIR was not set at all; the destructor then unsets it rather than leaving an
  // empty value.
  std::optional<std::string> old_;
};

// Sorted, since a directory gives its entries in no fixed order.
std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

struct Keyed {
  uint32_t key;
  uint32_t tie;
};

// Ties on key are settled by tie, which differs for each item of the test. No two items are then
// equal, and there is exactly one right order to compare with.
struct KeyedOrder {
  bool operator()(const Keyed& a, const Keyed& b) const {
    return a.key != b.key ? a.key < b.key : a.tie < b.tie;
  }
};

class SysopSortTest : public InTempDir {};

TEST_F(SysopSortTest, OrderIsTheSameForEveryRunSize) {
  // A fixed seed, so that a failure can be repeated.
  std::mt19937 random(12);
  std::vector<Keyed> items;
  // Only 50 different keys for 1000 items, so equal keys are bound to end up in different runs and
  // the merge has to order them by tie.
  for (uint32_t i = 0; i < 1000; ++i)
    items.push_back({static_cast<uint32_t>(random() % 50), i});
  std::vector<Keyed> sorted = items;
  std::sort(sorted.begin(), sorted.end(), KeyedOrder{});
  mkdir("runs", 0755);
  // One item a run (1000 runs: two passes of 16-way merges before the last),
  // a few, one block an item, and the default (all in memory).
  for (size_t run_items : {1, 3, 16, 100, 0}) {
    SCOPED_TRACE(run_items);
    // Keyed takes 8 bytes, so the limits are 8, 24, 128 and 800 bytes, and 0 for the default.
    SortRuns runs(run_items * sizeof(Keyed), "runs");
    sysop::ExternalSort<Keyed, KeyedOrder> sort;
    for (const Keyed& item : items)
      sort.Add(item);
    // Ends the adding; items are read back with Next only after this, also for a sort that was
    // given none.
    sort.Finish();
    // The sort is still alive and about to read its runs. An unlinked file stays readable through
    // its open descriptor, so nothing is left behind even if the process dies.
    EXPECT_THAT(Entries("runs"), ::testing::IsEmpty()) << "the runs are unlinked at once";
    std::vector<Keyed> got;
    for (Keyed item; sort.Next(item);)
      got.push_back(item);
    ASSERT_EQ(got.size(), sorted.size());
    // The sizes were asserted equal just before, as this form of std::equal trusts the second
    // range to be long enough.
    EXPECT_TRUE(std::equal(got.begin(), got.end(), sorted.begin(),
                           [](const Keyed& a, const Keyed& b) {
                             return a.key == b.key && a.tie == b.tie;
                           }));
  }
  // With nothing added, the first Next must already report the end.
  sysop::ExternalSort<Keyed, KeyedOrder> empty;
  empty.Finish();
  Keyed item{};
  EXPECT_FALSE(empty.Next(item));
}

// Records that try every order and fault: ties of money written differently,
// names that differ in case or only past a prefix, bytes above 127, control
// characters that become twins once mended, empty names, bad dates and
// amounts, second records of a name, a torn tail.
void WriteAwkwardPlayers() {
  const uint16_t bad_date = static_cast<uint16_t>((126 << 9) | (13 << 5));
  // The amounts 1.5, 001.50 and 1.50 are one value in three spellings, so these records must be
  // ordered by something other than money. Bo\x01 and Bo\x02 both become "Bo?" when repaired.
  std::vector<PlayerRecord> records = {
      Player("Ann", "1.5", 3, "10", PackDate(6, 2, 2026)),
      Player("ann", "001.50", 3, "10.0", PackDate(6, 2, 2026)),
      Player("ANN", "1.50", 7, "junk", bad_date),
      Player("Ann", "99", 1, "5"),
      Player("Bo\x01", "7", 2, "7"),
      Player("Bo\x02", "7", 2, "7"),
      Player("", "5"),
      Player("\x80ric", "0", 0, "0", 0xFFFF),
      Player("\xE9t\xE9", "", 4, "1.", PackDate(5, 30, 2026)),
      Player("Ann", "12x", -2, "-3"),
      Player("Zed", "99.0", 9, "99"),
      Player("Ze", "5.05", 9, ".5"),
      Player("Zed", "0", 9, "0"),
  };
  // The names repeat after 17, so P0 to P12 occur twice: record i = 17 is a second P0, with money
  // 2 where the first has 0. The small remainders give many ties in money, plays, best and date.
  for (int i = 0; i < 30; ++i)
    records.push_back(Player("P" + std::to_string(i % 17), std::to_string(i % 5),
                             static_cast<int16_t>(i % 4), std::to_string(i % 3),
                             PackDate(6, static_cast<int16_t>(1 + i % 9), 2026)));
  WritePlayers(records, "torn");
}

TEST_F(SysopTest, ReadersGiveTheSameBytesWithTinyRuns) {
  mkdir("runs", 0755);
  // 17 commands in the end: check, 15 forms of list from three formats and five orders, and
  // repair. An empty string in the loops below means that the option is left out.
  std::vector<std::vector<std::string>> commands = {{"check"}};
  for (const char* format : {"--json", "--csv", ""}) {
    for (const char* sort : {"", "name", "plays", "best", "date"}) {
      std::vector<std::string> list = {"list"};
      if (*format != '\0')
        list.push_back(format);
      if (*sort != '\0')
        list.insert(list.end(), {"--sort", sort});
      commands.push_back(list);
    }
  }
  commands.push_back({"repair"});  // last: it mends the file
  for (const auto& command : commands) {
    SCOPED_TRACE(command.size() > 1 ? command[1] + (command.size() > 2 ? " " + command.back() : "")
                                    : command[0]);
    // Both runs of a command must start from the same bytes, and repair changes the file, so it is
    // written again before each.
    WriteAwkwardPlayers();
    // The run with the default size is the reference for the one with tiny runs.
    const Outcome memory = Sysop(command);
    const std::string file = ReadFile("buser.dat");
    WriteAwkwardPlayers();
    Outcome runs;
    {
      // One byte is less than an item needs, so each item becomes a run of its own. The scope ends
      // before the comparisons and puts the settings back.
      SortRuns tiny(1, "runs");  // one item a run
      runs = Sysop(command);
    }
    EXPECT_EQ(runs.status, memory.status);
    EXPECT_EQ(runs.out, memory.out);
    EXPECT_EQ(runs.err, memory.err);
    EXPECT_EQ(ReadFile("buser.dat"), file);
    EXPECT_THAT(Entries("runs"), ::testing::IsEmpty());
  }
  // What repair made of the twins once mended: the door's first record kept.
  EXPECT_THAT(ReadFile("BUSER.BAK"), HasSubstr("Bo\x02"));
  // Repair was the last command, so the file read here is its result.
  const std::vector<PlayerRecord> left = ReadPlayers();
  // Replacing the control characters turned two different names into the same "Bo?", and repair
  // had to see that and drop the second record.
  EXPECT_EQ(std::count_if(left.begin(), left.end(),
                          [](const PlayerRecord& r) { return r.Name == "Bo?"; }),
            1);
}

TEST_F(SysopTest, AReadOnlyDoorDirectorySortsInTmp) {
  // Permission bits do not stop root, so the directory would not really be read-only.
  if (geteuid() == 0)
    GTEST_SKIP() << "root may write a directory of mode 0555";
  WriteAwkwardPlayers();
  // Taken while the directory can still be written, as the reference.
  const Outcome memory = Sysop({"list", "--sort", "name"});
  Outcome runs;
  chmod(".", 0555);
  {
    // With TMPDIR unset the sort has to choose a place itself, and the current directory, now of
    // mode 0555, cannot take its files.
    SortRuns tiny(1, nullptr);
    runs = Sysop({"list", "--sort", "name"});
  }
  // Put back before the expectations, so that the directory can be cleaned up even when one of
  // them fails.
  chmod(".", 0755);
  EXPECT_EQ(runs.status, 0) << runs.err;
  EXPECT_EQ(runs.out, memory.out);
}

TEST_F(SysopTest, AFailingTemporaryFileIsAnErrorAndLeavesNothing) {
  WriteAwkwardPlayers();
  const std::string before = ReadFile("buser.dat");
  mkdir("runs", 0755);
  struct Case {
    const char* label;
    const char* dir;
    // The most bytes a file may grow to during the run; no value means no limit.
    std::optional<rlim_t> limit;  // a full disk
    const char* message;
  };
  // The first case fails when the file is made, the second when it is written: past the 200 bytes
  // the write is refused with "File too large".
  const Case cases[] = {
      {"no directory", "no/such/dir", std::nullopt,
       "brixo-sysop: cannot make a temporary sort file in no/such/dir: "
       "No such file or directory\n"},
      {"full disk", "runs", 200,
       "brixo-sysop: cannot write a temporary sort file in runs: File too large\n"},
  };
  for (const Case& c : cases) {
    for (const std::vector<std::string>& command : std::vector<std::vector<std::string>>{
             {"list"}, {"list", "--sort", "name"}, {"check"}, {"repair"}}) {
      SCOPED_TRACE(std::string(c.label) + ": " + command.back());
      Outcome run;
      {
        SortRuns tiny(1, c.dir);
        // Held in an optional so that the limit is set just for the cases that have one. It is
        // lifted at the closing brace, before the test goes on to use files itself.
        std::optional<FileSizeLimit> limit;
        if (c.limit)
          limit.emplace(*c.limit);
        run = Sysop(command);
      }
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err, c.message);
      EXPECT_EQ(run.out, "") << "the sorts fail before the first line";
      // Repair must finish its sorting before it touches the player file, so a failure there
      // changes nothing and makes no backup.
      EXPECT_EQ(ReadFile("buser.dat"), before);
      EXPECT_FALSE(fs::exists("BUSER.BAK"));
      EXPECT_THAT(Entries("runs"), ::testing::IsEmpty());
    }
  }
}

// -- the bulletin -------------------------------------------------------------

TEST_F(SysopTest, AnsiBulletinShowsTheGamesListing) {
  // Compares the bulletin with the screen the game itself draws, for a nearly empty, a short and a
  // longer list.
  for (size_t count : {0u, 3u, 12u}) {
    SCOPED_TRACE(count);
    std::vector<PlayerRecord> records;
    // Long names with a CP437 byte, and amounts that rise by 37: player 0 has 1000.5, player 2 has
    // 1074.5. The file order is thus the reverse of the tournament order.
    for (size_t i = 0; i < count; ++i)
      records.push_back(Player("Player \x81" + std::to_string(i) + std::string(30, 'x'),
                               std::to_string(1000 + 37 * i) + ".5", static_cast<int16_t>(i)));
    records.push_back(Player("Broke", "0"));
    // A name with an escape and a bell: the caller is sent "?" for each.
    records.push_back(Player("Evil\x1b[2J\a", "999999"));
    WritePlayers(records);

    // The game's local screen is the expected picture, drawn from the same files.
    Context game;
    game.session.LocalMode = 1;
    ShowHighScores(game);

    std::string bytes;
    ASSERT_EQ(sysop::MakeBulletin(sysop::BulletinKind::kAnsi, bytes), kFileOk);
    // Plays the bytes through a console as a caller's terminal would, so the test judges what is
    // seen and not which escape sequences were chosen.
    Console shown;
    for (char c : bytes)
      shown.AnsiWrite(static_cast<uint8_t>(c));
    for (int row = 1; row <= kTextRows; ++row)
      for (int col = 1; col <= kColumns; ++col) {
        // The local screen can show a control character as a glyph, but the bulletin sends "?" for
        // it, so the expected cell is changed to match.
        Cell want = game.io.console.At(row, col);
        if (want.ch < 0x20 || want.ch == 0x7F)
          want.ch = '?';
        const Cell& got = shown.At(row, col);
        // A blank's foreground cannot be seen.
        if (want.ch == ' ' && got.ch == ' ')
          EXPECT_EQ(want.attr & 0x70, got.attr & 0x70) << row << "," << col;
        else
          EXPECT_EQ(want, got) << row << "," << col;
      }
    // At most 24 rows, none wider than 80 columns.
    size_t rows = 0;
    // Counts the line ends; stepping by 2 moves past the pair just found.
    for (size_t at = 0; (at = bytes.find("\r\n", at)) != std::string::npos; at += 2)
      ++rows;
    EXPECT_LE(rows, 24u);
    EXPECT_EQ(bytes.find('\n'), bytes.find("\r\n") + 1);
    EXPECT_EQ(bytes.find('\a'), std::string::npos);
    // The second search starts one byte after the first hit, so it would find the clear hidden in
    // Evil's name if that were sent as it stands.
    EXPECT_EQ(bytes.find("\x1b[2J", bytes.find("\x1b[2J") + 1), std::string::npos)
        << "only the bulletin's own clear";
    // Evil has the most money and so the first line of the list. ESC and BEL in the name have each
    // become "?", and the harmless "[2J" between them stays as text.
    EXPECT_NE(shown.RowText(9).find("Evil?[2J?"), std::string::npos) << shown.RowText(9);
  }
}

TEST_F(SysopTest, ListingOnAConsoleIsTheDoorsLocalScreen) {
  // Given in tournament order, because DrawHighScores gets this list directly while the game reads
  // its own from the file.
  const std::vector<PlayerRecord> leaders = {Player("Ann", "1234567", 3),
                                             Player("Eve\x1b[2J\a", "900", 12)};
  WritePlayers(leaders);
  Context game;
  game.session.LocalMode = 1;
  ShowHighScores(game);

  sysop::ConsoleListing drawn;
  const int banner_rows = DrawHighScores(drawn, leaders);
  const Console& screen = drawn.Screen();
  // Unlike the bulletin test, this one wants the cells equal without exception, control characters
  // and the colours of blanks included.
  for (int row = 1; row <= kRows; ++row)
    for (int col = 1; col <= kColumns; ++col)
      EXPECT_EQ(screen.At(row, col), game.io.console.At(row, col)) << row << "," << col;
  // The cursor must end in the same place too, which the cells alone would not show.
  EXPECT_EQ(screen.Row(), game.io.console.Row());
  EXPECT_EQ(screen.Col(), game.io.console.Col());
  // The BEL in Eve's name is drawn as a character and does not ring.
  EXPECT_EQ(screen.Bells(), 0);
  // The rows reported are the banner's: a blank row, then the headings.
  EXPECT_NE(TrimRight(screen.RowText(banner_rows)), "");
  EXPECT_EQ(TrimRight(screen.RowText(banner_rows + 1)), "");
  EXPECT_THAT(screen.RowText(banner_rows + 2), ::testing::StartsWith("   TOURNAMENT LEADERS"));
}

TEST(BulletinTextTest, LeavesOutTheBannerTheDrawingReports) {
  // Several heights, so that leaving out a fixed number of rows would fail: the count has to come
  // from the drawing.
  for (int banner_rows : {3, 5, 7}) {
    SCOPED_TRACE(banner_rows);
    sysop::ConsoleListing drawn;
    drawn.Clear(7, 0);
    for (int row = 0; row < banner_rows; ++row)
      drawn.Print(12, 0, "\xDC\xDC banner", true, TextOrigin::kProgram);
    drawn.Print(11, 0, "", true, TextOrigin::kProgram);
    drawn.Print(11, 0, "   TOURNAMENT LEADERS", true, TextOrigin::kProgram);
    drawn.Print(10, 0, "     1. Eve\a", true, TextOrigin::kOutside);
    // A plain title stands in for the banner, the blank row after it is kept, the BEL from outside
    // becomes "?", and the unused rows below the last line are not written.
    EXPECT_EQ(sysop::TextBulletin(drawn.Screen(), banner_rows),
              std::string(27, ' ') +
                  "Brixo Highscore Listing\r\n\r\n   TOURNAMENT LEADERS\r\n     1. Eve?\r\n");
  }
}

TEST_F(SysopTest, OutputFileIsWrittenWholeOrNotAtAll) {
  WritePlayers({Player("Ann", "1500")});
  WriteFile("old.txt", "the old bulletin");
  // An unusual mode, to show that the new bulletin takes over the old file's permissions.
  chmod("old.txt", 0640);
  ASSERT_EQ(Sysop({"bulletin", "--text", "-o", "old.txt"}).status, 0);
  EXPECT_THAT(ReadFile("old.txt"), HasSubstr("     1. Ann"));
  struct stat st {};
  stat("old.txt", &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  // A write that fails half-way (the file size limit stands in for a full
  // disk) leaves the old bulletin and no temporary file.
  const std::string before = ReadFile("old.txt");
  Outcome run;
  {
    // The HTML page is longer than 100 bytes, so the write fails after it has begun. The limit
    // ends with the scope, before the files are looked at.
    FileSizeLimit limit(100);
    run = Sysop({"bulletin", "--html", "-o", "old.txt"});
  }
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.err, HasSubstr("old.txt: File too large"));
  EXPECT_EQ(ReadFile("old.txt"), before);
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator("."))
    files.push_back(entry.path().filename().string());
  std::sort(files.begin(), files.end());
  // Just the two data files and the old bulletin: the unfinished output has been removed.
  EXPECT_THAT(files, ElementsAreArray({"brixo.dat", "buser.dat", "old.txt"}));
  EXPECT_EQ(Sysop({"bulletin", "-o", "no/such/dir/b.ans"}).status, 1);

  // A link to a bulletin kept elsewhere stays a link.
  mkdir("text", 0755);
  WriteFile("text/leaders.ans", "old");
  symlink("text/leaders.ans", "leaders.ans");
  ASSERT_EQ(Sysop({"bulletin", "-o", "leaders.ans"}).status, 0);
  struct stat link {};
  // lstat looks at the link itself; stat would follow it and report the file behind it. Had the
  // output replaced the name leaders.ans, this would now be a plain file and text/leaders.ans
  // would still say "old".
  lstat("leaders.ans", &link);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
  EXPECT_THAT(ReadFile("text/leaders.ans"), HasSubstr("TOURNAMENT LEADERS"));
}

// -- the visit log ------------------------------------------------------------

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
      "2026-06-17 12:00:05\t/bbs/node4/door.sys\tEve\tfini";
  std::istringstream in(log);
  std::ostringstream out, warnings;
  sysop::ShowVisitLog(in, "2026-06-15", out, warnings);
  EXPECT_THAT(Lines(warnings.str()),
              ElementsAreArray({"BRIXO_LOG line 2: 1 fields instead of 7, left out",
                                "BRIXO_LOG line 3: 6 fields instead of 7, left out",
                                "BRIXO_LOG line 5: no date and time, left out",
                                "BRIXO_LOG line 6: an unknown outcome, left out",
                                "BRIXO_LOG line 7: an amount that is not one, left out",
                                "BRIXO_LOG line 8: a count of rounds that is not a number, left out",
                                "BRIXO_LOG line 10: cut short (no line end), left out"}));
  const auto lines = Lines(out.str());
  ASSERT_EQ(lines.size(), 3u);  // the heading and two visits from June 15 on
  EXPECT_THAT(lines[1], HasSubstr("error: BUSER.DAT: No space left on device"));
  // The CP437 byte 81 of the log comes out as UTF-8.
  EXPECT_THAT(lines[2], HasSubstr("J\xC3\xBCrgen"));
  EXPECT_THAT(lines[2], HasSubstr("/bbs/node3/door.sys"));
}

}  // namespace
}  // namespace brixo::test
