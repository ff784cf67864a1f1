// check and repair on damaged files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
using ::testing::HasSubstr;

// One damaged player file and what the two commands must say of it. Empty `faults` means the file
// counts as sound: check exits 0 and repair changes nothing. `names` is read back after the
// repair, so it shows which records survived and in what order.
struct Damage {
  const char* label;
  std::vector<PlayerRecord> records;
  std::string tail;                  // bytes after the records
  std::vector<std::string> faults;   // check's lines
  std::vector<std::string> repairs;  // repair's lines
  std::vector<std::string> names;    // the names left, in order
};

PlayerRecord WithDate(PlayerRecord r, uint16_t date) {
  r.LastDate = date;
  return r;
}

std::vector<Damage> Damages() {
  // The packed date has the year from bit 9, the month from bit 5 and the day below, month and day
  // counted from 0. So 13 is a fourteenth month: 64512 + 416 = 64928, still within 16 bits.
  const uint16_t bad_month = static_cast<uint16_t>((126 << 9) | (13 << 5));  // month 14
  // Month 1 is February and day 30 the 31st: both numbers fit their bits, but there is no such
  // day, so a test of the month's range alone would pass it.
  const uint16_t feb_31 = static_cast<uint16_t>((126 << 9) | (1 << 5) | 30);
  // Repair puts yesterday in place of a broken date, the same date allow gives a caller who may
  // play again today.
  std::string yesterday;
  PackedDateText(sysop::PackedYesterday(Wall()), yesterday);
  // Record numbers in the repair lines are those of the file before the repair: with two twins,
  // the fourth record is still called 4 after the third is dropped. A negative count becomes
  // 32767, the largest an int16_t holds, and a bad amount becomes "0"; neither costs the caller
  // the record.
  return {
      {"torn tail",
       {Player("Ann", "1200")},
       std::string(40, 'x'),
       {"BUSER.DAT: the size is not a multiple of 96: a torn record of 40 bytes at the end"},
       {"BUSER.DAT: a torn record of 40 bytes cut off the end"},
       {"Ann"}},
      {"bad amounts",
       {Player("Ann", "12x"), Player("Bob", "5", 1, "-3"), Player("Cy", "")},
       "",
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
       "",
       {},
       {},
       {"", "Tab\tby", "Tab?by", "Dee"}},
      {"twins",
       {Player("Ann", "10"), Player("Bob", "20"), Player("Ann", "30"), Player("Ann", "40")},
       "",
       {"BUSER.DAT record 3: a second record for \"Ann\" (the door uses record 1)",
        "BUSER.DAT record 4: a second record for \"Ann\" (the door uses record 1)"},
       {"BUSER.DAT record 3: a second record for \"Ann\" dropped (the door uses record 1)",
        "BUSER.DAT record 4: a second record for \"Ann\" dropped (the door uses record 1)"},
       {"Ann", "Bob"}},
      // Case counts, as at admission: these are two callers.
      {"case twins are two callers",
       {Player("ann", "10"), Player("Ann", "10")},
       "",
       {},
       {},
       {"ann", "Ann"}},
      {"a count turned negative",
       {Player("Ann", "10", -32768), Player("Bob", "10", 32767)},
       "",
       {"BUSER.DAT record 1: plays -32768 is negative"},
       {"BUSER.DAT record 1: plays -32768 set to 32767"},
       {"Ann", "Bob"}},
      {"dates",
       {WithDate(Player("Ann", "10"), bad_month), WithDate(Player("Bob", "10"), feb_31)},
       "",
       {"BUSER.DAT record 1: the date " + std::to_string(bad_month) +
            " cannot be unpacked into a day",
        "BUSER.DAT record 2: the date " + std::to_string(feb_31) +
            " cannot be unpacked into a day"},
       {"BUSER.DAT record 1: a date that cannot be unpacked set to " + yesterday,
        "BUSER.DAT record 2: a date that cannot be unpacked set to " + yesterday},
       {"Ann", "Bob"}},
  };
}

