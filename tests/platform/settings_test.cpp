// brixo.conf and the environment: which wins, the file's layout, and what
// the file holds that is not taken.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/settings.h"
#include "support/environment.h"
#include "support/scratch_dir.h"

namespace brixo::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Each of these is unset by the fixture, so that a value in the shell of whoever runs the tests
// cannot override the files written here.
constexpr const char* kVariables[] = {"BRIXO_LINE", "BRIXO_CONSOLE", "BRIXO_LOG", "BRIXO_CHARSET"};

// A directory of its own, with none of the variables set.
class SettingsTest : public ::testing::Test {
 protected:
  SettingsTest() : dir_("settings") {
    for (const char* name : kVariables)
      unset_.push_back(std::make_unique<ScopedEnv>(name, nullptr));
  }

 private:
  // The tests name brixo.conf relative to the current directory and remove or overwrite it, so
  // this must be in place before a test body runs.
  ScratchDir dir_;
  // Held as members so that the variables stay unset through the whole test body, not just the
  // constructor.
  std::vector<std::unique_ptr<ScopedEnv>> unset_;
};

// Turns the optional into text that keeps a missing charset apart from one that is set but empty.
std::string CharsetOf(const Settings& s) {
  return s.charset.value_or("(unset)");
}

TEST_F(SettingsTest, TheEnvironmentWinsOverTheFileEvenWhenEmpty) {
  // A setting under its key and its variable, with a function that reads it back, so that one loop
  // can treat all four alike.
  struct Case {
    const char* key;
    const char* variable;
    std::string (*get)(const Settings&);
  };
  const Case keys[] = {
      {"line", "BRIXO_LINE", [](const Settings& s) { return s.line; }},
      {"console", "BRIXO_CONSOLE", [](const Settings& s) { return s.console; }},
      {"log", "BRIXO_LOG", [](const Settings& s) { return s.log_path; }},
      {"charset", "BRIXO_CHARSET", CharsetOf},
  };
  // Values each key takes: the file's and the environment's differ.
  const std::pair<const char*, const char*> values[] = {{"/dev/ttyS0", "telnet:3"},
                                                        {"/dev/pts/7", "/dev/pts/9"},
                                                        {"file.log", "env.log"},
                                                        {"utf8", "cp437"}};
  // The two tables are matched by index, so a new key needs its pair of values at the same place.
  for (size_t i = 0; i < std::size(keys); ++i) {
    const Case& k = keys[i];
    const auto [from_file, from_env] = values[i];
    // One combination of file and environment, with the value that must win.
    struct Way {
      bool file;
      const char* env;  // nullptr: unset
      std::string want;
    };
    // Set but empty is set: BRIXO_LOG= turns the file's log off.
    const Way ways[] = {{true, nullptr, from_file},
                        {false, from_env, from_env},
                        {true, from_env, from_env},
                        {true, "", ""}};
    for (const Way& way : ways) {
      SCOPED_TRACE(std::string(k.key) + (way.file ? " in the file, " : " not in the file, ") +
                   k.variable + (way.env ? std::string("=") + way.env : " unset"));
      // Clears the file of the round before, or the case without a file entry would still find
      // one.
      std::filesystem::remove("brixo.conf");
      if (way.file)
        WriteFile("brixo.conf", std::string(k.key) + " = " + from_file + "\n");
      // Lives for a single round, so the variable is gone again before the next one. It must be
      // set before ReadSettings is called.
      std::optional<ScopedEnv> env;
      if (way.env != nullptr)
        env.emplace(k.variable, way.env);
      const Settings s = ReadSettings();
      EXPECT_EQ(k.get(s), way.want);
      EXPECT_THAT(s.problems, IsEmpty());
    }
  }
}

TEST_F(SettingsTest, CommentsBlanksAndSpacesAroundTheEquals) {
  // The text mixes a byte order mark, both kinds of line end, tabs and a last line without an end.
  // A # begins a comment only as the first character after any blanks; inside the log path it
  // belongs to the value, as does the space before it, while the blanks at the end are cut.
  WriteFile("brixo.conf",
            "\xEF\xBB\xBF# The door's settings\r\n"
            "\r\n"
            "   # indented comment = not a key\n"
            "\tlog\t=\t/var/log/brixo #1.log  \r\n"
            "charset=UTF-8\n"
            "console =\n"
            "line = stdio\n"
            "line = fd:5");  // the last line wins, with no line end
  const Settings s = ReadSettings();
  EXPECT_THAT(s.problems, IsEmpty());
  EXPECT_EQ(s.log_path, "/var/log/brixo #1.log");
  // The value is kept as written; it is accepted as a charset but not brought to one spelling.
  EXPECT_EQ(CharsetOf(s), "UTF-8");
  // An empty value is allowed for this key and is not reported.
  EXPECT_EQ(s.console, "");
  EXPECT_EQ(s.line, "fd:5");
}

