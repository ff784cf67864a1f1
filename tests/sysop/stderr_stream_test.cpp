/*
 * Writes the same text through the sysop's error buffer with standard error open and then closed,
 * and checks that it arrives either there or at a test journal socket, not at both.
 */
#include "sysop/stderr_stream.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/journal_socket.h"

namespace brixo::sysop {
namespace {

// A message written in pieces is one line on standard error and in the
// journal; an unfinished one goes out at the end.
TEST(SysopStderrBuf, WholeLinesGoOutAndToTheJournalWhenStandardErrorIsClosed) {
  for (const bool closed : {false, true}) {
    SCOPED_TRACE(closed ? "closed" : "open");
    test::JournalSocket journal("brixo-sysop");
    SetJournal({.ident = "brixo-sysop",
                .place = "door directory /d",
                .use = SyslogUse::kAuto,
                .socket = journal.path()});
    ::testing::internal::CaptureStderr();
    // Taken after the capture began, so that dup2 below puts the capture's own descriptor back
    // before its text is fetched.
    const int saved = dup(STDERR_FILENO);
    if (closed)
      close(STDERR_FILENO);
    {
      // The inner scope destroys the buffer while standard error is still closed; that is when "no
      // line end" goes out.
      SysopStderrBuf buf;
      std::ostream err(&buf);
      err << "brixo-sysop: "
          << "record " << 10 << " is in a visit\n"
          << "no line end";
    }
    dup2(saved, STDERR_FILENO);
    close(saved);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              closed ? "" : "brixo-sysop: record 10 is in a visit\nno line end");
    // In the journal the place stands where the program's name stood.
    const std::vector<std::string> journalled = {"door directory /d: record 10 is in a visit",
                                                 "door directory /d: no line end"};
    EXPECT_EQ(journal.Lines(), closed ? journalled : std::vector<std::string>());
  }
}

}  // namespace
}  // namespace brixo::sysop