TEST_F(SysopTest, CheckReportsAndRepairMendsEveryFault) {
  for (const Damage& d : Damages()) {
    SCOPED_TRACE(d.label);
    WritePlayers(d.records, d.tail);
    // The whole file's bytes, torn tail included: check must leave them so, and the backup must
    // equal them.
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

    // An earlier case's backup would otherwise still be there, and could be taken for this one's.
    std::remove("BUSER.BAK");
    const Outcome repair = Sysop({"repair"});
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
  // The month is two bytes, low byte first, so 13 is "\x0D\0". That string is built with a length
  // of 2, as the literal alone would end at the zero byte.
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
    // A month reset would set the money to "0"; that it is still "10" shows the month was written
    // without one.
    EXPECT_EQ(ReadPlayers()[0].Money, "10");
    EXPECT_EQ(Sysop({"check"}).status, 0);
  }
}

TEST_F(SysopTest, APlayerFileThatCannotBeReadIsNotCalledMissing) {
  WriteFile("brixo.dat", ThisMonth());
  // A blocking open of a FIFO for reading waits for a writer, and none comes here: the command has
  // to see the kind of file before it could hang on it.
  ASSERT_EQ(::mkfifo("buser.dat", 0666), 0);
  Outcome check = Sysop({"check"});
  EXPECT_EQ(check.status, 1);
  const std::string path = (fs::current_path() / "buser.dat").string();
  EXPECT_EQ(check.out, "BUSER.DAT: cannot be read: " + path + " is a FIFO, not a regular file\n");
  std::remove("buser.dat");
  ASSERT_EQ(::mkdir("buser.dat", 0755), 0);
  check = Sysop({"check"});
  EXPECT_EQ(check.status, 1);
  EXPECT_EQ(check.out,
            "BUSER.DAT: cannot be read: " + path + " is a directory, not a regular file\n");
}

// lstat gives the mode of a link itself, not of its target. The mask 07777 keeps the setuid,
// setgid and sticky bits beside the permissions. If the name is not there, a failure is recorded
// and the zeroed struct gives mode 0.
mode_t ModeOf(const std::string& name) {
  struct stat st {};
  EXPECT_EQ(::lstat(name.c_str(), &st), 0) << name;
  return st.st_mode & 07777;
}

// At least four digits, as in the commands' lines: 0600 gives "0600", 02770 gives "2770". The
// eight bytes hold the longest text ModeOf can lead to, "7777" and its zero byte.
std::string Octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode));
  return text;
}

// The door directory (the test's own) with its data files at the modes a
// case gives.
class ModesTest : public SysopTest {
 protected:
  // The fixture's own set-up runs first, since the records and dir_ depend on the directory it
  // leaves current. dir_ is absolute because the paths in the commands' lines are.
  void SetUp() override {
    SysopTest::SetUp();
    WritePlayers({Player("Ann", "10")});
    dir_ = fs::current_path().string();
  }

  // Sets all three modes, so nothing an earlier case changed carries over. brixo.dat gets 0600
  // whatever the case; one that needs another mode sets it afterwards. A failed ASSERT here leaves
  // this helper, not the test that called it.
  void Modes(mode_t dir, mode_t player) {
    ASSERT_EQ(::chmod(".", dir), 0);
    ASSERT_EQ(::chmod("buser.dat", player), 0);
    ASSERT_EQ(::chmod("brixo.dat", 0600), 0);
  }

  // `name` made unless there, with league/ as open as the directory.
  void Make(const std::string& name, mode_t dir) {
    if (name == "league" || name.starts_with("league/")) {
      // Fails if league is still there, so the caller has to remove it between cases.
      ASSERT_EQ(::mkdir("league", dir), 0);
      ASSERT_EQ(::chmod("league", dir), 0);
    }
    if (name == "league/months") {
      ASSERT_EQ(::mkdir(name.c_str(), 0700), 0);
    } else if (name != "." && name != "league" && !fs::exists(name)) {
      // A data file is there already and keeps its records; "x" is enough for the others, as it is
      // their modes that are judged.
      WriteFile(name, "x");
    }
  }

  // check's line for `name` in the door directory.
  std::string Line(const std::string& name, mode_t mode, mode_t wanted) const {
    // The directory itself goes by its bare path, a file by that path joined to its name: with
    // dir_ "/door", BUSER.BAK gives "/door/BUSER.BAK: mode 0644, should be 0600".
    return (name == "." ? dir_ : dir_ + "/" + name) + ": mode " + Octal(mode) + ", should be " +
           Octal(wanted);
  }

