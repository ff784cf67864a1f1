// check and repair on damaged files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "players/core/days.h"
#include "support/sysop_fixture.h"
#include "sysop/text.h"

namespace brixo::test {
namespace {

using ::testing::ElementsAreArray;

// Runs check and repair on files damaged in known ways. Each Damage row gives the file to write
// and the exact lines both commands must print; empty fault and repair lists mark a file that must
// pass untouched. The table test takes a row through check, repair and a second check, which must
// find nothing. The other tests damage brixo.dat, or put something that is no regular file where
// buser.dat belongs.
struct Damage {
  const char* label;
  std::vector<PlayerRecord> records;
  std::string tail;                   // bytes after the records
  std::vector<std::string> faults;    // check's lines
  std::vector<std::string> repairs;   // repair's lines
  std::vector<std::string> names;     // the names left, in order
};

// Takes the record by value, so a table row can change the date alone and keep Player's defaults
// for the rest.
PlayerRecord WithDate(PlayerRecord r, uint16_t date) {
  r.LastDate = date;
  return r;
}

// Built when called, not as a constant, because the repair lines for bad dates name yesterday.
std::vector<Damage> Damages() {
  // The month is counted from 0 in the bits above the five for the day, so 13 means month 14. The
  // word is 64512 + 416 = 64928, the number check must print.
  const uint16_t bad_month = static_cast<uint16_t>((126 << 9) | (13 << 5));  // month 14
  // Here 1 is February and 30 is day 31, which gives 64512 + 32 + 30 = 64574. Month and day are
  // each in range; together they name no day.
  const uint16_t feb_31 = static_cast<uint16_t>((126 << 9) | (1 << 5) | 30);
  std::string yesterday;
  PackedDateText(sysop::PackedYesterday(), yesterday);
  // The torn row is 96 + 40 = 136 bytes, which leaves 40 over. A 16-bit count one past 32767 wraps
  // to -32768, so repair sets the highest count, while Bob's 32767 is no fault.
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
      // The door admits these names and matches them byte for byte: each is
      // a caller's, kept as stored, and "Tab?by" is not "Tab\tby".
      {"names the door admits",
       {Player("", "10"), Player("Tab\tby", "10"), Player("Tab?by", "10"), Player("Dee", "10")},
       "", {}, {}, {"", "Tab\tby", "Tab?by", "Dee"}},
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
      {"a count turned negative", {Player("Ann", "10", -32768), Player("Bob", "10", 32767)},
       "",
       {"BUSER.DAT record 1: plays -32768 is negative"},
       {"BUSER.DAT record 1: plays -32768 set to 32767"},
       {"Ann", "Bob"}},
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
      EXPECT_EQ(check.status, 1);
      EXPECT_THAT(Lines(check.out), ElementsAreArray(d.faults));
    }
    EXPECT_EQ(ReadFile("buser.dat"), before) << "check wrote";

    // The rows share one directory. Without this, a backup left by the row before could pass for
    // the one this repair has to make.
    std::remove("BUSER.BAK");
    const Outcome repair = Sysop({"repair"});
    EXPECT_EQ(repair.status, 0) << repair.err;
    if (d.repairs.empty())
      EXPECT_EQ(repair.out, "BRIXO.DAT, BUSER.DAT: no faults, nothing changed\n");
    else
      EXPECT_THAT(Lines(repair.out), ElementsAreArray(d.repairs));
    // ReadPlayers ignores a short tail, so the names prove which records were kept and in what
    // order; that the torn bytes are gone is shown by the second check.
    std::vector<std::string> names;
    for (const PlayerRecord& r : ReadPlayers())
      names.push_back(r.Name);
    EXPECT_THAT(names, ElementsAreArray(d.names));
    if (!d.faults.empty()) {
      EXPECT_EQ(ReadFile("BUSER.BAK"), before) << "the previous file is kept";
    }

    check = Sysop({"check"});
    EXPECT_EQ(check.status, 0) << check.out;
  }
}

TEST_F(SysopTest, GameDataFileFaults) {
  struct Case {
    const char* label;
    std::optional<std::string> bytes;
    std::string fault;
  };
  // No value means no file, while "" means an empty one. The month takes two bytes, low byte
  // first, so a lone 5 is not enough. The length 2 is given because the zero byte would otherwise
  // end the string after one.
  const Case cases[] = {
      {"missing", std::nullopt,
       (fs::current_path() / "BRIXO.DAT").string() +
           ": no such file (the door makes BRIXO.DAT at its first start; is this the door "
           "directory?)"},
      {"empty", "", "BRIXO.DAT: holds no readable month"},
      {"one byte", "\x05", "BRIXO.DAT: holds no readable month"},
      {"month 13", std::string("\x0D\0", 2), "BRIXO.DAT: holds no readable month"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Clears the fixture's file and the one the previous repair wrote, so that the missing case
    // really has none.
    std::remove("brixo.dat");
    if (c.bytes)
      WriteFile("brixo.dat", *c.bytes);
    WritePlayers({Player("Ann", "10")});
    const Outcome check = Sysop({"check"});
    EXPECT_EQ(check.status, 1);
    EXPECT_EQ(check.out, c.fault + "\n");
    // As the door does with a month it cannot read: today's, and no reset.
    EXPECT_EQ(Sysop({"repair"}).status, 0);
    EXPECT_EQ(ReadFile("brixo.dat"), ThisMonth());
    // A reset sets the money to "0", so "10" shows that none took place.
    EXPECT_EQ(ReadPlayers()[0].Money, "10");
    EXPECT_EQ(Sysop({"check"}).status, 0);
  }
}

TEST_F(SysopTest, APlayerFileThatCannotBeReadIsNotCalledMissing) {
  WriteFile("brixo.dat", ThisMonth());
  // A plain open of a FIFO for reading waits for a writer, and none comes here: a check that did
  // so would hang instead of reporting.
  ASSERT_EQ(::mkfifo("buser.dat", 0666), 0);
  Outcome check = Sysop({"check"});
  EXPECT_EQ(check.status, 1);
  const std::string path = (fs::current_path() / "buser.dat").string();
  EXPECT_EQ(check.out, "BUSER.DAT: cannot be read: " + path + " is a FIFO, not a regular file\n");
  std::remove("buser.dat");
  // On Linux a directory can be opened for reading and fails only at the read, so a successful
  // open does not prove a regular file.
  ASSERT_EQ(::mkdir("buser.dat", 0755), 0);
  check = Sysop({"check"});
  EXPECT_EQ(check.status, 1);
  EXPECT_EQ(check.out,
            "BUSER.DAT: cannot be read: " + path + " is a directory, not a regular file\n");
}

}  // namespace
}  // namespace brixo::test