TEST_F(SettingsTest, WhatIsNotTakenIsNamedWithItsLineAndTheDefaultStays) {
  WriteFile("brixo.conf",
            "log = visits.log\n"
            "\n"
            "foo = 1\n"
            "charset utf8\n"
            "charset = klingon\n"
            "line = ttyS0\n"
            "Log\x1b[2J = x\n"
            "console = /dev/pts/4\n");
  const Settings s = ReadSettings();
  // Problems come in file order, one for each refused line. The escape byte in the last key is
  // shown as a question mark, so a message cannot send control sequences to the terminal that
  // prints it.
  EXPECT_THAT(s.problems,
              ElementsAre("brixo.conf line 3: unknown key 'foo'",
                          "brixo.conf line 4: 'charset utf8' is not key = value",
                          "brixo.conf line 5: charset = klingon is not known (cp437 or utf8); "
                          "using cp437",
                          "brixo.conf line 6: line = ttyS0 is not known (stdio, fd:N, telnet:N "
                          "or a device path); using stdio",
                          "brixo.conf line 7: unknown key 'Log?[2J'"));
  EXPECT_EQ(s.log_path, "visits.log");
  EXPECT_EQ(s.console, "/dev/pts/4");
  // After a refused charset the setting holds the default by name, not the unset state it has when
  // no charset line exists.
  EXPECT_EQ(CharsetOf(s), "cp437");
  EXPECT_EQ(s.line, "stdio");
  // A bad value after a good one: the default, as the message says.
  WriteFile("brixo.conf", "charset = utf8\ncharset = latin1\n");
  EXPECT_EQ(CharsetOf(ReadSettings()), "cp437");
}