  std::string dir_;
};

TEST_F(ModesTest, CheckReportsWhatIsMoreOpenAndRepairModesNarrowsIt) {
  // Three ways to set up a door directory: for its owner alone, readable by others, and shared by
  // a group. The setgid bit in 02770 is what marks the third: a directory of 0770 without it is
  // narrowed to 0750 below.
  constexpr mode_t kAlone = 0700, kReadable = 0755, kShared = 02770;
  struct Case {
    const char* label;
    mode_t dir;
    mode_t player;     // buser.dat's
    const char* file;  // made unless a data file; "." the directory
    mode_t mode;
    mode_t wanted;             // its mode after repair --modes; == mode: not reported
    bool other_group = false;  // the file given a group not the directory's
  };
  // No row's `wanted` has a bit that `mode` lacks. Backups, standings and league files are held to
  // buser.dat's mode: BUSER.BAK at 0644 goes to 0600 beside a 0600 player file but stays beside a
  // 0644 one. The same 0664 on buser.dat passes in a private directory and loses the others' read
  // in a shared one. A group other than the directory's loses its write bit on BUSER.LCK, and in a
  // shared directory its read bit as well.
  const Case cases[] = {
      {"private data files", kAlone, 0600, "buser.dat", 0600, 0600},
      {"the readable choice", kReadable, 0644, "buser.dat", 0644, 0644},
      {"world-writable player file", kReadable, 0666, "buser.dat", 0666, 0664},
      {"the directory's group writes", kAlone, 0664, "buser.dat", 0664, 0664},
      {"another group writes", kAlone, 0600, "BUSER.LCK", 0664, 0644, true},
      {"an executable data file", kAlone, 0600, "brixo.dat", 0755, 0644},
      {"group-writable directory, no group", 0770, 0600, ".", 0770, 0750},
      {"start script", kAlone, 0600, "brixo-start.sh", 0755, 0755},
      {"group-writable start script", kShared, 0660, "brixo-start.sh", 0775, 0755},
      {"setuid start script", kAlone, 0600, "brixo-start.sh", 04755, 0755},
      {"backup readable by all", kAlone, 0600, "BUSER.BAK", 0644, 0600},
      {"the backups' notes readable by all", kAlone, 0600, "BUSER.BAK.why", 0644, 0600},
      {"shared: the visits' notes others read", kShared, 0660, "BUSER.WHO", 0664, 0660},
      {"backup as readable as the player file", kReadable, 0644, "BUSER.BAK", 0644, 0644},
      {"older generation, group-readable", kAlone, 0600, "BUSER.BAK.3", 0640, 0600},
      {"generation in another case", kAlone, 0600, "buser.bak.6", 0644, 0600},
      {"standings readable by all", kAlone, 0600, "brixo-2026-11.txt", 0644, 0600},
      {"standings in group mode", kShared, 0660, "BRIXO-2026-11.TXT", 0664, 0660},
      {"league standings", kAlone, 0600, "league/standings", 0644, 0600},
      {"league directory", kAlone, 0600, "league", 0755, 0700},
      {"league month in group mode", kShared, 0660, "league/months", 02755, 02750},
      {"league files as readable as the player file", kReadable, 0644, "league/log", 0644, 0644},
      {"a file of the sysop's", kAlone, 0600, "brixo.conf", 0644, 0644},
      {"world-writable file of the sysop's", kAlone, 0600, "brixo.ans", 0666, 0664},
      {"shared: player file", kShared, 0660, "buser.dat", 0660, 0660},
      {"shared: player file others read", kShared, 0664, "buser.dat", 0664, 0660},
      {"shared: marks others may lock", kShared, 0660, "BUSER.LCK", 0666, 0660},
      {"shared: month file", kShared, 0660, "brixo.dat", 0644, 0640},
      {"shared: directory others read", 02775, 0660, ".", 02775, 02770},
      {"shared: data file of another group", kShared, 0660, "BUSER.LCK", 0660, 0600, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.other_group && ::geteuid() != 0)
      continue;  // only root gives a file a group not its own
    const std::string file = c.file;
    Modes(c.dir, c.player);
    Make(file, c.dir);
    // After Modes and Make, so that this mode wins when the case is about buser.dat, brixo.dat or
    // the directory itself.
    ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
    if (c.other_group) {
      // An owner of -1 leaves the owner as it is; a group one above the process's own is what
      // makes it differ from the directory's.
      ASSERT_EQ(::chown(file.c_str(), static_cast<uid_t>(-1), ::getegid() + 1), 0);
    }

    Outcome check = Sysop({"check"});
    if (c.wanted == c.mode) {
      EXPECT_EQ(check.status, 0);
      EXPECT_EQ(check.out, "BRIXO.DAT, BUSER.DAT: no faults\n");
    } else {
      EXPECT_EQ(check.status, 1);
      EXPECT_EQ(check.out, Line(file, c.mode, c.wanted) + "\n");
    }
    EXPECT_EQ(ModeOf(file), c.mode) << "check changed a mode";

    // Plain repair mends the files only.
    EXPECT_EQ(Sysop({"repair"}).out, "BRIXO.DAT, BUSER.DAT: no faults, nothing changed\n");
    EXPECT_EQ(ModeOf(file), c.mode);

    const Outcome repair = Sysop({"repair", "--modes"});
    EXPECT_EQ(repair.status, 0) << repair.out << repair.err;
    EXPECT_EQ(ModeOf(file), c.wanted);
    if (c.wanted == c.mode)
      EXPECT_EQ(repair.out, "BRIXO.DAT, BUSER.DAT: no faults, nothing changed\n");
    else
      EXPECT_EQ(repair.out, (file == "." ? dir_ : dir_ + "/" + file) + ": mode " + Octal(c.mode) +
                                " narrowed to " + Octal(c.wanted) + "\n");
    check = Sysop({"check", "--quiet"});
    EXPECT_EQ(check.status, 0) << check.out;
    EXPECT_EQ(check.out, "");

    // The data files and the directory serve all the cases; what Make added goes, or a later
    // case's check would judge it too.
    if (file != "." && file != "buser.dat" && file != "brixo.dat")
      fs::remove_all(file);
    fs::remove_all("league");
  }
}

