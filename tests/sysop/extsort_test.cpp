// The external sort the readers use, and the readers with one-item runs or a
// temporary file that fails.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "support/environment.h"
#include "support/sysop_fixture.h"
#include "sysop/extsort.h"

namespace brixo::test {
namespace {

using ::testing::HasSubstr;

// The sorts' run size (0: the default) and TMPDIR (unset for nullptr) while
// it lives, for a sort of the test's own and for the tool's.
class SortRuns {
 public:
  SortRuns(size_t bytes, const char* dir)
      : tmpdir_("TMPDIR", dir),
        space_{.dir = dir == nullptr ? "" : dir,
               .run_bytes = bytes == 0 ? sysop::kDefaultSortRunBytes : bytes} {}
  SortRuns(const SortRuns&) = delete;
  SortRuns& operator=(const SortRuns&) = delete;

  const sysop::SortSpace& Space() const { return space_; }
  Outcome Sysop(const std::vector<std::string>& args) const {
    std::ostringstream out, err;
    const int status = sysop::RunSysop(args, out, err, Wall(), space_.run_bytes);
    return {status, out.str(), err.str()};
  }

 private:
  ScopedEnv tmpdir_;
  sysop::SortSpace space_;
};

struct Keyed {
  uint32_t key;
  uint32_t tie;
};

struct KeyedOrder {
  bool operator()(const Keyed& a, const Keyed& b) const {
    return a.key != b.key ? a.key < b.key : a.tie < b.tie;
  }
};

class SysopSortTest : public InTempDir {};

TEST_F(SysopSortTest, OrderIsTheSameForEveryRunSize) {
  std::mt19937 random(12);
  std::vector<Keyed> items;
  for (uint32_t i = 0; i < 1000; ++i)
    items.push_back({static_cast<uint32_t>(random() % 50), i});
  std::vector<Keyed> sorted = items;
  std::sort(sorted.begin(), sorted.end(), KeyedOrder{});
  mkdir("runs", 0755);
  // One item a run (1000 runs: two passes of 16-way merges before the last),
  // a few, one block an item, and the default (all in memory).
  for (size_t run_items : {1, 3, 16, 100, 0}) {
    SCOPED_TRACE(run_items);
    SortRuns runs(run_items * sizeof(Keyed), "runs");
    sysop::ExternalSort<Keyed, KeyedOrder> sort(runs.Space());
    for (const Keyed& item : items)
      sort.Add(item);
    sort.Finish();
    EXPECT_THAT(Entries("runs"), ::testing::IsEmpty()) << "the runs are unlinked at once";
    std::vector<Keyed> got;
    for (Keyed item; sort.Next(item);)
      got.push_back(item);
    ASSERT_EQ(got.size(), sorted.size());
    EXPECT_TRUE(std::equal(
        got.begin(), got.end(), sorted.begin(),
        [](const Keyed& a, const Keyed& b) { return a.key == b.key && a.tie == b.tie; }));
  }
  sysop::ExternalSort<Keyed, KeyedOrder> empty(sysop::SortSpace{});
  empty.Finish();
  Keyed item{};
  EXPECT_FALSE(empty.Next(item));
}

// Records that try every order and fault: ties of money written differently,
// names that differ in case or only past a prefix, bytes above 127, control
// characters that differ only there, empty names, bad dates and
// amounts, second records of a name, a torn tail.
void WriteAwkwardPlayers() {
  const uint16_t bad_date = static_cast<uint16_t>((126 << 9) | (13 << 5));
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
  for (int i = 0; i < 30; ++i)
    records.push_back(Player("P" + std::to_string(i % 17), std::to_string(i % 5),
                             static_cast<int16_t>(i % 4), std::to_string(i % 3),
                             PackDate(6, static_cast<int16_t>(1 + i % 9), 2026)));
  WritePlayers(records, "torn");
}

TEST_F(SysopTest, ReadersGiveTheSameBytesWithTinyRuns) {
  mkdir("runs", 0755);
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
    WriteAwkwardPlayers();
    const Outcome memory = Sysop(command);
    const std::string file = ReadFile("buser.dat");
    WriteAwkwardPlayers();
    Outcome runs;
    {
      SortRuns tiny(1, "runs");  // one item a run
      runs = tiny.Sysop(command);
    }
    EXPECT_EQ(runs.status, memory.status);
    EXPECT_EQ(runs.out, memory.out);
    EXPECT_EQ(runs.err, memory.err);
    EXPECT_EQ(ReadFile("buser.dat"), file);
    EXPECT_THAT(Entries("runs"), ::testing::IsEmpty());
  }
  // What repair made of the names: the door's first record of "Ann" kept,
  // and the names that differ only in a control character left as two.
  const std::vector<PlayerRecord> left = ReadPlayers();
  for (auto [name, count] : {std::pair{"Ann", 1}, {"Bo\x01", 1}, {"Bo\x02", 1}, {"", 1}}) {
    EXPECT_EQ(std::count_if(left.begin(), left.end(),
                            [wanted = name](const PlayerRecord& r) { return r.Name == wanted; }),
              count)
        << name;
  }
}

TEST_F(SysopTest, AReadOnlyDoorDirectorySortsInTmp) {
  if (geteuid() == 0)
    GTEST_SKIP() << "root may write a directory of mode 0555";
  WriteAwkwardPlayers();
  const Outcome memory = Sysop({"list", "--sort", "name"});
  Outcome runs;
  chmod(".", 0555);
  {
    SortRuns tiny(1, nullptr);
    runs = tiny.Sysop({"list", "--sort", "name"});
  }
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
    std::optional<rlim_t> limit;  // a full disk
    const char* message;
  };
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
        std::optional<FileSizeLimit> limit;
        if (c.limit)
          limit.emplace(*c.limit);
        run = tiny.Sysop(command);
      }
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err, c.message);
      EXPECT_EQ(run.out, "") << "the sorts fail before the first line";
      EXPECT_EQ(ReadFile("buser.dat"), before);
      EXPECT_FALSE(fs::exists("BUSER.BAK"));
      EXPECT_THAT(Entries("runs"), ::testing::IsEmpty());
    }
  }
}

}  // namespace
}  // namespace brixo::test