TEST_F(SettingsTest, TheHangupRuleIsKeepUnlessTheFileSaysCount) {
  struct Case {
    const char* file;  // nullptr: no brixo.conf
    HangupRule want;
    std::vector<std::string> problems;
  };
  // The last line wins, and a refused last line puts the default back instead of keeping the value
  // before it. In the empty case the message has two spaces in a row, because the missing value
  // stood between them.
  const Case cases[] = {
      {nullptr, HangupRule::kKeep, {}},
      {"game.hangup = count\n", HangupRule::kCount, {}},
      {"game.hangup = count\ngame.hangup = keep\n", HangupRule::kKeep, {}},
      // Exact words only; a bad value after a good one leaves the default.
      {"game.hangup = count\ngame.hangup = Count\n",
       HangupRule::kKeep,
       {"brixo.conf line 2: game.hangup = Count is not known (keep or count); using keep"}},
      {"game.hangup =\n",
       HangupRule::kKeep,
       {"brixo.conf line 1: game.hangup =  is not known (keep or count); using keep"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file ? c.file : "(no file)");
    // The case without a file relies on this, since every test round shares one directory.
    std::filesystem::remove("brixo.conf");
    if (c.file != nullptr)
      WriteFile("brixo.conf", c.file);
    const Settings s = ReadSettings();
    EXPECT_EQ(s.hangup, c.want);
    EXPECT_EQ(s.problems, c.problems);
  }
}

TEST_F(SettingsTest, LogSyslogIsAutoUnlessTheFileSaysAlwaysOrNever) {
  EXPECT_EQ(ReadSettings().syslog, SyslogUse::kAuto);
  const struct {
    const char* line;
    SyslogUse use;
  } cases[] = {{"log.syslog = always\n", SyslogUse::kAlways},
               {"log.syslog = never\n", SyslogUse::kNever},
               {"log.syslog = never\nlog.syslog = auto\n", SyslogUse::kAuto},
               {"log.syslog = never\nlog.syslog = sometimes\n", SyslogUse::kAuto}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    WriteFile("brixo.conf", c.line);
    EXPECT_EQ(ReadSettings().syslog, c.use);
  }
  // The file of the last case is still in place, so this reads it again and finds its second line
  // refused.
  EXPECT_THAT(ReadSettings().problems,
              ElementsAre("brixo.conf line 2: log.syslog = sometimes is not known (auto, always "
                          "or never); using auto"));
}

TEST_F(SettingsTest, AMissingFileIsNoProblemAnUnreadableOneIsOne) {
  // Without a file, each setting keeps its starting value and nothing is reported; the charset
  // stays unset.
  Settings s = ReadSettings();
  EXPECT_THAT(s.problems, IsEmpty());
  EXPECT_EQ(s.log_path, "");
  EXPECT_FALSE(s.charset);

  // A directory under the file's name can be found but not read, which brings out the system's own
  // error text.
  std::filesystem::create_directory("brixo.conf");
  const ScopedEnv log("BRIXO_LOG", "env.log");
  s = ReadSettings();
  EXPECT_THAT(s.problems, ElementsAre("brixo.conf: Is a directory"));
  EXPECT_EQ(s.log_path, "env.log");  // the environment still counts

  // A FIFO nobody writes to: refused at once, not waited on.
  ASSERT_EQ(::mkfifo("fifo.conf", 0600), 0);
  // Opening a FIFO to read normally blocks until a writer comes, so a reader that opened it in the
  // plain way would hang the test here.
  EXPECT_THAT(ReadSettings("fifo.conf").problems, ElementsAre("fifo.conf: not a regular file"));
}

TEST_F(SettingsTest, AFileOrALinePastItsLimitIsRefusedWithTheLimit) {
  const ScopedEnv log("BRIXO_LOG", "env.log");
  // Sparse: sixteen megabytes of nothing, refused before a byte is read.
  {
    // ftruncate sets the size without writing data: 16 << 20 is 16777216 bytes, far above the
    // limit of 65536.
    const int fd = ::open("brixo.conf", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::ftruncate(fd, 16 << 20), 0);
    ::close(fd);
  }
  Settings s = ReadSettings();
  EXPECT_THAT(s.problems, ElementsAre("brixo.conf: larger than 65536 bytes, the most that is "
                                      "read; nothing of it is taken"));
  EXPECT_EQ(s.log_path, "env.log");  // the environment still counts

  // At the limit exactly, a file is read, its last line too.
  const std::string last = "charset = utf8\n";
  std::string comments;
  // Adds comment lines of 1000 bytes each, a #, 998 letters and a line end, while another one and
  // the last line still fit. With the limit at 65536 and 15 bytes for the last line, this stops at
  // 65000.
  while (comments.size() + 1000 + last.size() <= kConfMostBytes)
    comments += "#" + std::string(998, 'x') + "\n";
  // Fills the rest exactly: 65536 - 15 - 65000 - 1 = 520 characters and a line end, 521 bytes in
  // all.
  comments += std::string(kConfMostBytes - last.size() - comments.size() - 1, '#') + "\n";
  ASSERT_EQ(comments.size() + last.size(), kConfMostBytes);
  WriteFile("brixo.conf", comments + last);
  s = ReadSettings();
  EXPECT_THAT(s.problems, IsEmpty());
  EXPECT_EQ(CharsetOf(s), "utf8");
  // A single # more makes the file one byte too large, and then it is refused as a whole.
  WriteFile("brixo.conf", comments + "#" + last);
  EXPECT_THAT(ReadSettings().problems, ElementsAre(::testing::StartsWith("brixo.conf: larger")));

  // A line of 1024 bytes (its CR LF not counted) is taken, one longer is not.
  const std::string at_most = "console = /dev/" + std::string(kConfMostLine - 15, 'p');
  // The first line is 10 + 1024 = 1034 bytes long and is passed over. The last has 15 bytes up to
  // "/dev/" and 1009 letters, 1024 together, so it fits as long as its CR LF is not counted.
  WriteFile("brixo.conf",
            "console = " + std::string(kConfMostLine, 'p') + "\nline = fd:5\n" + at_most + "\r\n");
  s = ReadSettings();
  EXPECT_THAT(s.problems, ElementsAre("brixo.conf line 1: longer than 1024 bytes, the most a "
                                      "line may hold; passed over"));
  // The line after the overlong one is read normally, so skipping must go to the true line end and
  // not resume in the middle of the text.
  EXPECT_EQ(s.line, "fd:5");
  // The first ten characters are "console = "; the rest is the value, which must arrive uncut.
  EXPECT_EQ(s.console, at_most.substr(10));
}

TEST_F(SettingsTest, OnlyARegularFileIsReadNoLinkFollowed) {
  WriteFile("real.conf", "log = real.log\n");
  // The link points at a well-formed file, so the refusal rests on the link alone, and nothing of
  // the target may be taken.
  ASSERT_EQ(::symlink("real.conf", "brixo.conf"), 0);
  Settings s = ReadSettings();
  EXPECT_THAT(s.problems, ElementsAre("brixo.conf: a symbolic link; only a regular file is read"));
  EXPECT_EQ(s.log_path, "");
  // In another directory, the file is named as it was given.
  std::filesystem::create_directory("door");
  WriteFile("door/brixo.conf", "log = door.log\n");
  s = ReadSettings("door/brixo.conf");
  EXPECT_THAT(s.problems, IsEmpty());
  EXPECT_EQ(s.log_path, "door.log");
  // A missing directory counts like a missing file and is not reported.
  EXPECT_THAT(ReadSettings("nowhere/brixo.conf").problems, IsEmpty());
}

TEST(ConfDistrust, RootAndOtherUsersTakeOnlyAFileNoOtherMayHaveSet) {
  // kOwner owns the door directory and is passed as such in each case; the user is the one who
  // runs the program. Root and a node accept a file owned by root, by kOwner or by themselves,
  // provided neither group nor others may write it.
  constexpr uid_t kRoot = 0, kOwner = 1000, kNode = 1001, kOther = 1002;
  const std::string foreign =
      "owned by uid 1002 (not this user, root or the door directory's owner); brixo-sysop and "
      "the door refuse it";
  const std::string group = "group members may write it; make it 0644 (chmod g-w,o-w brixo.conf)";
  const std::string anyone = "anyone may write it; make it 0644 (chmod g-w,o-w brixo.conf)";
  struct Case {
    const char* what;
    uid_t owner;
    mode_t mode;
    uid_t user;
    // The reason for refusing the file; empty when it is accepted.
    std::string why;
  } cases[] = {
      {"root, the owner's file", kOwner, 0644, kRoot, ""},
      {"root, root's file", kRoot, 0600, kRoot, ""},
      {"root, another user's file", kOther, 0644, kRoot, foreign},
      {"root, a file the group may write", kOwner, 0664, kRoot, group},
      {"root, a file anyone may write", kRoot, 0646, kRoot, anyone},
      {"a node, its own file", kNode, 0644, kNode, ""},
      {"a node, the owner's file", kOwner, 0640, kNode, ""},
      {"a node, another user's file", kOther, 0600, kNode, foreign},
      {"a node, a file the group may write", kOwner, 0660, kNode, group},
      // The directory's owner may set up the directory as he likes.
      {"the owner, another user's file", kOther, 0666, kOwner, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The file type is added because a mode read from stat holds it besides the permission bits.
    EXPECT_EQ(ConfDistrust(c.owner, S_IFREG | c.mode, kOwner, c.user, "brixo.conf"), c.why);
  }
}

TEST_F(SettingsTest, RootRefusesABrixoConfAnotherUserMayHaveSet) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "changing a file's owner needs root";
  WriteFile("brixo.conf", "log = set.log\n");
  // Reads the settings, checks that the log is taken exactly when no reason is expected, and
  // returns the first problem or an empty text. Calling it with "" therefore tests that the file
  // is accepted.
  const auto refused = [](const std::string& why) {
    const Settings s = ReadSettings();
    EXPECT_EQ(s.log_path, why.empty() ? "set.log" : "");
    return s.problems.empty() ? std::string() : s.problems.front();
  };
  EXPECT_EQ(refused(""), "");
  ASSERT_EQ(::chmod("brixo.conf", 0664), 0);
  const std::string group =
      "brixo.conf: group members may write it; make it 0644 (chmod g-w,o-w brixo.conf)";
  EXPECT_EQ(refused(group), group);
  // Takes away the group's write permission again, so that the next refusal can come only from the
  // owner.
  ASSERT_EQ(::chmod("brixo.conf", 0644), 0);
  // A group of -1 tells chown to leave the group unchanged.
  ASSERT_EQ(::chown("brixo.conf", 4242, static_cast<gid_t>(-1)), 0);
  const std::string foreign =
      "brixo.conf: owned by uid 4242 (not this user, root or the door directory's owner); "
      "brixo-sysop and the door refuse it";
  EXPECT_EQ(refused(foreign), foreign);
  // The door directory's owner's file is his to set.
  ASSERT_EQ(::chown(".", 4242, static_cast<gid_t>(-1)), 0);
  // The file still belongs to uid 4242, but now the directory does too, so the same file that was
  // refused a moment ago is accepted.
  EXPECT_EQ(refused(""), "");
}

TEST_F(SettingsTest, TheLeagueKeysAndAMemberLinePerBbs) {
  // A repeated league.hub replaces the earlier value, while each good league.member line adds an
  // entry. The refused lines are a member without an outbound directory, a member numbered 0 and a
  // hub above 9999.
  WriteFile("brixo.conf",
            "league.name = Fido Cup\n"
            "league.bbs = 1\n"
            "league.hub = 1\n"
            "league.bbsname = The Hub, Springfield\n"
            "league.keyfile = league.key\n"
            "league.inbound = /var/spool/binkd/in\n"
            "league.member = 2, Alpha Point , keys/2.key, /var/spool/binkd/box/2\n"
            "league.member = 17,Beta Base,keys/17.key,box 17\n"
            "league.member = 3, no outbound, keys/3.key\n"
            "league.member = 0, Zero, k, o\n"
            "league.hub = 10000\n");
  const Settings s = ReadSettings();
  const LeagueSettings& l = s.league;
  EXPECT_TRUE(l.Configured());
  EXPECT_EQ(l.name, "Fido Cup");
  EXPECT_EQ(l.bbs, 1);
  EXPECT_EQ(l.hub, 0);  // the later, refused line
  EXPECT_EQ(l.bbs_name, "The Hub, Springfield");
  EXPECT_EQ(l.keyfile, "league.key");
  EXPECT_EQ(l.inbound, "/var/spool/binkd/in");
  // Two of the four member lines are good, and they keep their order in the file.
  ASSERT_EQ(l.members.size(), 2u);
  EXPECT_EQ(l.members[0].bbs, 2);
  // Blanks around the commas are cut, but those inside a field stay, as in this name and in "box
  // 17".
  EXPECT_EQ(l.members[0].name, "Alpha Point");
  EXPECT_EQ(l.members[0].keyfile, "keys/2.key");
  EXPECT_EQ(l.members[0].outbound, "/var/spool/binkd/box/2");
  EXPECT_EQ(l.members[1].bbs, 17);
  EXPECT_EQ(l.members[1].outbound, "box 17");
  EXPECT_THAT(s.problems,
              ElementsAre("brixo.conf line 9: league.member = 3, no outbound, keys/3.key is not "
                          "known (NUMBER, BBS NAME, KEYFILE, OUTBOUND-DIR); using none",
                          "brixo.conf line 10: league.member = 0, Zero, k, o is not known "
                          "(NUMBER, BBS NAME, KEYFILE, OUTBOUND-DIR); using none",
                          "brixo.conf line 11: league.hub = 10000 is not known (a number from 1 "
                          "to 9999); using none"));
  WriteFile("brixo.conf", "log = x\n");
  // The file was replaced by one without league keys, and nothing of the earlier settings may
  // carry over into a new read.
  EXPECT_FALSE(ReadSettings().league.Configured());
}

// At the top hub: which members are regional hubs, and the numbers each holds.
TEST_F(SettingsTest, ARegionLineNamesAMemberAndTheNumbersItHolds) {
  // After the member's number come one or more ranges, and a single number such as 2500 is a range
  // of one. Refused are a line without a range, one that runs backwards, one that goes past 9999
  // and one that is not a number.
  WriteFile("brixo.conf",
            "league.region = 10, 1000-1999\n"
            "league.region = 20, 2000-2099, 2500 , 3000-3001\n"
            "league.region = 30\n"
            "league.region = 40, 5-4\n"
            "league.region = 50, 1-10000\n"
            "league.region = 60, x-9\n");
  const Settings s = ReadSettings();
  const auto& regions = s.league.regions;
  ASSERT_EQ(regions.size(), 2u);
  EXPECT_EQ(regions[0].bbs, 10);
  EXPECT_THAT(regions[0].ranges, ElementsAre(std::pair(1000, 1999)));
  EXPECT_EQ(regions[1].bbs, 20);
  // The ranges stay separate and in the order given, with the single number stored as both first
  // and last.
  EXPECT_THAT(regions[1].ranges,
              ElementsAre(std::pair(2000, 2099), std::pair(2500, 2500), std::pair(3000, 3001)));
  EXPECT_TRUE(regions[1].Holds(2500));
  // The upper end of a range belongs to it, while 2100 lies in the gap between 2099 and 2500 and
  // is not held.
  EXPECT_TRUE(regions[1].Holds(3001));
  EXPECT_FALSE(regions[1].Holds(2100));
  ASSERT_EQ(s.problems.size(), 4u);
  EXPECT_EQ(s.problems[0],
            "brixo.conf line 3: league.region = 30 is not known "
            "(NUMBER, FIRST-LAST[, FIRST-LAST...]); using none");
}

}  // namespace
}  // namespace brixo::test