// What is at a name of the door's and is no regular file of the directory
// is never changed, nor what it leads to; a file with a second name
// elsewhere is reported and left.
// A door directory anyone may write is refused by every command, before any
// file in it is opened: anyone could have planted what they would open.
TEST_F(ModesTest, ADoorDirectoryAnyoneMayWriteIsRefusedByEveryCommand) {
  // The sticky bit in 01777 keeps others from removing files that are not theirs but not from
  // creating new ones, so it does not lift the refusal.
  for (const mode_t mode : {mode_t{0777}, mode_t{01777}}) {
    ASSERT_EQ(::chmod(".", mode), 0);
    for (const char* command : {"check", "repair", "list", "reset"}) {
      SCOPED_TRACE(command);
      const Outcome run = Sysop({command});
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err, "brixo-sysop: " + dir_ + ": anyone may write this directory (mode " +
                             Octal(mode) +
                             "), so anyone could plant the files the programs "
                             "open there; chmod o-w it\n");
    }
  }
  ASSERT_EQ(::chmod(".", 0755), 0);
  EXPECT_EQ(Sysop({"check"}).status, 0);
}

TEST_F(ModesTest, RepairModesChangesNothingThroughALinkOrASecondName) {
  Modes(0700, 0600);
  ASSERT_TRUE(fs::create_directories("elsewhere"));
  WriteFile("elsewhere/target", "someone else's");
  ASSERT_EQ(::chmod("elsewhere/target", 0666), 0);
  for (const char* name : {"BUSER.LCK", "BUSER.BAK", "brixo-start.sh"})
    fs::create_symlink("../" + dir_ + "/elsewhere/target", name);
  fs::create_symlink(dir_ + "/elsewhere/target", "league");
  ASSERT_EQ(::mkfifo("BUSER.BAK.1", 0666), 0);
  ASSERT_EQ(::chmod("BUSER.BAK.1", 0666), 0);
  WriteFile("elsewhere/linked", "a backup's bytes");
  ASSERT_EQ(::chmod("elsewhere/linked", 0644), 0);
  // Both names share one inode and so one mode: narrowing BUSER.BAK.2 would change
  // elsewhere/linked too.
  fs::create_hard_link("elsewhere/linked", "BUSER.BAK.2");

  // A name a node's user chose never reaches the terminal raw.
  WriteFile("\x1b]0;owned\x07", "");
  ASSERT_EQ(::chmod("\x1b]0;owned\x07", 0666), 0);

  const Outcome check = Sysop({"check"});
  EXPECT_EQ(check.status, 1);
  // check lists the two files whose modes are too open and passes over the links and the FIFO,
  // which repair --modes names as left alone. The order is that of the raw names' bytes, so the
  // escape, 0x1B, comes before "B".
  EXPECT_THAT(Lines(check.out),
              ElementsAreArray({Line("?]0;owned?", 0666, 0664), Line("BUSER.BAK.2", 0644, 0600)}));

  const Outcome repair = Sysop({"repair", "--modes"});
  // The hard-linked backup still has 0644 where 0600 is wanted. A symbolic link left alone does
  // not by itself make the status 1, as the shared player file's test shows.
  EXPECT_EQ(repair.status, 1) << "a fault is left";
  const std::string link = ": a symbolic link, left as it is (no mode is changed through a link)";
  EXPECT_THAT(Lines(repair.out),
              ElementsAreArray({
                  dir_ + "/?]0;owned?: mode 0666 narrowed to 0664",
                  dir_ + "/BUSER.BAK" + link,
                  dir_ + "/BUSER.BAK.1: a FIFO, not a regular file: left as it is",
                  dir_ + "/BUSER.BAK.2: mode 0644, should be 0600: 2 names (a hard link), left "
                         "as it is",
                  dir_ + "/BUSER.LCK" + link,
                  dir_ + "/brixo-start.sh" + link,
                  dir_ + "/league" + link,
              }));
  EXPECT_EQ(ModeOf("elsewhere/target"), 0666u);
  EXPECT_EQ(ModeOf("elsewhere/linked"), 0644u);
  EXPECT_EQ(ModeOf("BUSER.BAK.1"), 0666u);
  EXPECT_TRUE(fs::is_symlink("BUSER.LCK"));
  EXPECT_EQ(ReadFile("elsewhere/target"), "someone else's");
}

