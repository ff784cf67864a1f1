// brixo.conf and the environment: which wins, the file's layout, and what
// the file holds that is not taken.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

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

// A new environment variable that ReadSettings honours belongs here too, or a value set in the
// developer's shell would leak into the tests.
constexpr const char* kVariables[] = {"BRIXO_LINE", "BRIXO_CONSOLE", "BRIXO_LOG", "BRIXO_CHARSET"};

// A directory of its own, with none of the variables set.
class SettingsTest : public ::testing::Test {
 protected:
  SettingsTest() : dir_("settings") {
    for (const char* name : kVariables)
      unset_.push_back(std::make_unique<ScopedEnv>(name, nullptr));
  }

 private:
  ScratchDir dir_;
  // Declared after dir_, so these guards are destroyed first, before the directory goes.
  std::vector<std::unique_ptr<ScopedEnv>> unset_;
};

// Makes an unset charset visible as text, so that it can't be mistaken for one set to the empty
// string.
std::string CharsetOf(const Settings& s) {
  return s.charset.value_or("(unset)");
}

TEST_F(SettingsTest, TheEnvironmentWinsOverTheFileEvenWhenEmpty) {
  struct Case {
    const char* key;
    const char* variable;
    // A plain function pointer, which lambdas without captures and CharsetOf both convert to.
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
  // keys[i] goes with values[i], so both arrays must keep the same order and length: for i = 0,
  // "line" gets /dev/ttyS0 from the file and telnet:3 from the environment.
  for (size_t i = 0; i < std::size(keys); ++i) {
    const Case& k = keys[i];
    const auto [from_file, from_env] = values[i];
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
    // The four ways are file alone, environment alone, both, and both with the variable empty. The
    // last must yield the empty string, not the file's value.
    for (const Way& way : ways) {
      SCOPED_TRACE(std::string(k.key) + (way.file ? " in the file, " : " not in the file, ") +
                   k.variable + (way.env ? std::string("=") + way.env : " unset"));
      // The file of the turn before would otherwise still be there in the second way, which
      // expects no file.
      std::filesystem::remove("brixo.conf");
      if (way.file)
        WriteFile("brixo.conf", std::string(k.key) + " = " + from_file + "\n");
      // Filled only when the variable is to be set; otherwise the fixture's own guard keeps it
      // unset. It is destroyed at the end of each turn, so no value carries over to the next.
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
  // Blanks around the value are cut, those inside stay, and a '#' within a value does not start a
  // comment.
  EXPECT_EQ(s.log_path, "/var/log/brixo #1.log");
  EXPECT_EQ(CharsetOf(s), "UTF-8");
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
  // A refused charset leaves cp437 in the optional rather than leaving it unset.
  EXPECT_EQ(CharsetOf(s), "cp437");
  EXPECT_EQ(s.line, "stdio");
  // A bad value after a good one: the default, as the message says.
  WriteFile("brixo.conf", "charset = utf8\ncharset = latin1\n");
  // The refused second line does not fall back to utf8 from the first; it puts the default in its
  // place.
  EXPECT_EQ(CharsetOf(ReadSettings()), "cp437");
}

TEST_F(SettingsTest, AMissingFileIsNoProblemAnUnreadableOneIsOne) {
  Settings s = ReadSettings();
  EXPECT_THAT(s.problems, IsEmpty());
  EXPECT_EQ(s.log_path, "");
  EXPECT_FALSE(s.charset);

  // A directory under the file's name is something that exists but can't be read as a file, unlike
  // the missing file above, which is silent.
  std::filesystem::create_directory("brixo.conf");
  const ScopedEnv log("BRIXO_LOG", "env.log");
  s = ReadSettings();
  EXPECT_THAT(s.problems, ElementsAre("brixo.conf: Is a directory"));
  EXPECT_EQ(s.log_path, "env.log");  // the environment still counts

  // A FIFO nobody writes to: refused at once, not waited on.
  ASSERT_EQ(::mkfifo("fifo.conf", 0600), 0);
  // Opening a FIFO for reading normally blocks until a writer comes, so without the check for a
  // regular file this call would hang the test.
  EXPECT_THAT(ReadSettings("fifo.conf").problems, ElementsAre("fifo.conf: not a regular file"));
}

TEST_F(SettingsTest, TheLeagueKeysAndAMemberLinePerBbs) {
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
  // Holds although the hub ends up as 0, so a refused hub alone does not make the league count as
  // not configured.
  EXPECT_TRUE(l.Configured());
  EXPECT_EQ(l.name, "Fido Cup");
  EXPECT_EQ(l.bbs, 1);
  EXPECT_EQ(l.hub, 0);  // the later, refused line
  EXPECT_EQ(l.bbs_name, "The Hub, Springfield");
  EXPECT_EQ(l.keyfile, "league.key");
  EXPECT_EQ(l.inbound, "/var/spool/binkd/in");
  // An ASSERT, since the lines below index both members. Each good member line adds an entry
  // instead of replacing the one before, and refused lines add none.
  ASSERT_EQ(l.members.size(), 2u);
  EXPECT_EQ(l.members[0].bbs, 2);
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
  EXPECT_FALSE(ReadSettings().league.Configured());
}

}  // namespace
}  // namespace brixo::test
