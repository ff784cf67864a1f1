/*
 * Follows the sysop's messages to where they end up: held back, written to standard error, dropped
 * or sent to the journal. The route depends on state shared by the whole process, set through
 * SetJournal, HoldSysopStderr and SetSysopStderr, so each test sets what it needs before it
 * writes. Standard error is read through gtest's capture and the journal through a local socket
 * that stands in for the system's.
 */
#include "term/visit_end.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/journal_socket.h"

namespace brixo {
namespace {

// The form TellStderr gives a message: program name, colon and line end. WriteSysopStderr passes
// its text through without them.
std::string Prefixed(const std::string& text) {
  return std::string(program_invocation_short_name) + ": " + text + "\n";
}

TEST(SysopStderr, HeldUntilDecidedThenWrittenOrDroppedForGood) {
  ::testing::internal::CaptureStderr();
  TellStderr("straight out");
  HoldSysopStderr();
  TellStderr("held");
  WriteSysopStderr("raw\n");
  // Ending the first capture before the decision proves that the held messages had not yet gone
  // out; the second capture then shows them released in the order they were written.
  const std::string before_decision = ::testing::internal::GetCapturedStderr();
  ::testing::internal::CaptureStderr();
  SetSysopStderr(SysopStderr::kReachesSysop);
  TellStderr("after");
  EXPECT_EQ(before_decision, Prefixed("straight out"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            Prefixed("held") + "raw\n" + Prefixed("after"));

  ::testing::internal::CaptureStderr();
  HoldSysopStderr();
  TellStderr("held for the caller's line");
  SetSysopStderr(SysopStderr::kCallersLine);
  TellStderr("later");
  HoldSysopStderr();  // no second chance once it is the caller's
  WriteSysopStderr("raw\n");
  const std::string dropped = ::testing::internal::GetCapturedStderr();
  // The decision outlives the test, so it is put back before the check and later tests do not
  // inherit the caller's line.
  SetSysopStderr(SysopStderr::kReachesSysop);
  EXPECT_EQ(dropped, "");
}

TEST(SysopStderr, WhatStandardErrorCannotTakeGoesToTheJournalWithThePlace) {
  const std::string path_line = "/srv/bbs/node1/DOOR.SYS: No such file or directory";
  const std::string place = "door directory /srv/bbs/brixo, node /srv/bbs/node1/DOOR.SYS: ";
  // Stands in for a message that may be unfit for the caller's eyes. It appears once, however many
  // messages go to the journal after it.
  const std::string pointer = Prefixed("the reason is in the system journal (journalctl -t brixo)");
  struct Case {
    const char* what;
    SyslogUse use;
    SysopStderr decision;
    bool stderr_closed;
    // What standard error must hold, byte for byte, and then the journal's entries. An entry
    // starts with the place and loses its trailing line ends, so "Going down." with two of them is
    // one entry.
    std::string on_stderr;
    std::vector<std::string> journalled;
  } cases[] = {
      {"reaches the sysop",
       SyslogUse::kAuto,
       SysopStderr::kReachesSysop,
       false,
       "Going down.\n\n" + Prefixed(path_line),
       {}},
      {"always",
       SyslogUse::kAlways,
       SysopStderr::kReachesSysop,
       false,
       "Going down.\n\n" + Prefixed(path_line),
       {place + "Going down.", place + path_line}},
      {"closed",
       SyslogUse::kAuto,
       SysopStderr::kReachesSysop,
       true,
       "",
       {place + "Going down.", place + path_line}},
      {"the caller's line",
       SyslogUse::kAuto,
       SysopStderr::kCallersLine,
       false,
       "",
       {place + "Going down.", place + path_line}},
      {"never", SyslogUse::kNever, SysopStderr::kCallersLine, false, "", {}},
      // The screen's own text still goes out; the path only to the journal.
      {"perhaps the caller's",
       SyslogUse::kAuto,
       SysopStderr::kPerhapsCallers,
       false,
       "Going down.\n\n" + pointer,
       {place + path_line, place + "second"}},
      {"perhaps, journal never",
       SyslogUse::kNever,
       SysopStderr::kPerhapsCallers,
       false,
       "Going down.\n\n" + Prefixed(path_line) + Prefixed("second"),
       {}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::JournalSocket journal;
    SetJournal({.ident = "brixo",
                .place = "door directory /srv/bbs/brixo, node /srv/bbs/node1/DOOR.SYS",
                .use = c.use,
                .socket = journal.path()});
    // Holding comes before the write, so the screen text waits for the decision and takes the
    // route each case chooses, while the path message is sent after it.
    HoldSysopStderr();
    WriteSysopStderr("Going down.\n\n");
    ::testing::internal::CaptureStderr();
    // Taken after the capture began, so the saved descriptor is the capture file. It has to be
    // back in place before the capture is read, or the closed case would leave gtest without it.
    const int saved = dup(STDERR_FILENO);
    if (c.stderr_closed)
      close(STDERR_FILENO);
    SetSysopStderr(c.decision);
    TellStderr(path_line);
    if (c.decision == SysopStderr::kPerhapsCallers)
      TellStderr("second");  // pointed to once
    dup2(saved, STDERR_FILENO);
    close(saved);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.on_stderr);
    EXPECT_EQ(journal.Lines(), c.journalled);
  }
}

TEST(SysopStderr, AVisitsOrdinaryEndIsJournalledOnlyUnderAlways) {
  for (const SyslogUse use : {SyslogUse::kAuto, SyslogUse::kAlways}) {
    test::JournalSocket journal;
    SetJournal({.ident = "brixo", .place = "here", .use = use, .socket = journal.path()});
    SetSysopStderr(SysopStderr::kCallersLine);
    // With journal_if_lost false, text that standard error cannot take is simply dropped under
    // kAuto. kAlways still journals it.
    WriteSysopStderr("(Local) BRIXO completed.\n", /*journal_if_lost=*/false);
    EXPECT_EQ(journal.Lines(), use == SyslogUse::kAlways
                                   ? std::vector<std::string>{"here: (Local) BRIXO completed."}
                                   : std::vector<std::string>{});
  }
}

TEST(SysopStderr, AStandardErrorClosedAtTheStartIsLostAndNoFileTakesItsDescriptor) {
  test::JournalSocket journal;
  SetJournal(
      {.ident = "brixo", .place = "here", .use = SyslogUse::kAuto, .socket = journal.path()});
  const int saved = dup(STDERR_FILENO);
  close(STDERR_FILENO);
  // open hands out the lowest free number, so with 2 closed the next file would become standard
  // error and receive the messages. The guard has to run before that open.
  GuardStderr();
  // A socket cannot be opened for reading by its path; O_PATH yields a descriptor without opening
  // it, which is enough to see its number.
  const int next = open(journal.path().c_str(), O_RDONLY | O_PATH);
  const bool on_stderr = next == STDERR_FILENO;
  TellStderr("lost");
  close(next);
  dup2(saved, STDERR_FILENO);
  close(saved);
  // Run again now that standard error is back, so later tests do not start from the closed state
  // found above.
  GuardStderr();
  EXPECT_FALSE(on_stderr);
  EXPECT_EQ(journal.Lines(), std::vector<std::string>{"here: lost"});
}

TEST(UnreadableFileText, APathLongerThanTheFileLayerKeepsIsTooLong) {
  // The directory name alone fills the limit, and the slash and "/door.sys" add 10 characters. The
  // length is reported even though no such file exists, which would otherwise read as the second
  // case does.
  const std::string path = "/" + std::string(kMaxNameLength, 'd') + "/door.sys";
  EXPECT_EQ(UnreadableFileText(path), path + ": File name too long");
  EXPECT_EQ(UnreadableFileText("no/such/door.sys"), "no/such/door.sys: No such file or directory");
}

}  // namespace
}  // namespace brixo