// The player file reached through a link from another door directory: its
// side files are that directory's, and this one's modes are judged by the
// file the link leads to.
TEST_F(ModesTest, ASharedPlayerFileHoldsTheLeagueToItsMode) {
  ASSERT_TRUE(fs::create_directories("main"));
  ASSERT_TRUE(fs::create_directories("node"));
  fs::rename("buser.dat", "main/buser.dat");
  // The month file goes along: node has none of its own, and check below still reports no missing
  // BRIXO.DAT.
  fs::rename("brixo.dat", "main/brixo.dat");
  ASSERT_EQ(::chmod("main/buser.dat", 0600), 0);
  // A relative target is resolved from the link's own directory, node, so "../main/buser.dat"
  // leads to main beside it.
  fs::create_symlink("../main/buser.dat", "node/buser.dat");
  ASSERT_TRUE(fs::create_directories("node/league"));
  WriteFile("node/league/standings", "x");
  ASSERT_EQ(::chmod("node/league", 0700), 0);
  // Too open for a 0600 player file. Measured against the link's own mode, which Linux reports as
  // 0777, it would not stand out.
  ASSERT_EQ(::chmod("node/league/standings", 0644), 0);

  const std::string node = dir_ + "/node";
  const Outcome check = Sysop({"-d", node, "check"});
  EXPECT_EQ(check.status, 1);
  EXPECT_EQ(check.out, node + "/league/standings: mode 0644, should be 0600\n");
  const Outcome repair = Sysop({"-d", node, "repair", "--modes"});
  EXPECT_EQ(repair.status, 0);
  EXPECT_EQ(repair.out, node +
                            "/buser.dat: a symbolic link, left as it is (no mode is changed "
                            "through a link)\n" +
                            node + "/league/standings: mode 0644 narrowed to 0600\n");
  EXPECT_EQ(ModeOf(node + "/league/standings"), 0600u);
  EXPECT_EQ(ModeOf(dir_ + "/main/buser.dat"), 0600u);
}

}  // namespace
}  // namespace brixo::test
