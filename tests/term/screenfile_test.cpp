/*
 * Runs the title screen and the document pager against a FakeVisit with scripted keys, hang-ups
 * and clock, and compares the bytes sent to the caller, the rows of the local console and the time
 * that passed. Keys and hang-ups are queued before the call under test, because that call runs to
 * its end before anything is checked. The fixtures give each test a scratch directory and compare
 * the number of open descriptors before and after it. The last tests check the bytes of the
 * shipped text files, then put both title screens through the same display code.
 */
#include "term/screenfile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dosfile/dosfile.h"
#include "support/visit.h"
#include "support/scratch_dir.h"

namespace brixo {
namespace {

namespace fs = std::filesystem;
using test::FakeVisit;

const std::string kPagePrompt = "Continue? (Y/n): ";
const std::string kEndPrompt =
    std::string(15, ' ') + "===> End of Document. Press ENTER, please. <=== ";

// The directory iterator holds a descriptor of its own while it counts. That adds the same one to
// every result, so two counts can be compared but neither is exact.
int OpenDescriptors() {
  int n = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd"))
    ++n;
  return n;
}

// The search resumes one character after each match starts, so overlapping matches count too: "aa"
// is found twice in "aaa".
size_t Count(const std::string& haystack, const std::string& needle) {
  size_t n = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + 1))
    ++n;
  return n;
}

// "Line 1\r\n" ... "Line n\r\n", starting at `first`.
std::string Lines(int n, int first = 1) {
  std::string s;
  for (int i = first; i < first + n; ++i)
    s += "Line " + std::to_string(i) + "\r\n";
  return s;
}

// For a row of blanks find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole string is
// erased and the result is empty.
std::string Trimmed(std::string s) {
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

// Every test checks that the file it showed was closed again.
class ScreenFileTest : public ::testing::Test {
 protected:
  // The count is taken once the scratch directory exists and compared before it is removed, so a
  // descriptor held by the directory itself would not show as a leak.
  void SetUp() override {
    scratch_.emplace("screen");
    descriptors_ = OpenDescriptors();
  }
  void TearDown() override {
    EXPECT_EQ(OpenDescriptors(), descriptors_) << "a file was left open";
    scratch_.reset();
  }
  static std::string Missing() { return "absent.txt"; }

  // Optional so that SetUp decides when the directory is made and TearDown when it goes, on either
  // side of the descriptor counts.
  std::optional<test::ScratchDir> scratch_;
  int descriptors_ = 0;
};

// The part of a pager's output after the clearing escape.
std::string AfterClear(const std::string& sent) {
  // Colour codes may come before the clearing escape, so it is searched for, not expected at the
  // start. The escape is 4 bytes and the cursor-home that may follow is 3; both are cut off.
  const size_t at = sent.find("\x1b[2J");
  EXPECT_NE(at, std::string::npos) << "the screen was not cleared";
  std::string rest = sent.substr(at + 4);
  if (rest.starts_with("\x1b[H"))
    rest.erase(0, 3);
  return rest;
}

// Each read is sent with CR LF behind it. "AB, CD" with both lines ended takes three reads, the
// third empty, so the output ends in two line ends; without the last line end it takes two reads
// and ends in one. The 2500 characters arrive as 1000, 1000 and 500.
TEST_F(ScreenFileTest, ScreenFileGoesOutUnchangedWithALineEndAfterEveryRead) {
  struct Case {
    const char* what;
    std::string file;
    std::string sent;
  };
  const std::string long_line(2500, 'x');
  const std::vector<Case> cases = {
      {"last line ended: one more, empty read", "\x1b[1;33mAB\r\nCD\r\n",
       "\x1b[1;33mAB\r\nCD\r\n\r\n"},
      {"last line not ended", "AB\r\nCD", "AB\r\nCD\r\n"},
      {"empty file", "", "\r\n"},
      {"a line over 1000 comes in pieces", long_line + "\r\nEnd\r\n",
       std::string(1000, 'x') + "\r\n" + std::string(1000, 'x') + "\r\n" + std::string(500, 'x') +
           "\r\nEnd\r\n\r\n"},
  };
  for (const Case& c : cases) {
    FakeVisit v;
    // Enter is waiting before the screen is shown, so the title wait ends at once instead of
    // running its 45 seconds on the fake clock.
    v.line->Type("\r");
    EXPECT_EQ(ShowScreenFile(v.ctx, test::WriteFile("screen.ans", c.file)), 0) << c.what;
    EXPECT_EQ(v.Sent(), c.sent) << c.what;
  }
}

TEST_F(ScreenFileTest, ScreenFileReachesAUtf8CallerAsUtf8AndTheConsoleAsCp437) {
  FakeVisit v;
  v.ctx.charset = Charset::kUtf8;
  v.line->Type("\r");
  const std::string path = test::WriteFile("screen.ans", "\x1b[2;3H\x1b[1;33m\xC9\xCD\xBB\x03\r\n");
  EXPECT_EQ(ShowScreenFile(v.ctx, path), 0);
  EXPECT_EQ(v.Sent(), "\x1b[2;3H\x1b[1;33m╔═╗♥\r\n\r\n");
  // The cursor escape names row 2, column 3, counted from 1, so the four glyphs begin at index 2
  // of the row. The console keeps the file's own CP437 bytes while the line got their UTF-8 forms.
  EXPECT_EQ(v.Row(2).substr(2, 4), "\xC9\xCD\xBB\x03");
}

TEST_F(ScreenFileTest, ScreenFileEscapesActOnTheLocalScreen) {
  FakeVisit v(true);
  v.keyboard.Press("\r");
  const std::string path =
      test::WriteFile("screen.ans", "\x1b[2J\x1b[3;5H\x1b[1;33mBRIXO\x1b[0m\r\nnext\r\n");
  EXPECT_EQ(ShowScreenFile(v.ctx, path), 0);
  EXPECT_EQ(v.Sent(), "");  // local: nothing to the line
  EXPECT_EQ(Trimmed(v.Row(3)), "    BRIXO");
  // Bold plus yellow (1;33) is colour 14 on the PC palette: 6 for the dark shade and 8 for bold.
  EXPECT_EQ(v.ctx.io.console.At(3, 5).attr, Attribute(14, 0));
  EXPECT_EQ(Trimmed(v.Row(4)), "next");
  EXPECT_EQ(v.ctx.io.console.Row(), 6);  // the final empty read's line end too
}

TEST_F(ScreenFileTest, TitleWaitEndsOnEnterFromEitherSideOrAfter45Seconds) {
  // A key and the second on the fake clock at which it arrives.
  struct Key {
    std::string key;
    double at;
  };
  struct Case {
    const char* what;
    bool local;
    std::vector<Key> caller;
    std::vector<Key> sysop;
    double ends_at;
  };
  const std::vector<Case> cases = {
      {"caller's x ignored, Enter ends", false, {{"x", 1}, {"\r", 5}}, {}, 5},
      {"local blank ignored, Enter ends", false, {}, {{" ", 1}, {"\r", 3}}, 3},
      {"no key: 45 seconds", false, {}, {}, 45},
      {"local mode: the caller is not read", true, {{"\r", 1}}, {{"\r", 10}}, 10},
      {"local mode, no key: 45 seconds", true, {{"\r", 2}}, {}, 45},
  };
  for (const Case& c : cases) {
    FakeVisit v(c.local);
    for (const Key& k : c.caller)
      v.line->Type(k.key, k.at);
    for (const Key& k : c.sysop)
      v.keyboard.Press(k.key, k.at);
    EXPECT_EQ(ShowScreenFile(v.ctx, test::WriteFile("t.asc", "Title\r\n")), 0) << c.what;
    // A key at 5 seconds passes for an end anywhere from 4.4 to 5.6, which still tells it apart
    // from the ignored key at second 1 and from the full 45 seconds.
    EXPECT_NEAR(v.clock.Elapsed(), c.ends_at, 0.6) << c.what;
    // Not spinning; with no console shown it sleeps through the seconds.
    EXPECT_LE(v.clock.Sleeps(), static_cast<int>(c.ends_at) + 4) << c.what;
    // Local mode must leave the caller's input alone. Each scripted key is one character, so the
    // number still pending equals the number typed.
    if (c.local) {
      EXPECT_EQ(v.line->Pending(), c.caller.size()) << c.what;
    }
  }
}

TEST_F(ScreenFileTest, TitleWaitCarrierLossGivesOneExceptInLocalMode) {
  // The line drops at second 7. A remote visit returns 1 at that moment; a local one has no
  // carrier to lose, so it waits out the 45 seconds and returns 0.
  for (bool local : {false, true}) {
    FakeVisit v(local);
    v.line->HangUp(7);
    EXPECT_EQ(ShowScreenFile(v.ctx, test::WriteFile("t.asc", "Title\r\n")), local ? 0 : 1);
    EXPECT_NEAR(v.clock.Elapsed(), local ? 45 : 7, 0.6) << local;
  }
}

TEST_F(ScreenFileTest, MissingOrUnreadableScreenFile) {
  {
    FakeVisit v;
    // 2 is the DOS code for file not found and 5, below, the one for access denied; both stay
    // distinct from the 1 that reports a lost carrier.
    EXPECT_EQ(ShowScreenFile(v.ctx, Missing()), 2);
    EXPECT_EQ(v.Sent(), "");
    EXPECT_EQ(v.clock.Elapsed(), 0) << "no wait without a screen";
  }
  {
    // Nothing is opened in /proc (its files are the process's own memory
    // and more): refused as unreadable, with no wait.
    FakeVisit v;
    EXPECT_EQ(ShowScreenFile(v.ctx, "/proc/self/mem"), 5) << "access denied";
    EXPECT_EQ(v.Sent(), "");
    EXPECT_EQ(v.clock.Elapsed(), 0);
  }
}

// The visit is a member, so it is built before SetUp counts descriptors and destroyed after
// TearDown compares them. Tests that page more than once make their own visit per round, since
// line, console and clock keep what earlier rounds did.
class PagerTest : public ScreenFileTest {
 protected:
  PagerTest() { v.ctx.session.AnsiEnabled = 0; }  // only the clearing carries colour
  FakeVisit v;
};

TEST_F(PagerTest, ShortDocumentEndsWithABlankLineAndTheEndPrompt) {
  v.line->Type("\r");
  EXPECT_EQ(PageDocument(v.ctx, test::WriteFile("d.doc", Lines(10)), 10, 0), 0);
  const std::string sent = AfterClear(v.Sent());
  EXPECT_TRUE(sent.starts_with(Lines(10) + " \r\n" + kEndPrompt)) << sent;
  EXPECT_EQ(Count(sent, kPagePrompt), 0u);
  for (int row = 1; row <= 10; ++row)
    EXPECT_EQ(Trimmed(v.Row(row)), "Line " + std::to_string(row));
  EXPECT_EQ(v.ctx.io.console.At(1, 1).attr, Attribute(10, 0));
  // Ten lines fill rows 1 to 10, the blank line is row 11, and so the end prompt stood on row 12.
  EXPECT_EQ(Trimmed(v.Row(12)), "") << "the end prompt is wiped after its answer";
}

TEST_F(PagerTest, PagePromptAfterTheTwentyThirdLine) {
  // 23 lines: the prompt follows line 23 and one more, empty read follows it.
  // 22 lines: the empty read is line 23; the prompt's answer replaces its
  // end code, so one more empty read is made.
  for (int lines : {23, 22}) {
    FakeVisit w;
    w.ctx.session.AnsiEnabled = 0;
    // The first Enter answers the page prompt and the second the end prompt.
    w.line->Type("\r\r");
    EXPECT_EQ(PageDocument(w.ctx, test::WriteFile("d.doc", Lines(lines)), 10, 0), 0);
    const std::string sent = AfterClear(w.Sent());
    // With 22 lines the blank line counts as the 23rd and is sent before the page prompt; with 23
    // the prompt follows the text directly.
    const std::string first_page = Lines(lines) + (lines == 22 ? " \r\n" : "");
    EXPECT_TRUE(sent.starts_with(first_page + kPagePrompt)) << lines;
    EXPECT_EQ(Count(sent, kPagePrompt), 1u) << lines;
    // After the prompt's erase: one blank line, then the end prompt.
    const size_t end = sent.find(kEndPrompt);
    ASSERT_NE(end, std::string::npos) << lines;
    // Had two blank lines been sent, these six bytes would be a blank and a line end twice over.
    // Backspaces at their front show that there was just one.
    EXPECT_EQ(sent.substr(end - 6, 6), "\b\b  \r\n") << lines;
  }
}

TEST_F(PagerTest, AnswersAtThePagePrompt) {
  struct Case {
    std::string answer;
    bool goes_on;
  };
  for (const Case& c :
       {Case{"n", false}, Case{"N", false}, Case{"y", true}, Case{"Y", true}, Case{"\r", true}}) {
    FakeVisit w;
    w.ctx.session.AnsiEnabled = 0;
    // The closing Enter is meant for the end prompt. After a no that prompt never comes, so the
    // Enter is left pending, which the last check of the loop relies on.
    w.line->Type("x" + c.answer + "\r");  // the x is not an answer
    EXPECT_EQ(PageDocument(w.ctx, test::WriteFile("d.doc", Lines(30)), 10, 0), 0) << c.answer;
    const std::string sent = w.Sent();
    EXPECT_EQ(Count(sent, "Line 23\r\n"), 1u) << c.answer;
    // 30 lines leave 7 and the blank line for the second page, too few for another page prompt, so
    // a single answer decides whether all the rest is shown.
    EXPECT_EQ(Count(sent, "Line 24\r\n"), c.goes_on ? 1u : 0u) << c.answer;
    EXPECT_EQ(Count(sent, "Line 30\r\n"), c.goes_on ? 1u : 0u) << c.answer;
    EXPECT_EQ(Count(sent, kEndPrompt), c.goes_on ? 1u : 0u) << c.answer;
    EXPECT_EQ(w.line->Pending(), c.goes_on ? 0u : 1u) << c.answer;
  }
}

TEST_F(PagerTest, LongLineIsShownInPiecesOf180) {
  v.line->Type("\r");
  const std::string path = test::WriteFile("d.doc", std::string(400, 'a') + "\r\nEnd\r\n");
  EXPECT_EQ(PageDocument(v.ctx, path, 10, 0), 0);
  const std::string sent = AfterClear(v.Sent());
  EXPECT_TRUE(sent.starts_with(std::string(180, 'a') + "\r\n" + std::string(180, 'a') + "\r\n" +
                               std::string(40, 'a') + "\r\nEnd\r\n \r\n" + kEndPrompt))
      << sent;
  // Locally each piece starts on a row of its own.
  EXPECT_EQ(v.Row(1), std::string(80, 'a'));
  // A piece of 180 takes two full rows of 80 and 20 columns of a third. The second piece therefore
  // starts on row 4, the last 40 characters on row 7 and "End" on row 8.
  EXPECT_EQ(Trimmed(v.Row(3)), std::string(20, 'a'));
  EXPECT_EQ(v.Row(4), std::string(80, 'a'));
  EXPECT_EQ(Trimmed(v.Row(7)), std::string(40, 'a'));
  EXPECT_EQ(Trimmed(v.Row(8)), "End");
}

TEST_F(PagerTest, MissingDocumentLeavesTheClearedScreens) {
  // Text left on the console beforehand makes the clearing visible: cell 1,1 must turn into a
  // blank in the colours passed to the pager, 10 on 1, even though the document is missing.
  v.ctx.io.console.PutText("old text");
  EXPECT_EQ(PageDocument(v.ctx, Missing(), 10, 1), 2);
  const std::string sent = v.Sent();
  EXPECT_TRUE(sent.starts_with("\x1b[")) << sent;
  EXPECT_EQ(AfterClear(sent), "");
  EXPECT_EQ(v.ctx.io.console.At(1, 1), (Cell{' ', Attribute(10, 1)}));
  EXPECT_EQ(v.clock.Elapsed(), 0);
}

TEST_F(PagerTest, PromptAbortsAndCarrierLossStopThePaging) {
  {
    // Nobody answers the page prompt.
    EXPECT_EQ(PageDocument(v.ctx, test::WriteFile("d.doc", Lines(30)), 10, 0), kInactivity);
    // No key is scripted, so the page prompt gives up after 180 seconds and its result is handed
    // back in place of 0.
    EXPECT_NEAR(v.clock.Elapsed(), 180, 1.5);
    const std::string sent = v.Sent();
    EXPECT_EQ(Count(sent, "Line 24"), 0u);
    EXPECT_EQ(Count(sent, kEndPrompt), 0u);
  }
  for (bool local : {false, true}) {
    // The status line reports the carrier gone from the fifth line on.
    FakeVisit w(local);
    w.ctx.session.AnsiEnabled = 0;
    w.keyboard.Press("\r");
    int calls = 0;
    w.ctx.handlers.update_status = [&]() -> int16_t {
      if (local)
        return -1;
      return ++calls >= 5 ? 0 : 1;
    };
    EXPECT_EQ(PageDocument(w.ctx, test::WriteFile("d.doc", Lines(10)), 10, 0), 0) << local;
    const std::string shown = Trimmed(w.Row(local ? 10 : 5));
    EXPECT_EQ(shown, local ? "Line 10" : "Line 5");
    EXPECT_EQ(Trimmed(w.Row(6)), local ? "Line 6" : "") << local;
  }
}

// The files the game ships.

std::string ReadShipped(const std::string& name) {
  // Opened as binary so that CR and LF reach the checks as they are stored. A file that cannot be
  // opened fails the expectation and yields an empty string.
  std::ifstream in(std::string(BRIXO_SOURCE_DIR) + "/data/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return {std::istreambuf_iterator<char>(in), {}};
}

// Text after the last CR LF is dropped: "A", CR LF, "B" gives just "A". Callers that need every
// byte check first that the file ends in CR LF.
std::vector<std::string> SplitCrLf(const std::string& bytes) {
  std::vector<std::string> lines;
  size_t from = 0;
  for (size_t at = bytes.find("\r\n"); at != std::string::npos; at = bytes.find("\r\n", from)) {
    lines.push_back(bytes.substr(from, at - from));
    from = at + 2;
  }
  return lines;
}

TEST(ShippedData, TextFilesFollowTheLineRules) {
  struct Case {
    const char* name;
    bool escapes;
    size_t min_lines;
    size_t max_lines;
  };
  for (const Case& c : {Case{"brixoin.ans", true, 1, 24}, Case{"brixoin.asc", false, 1, 24},
                        Case{"brplayer.doc", false, 24, 400}}) {
    const std::string bytes = ReadShipped(c.name);
    ASSERT_TRUE(bytes.ends_with("\r\n")) << c.name;
    for (size_t i = 0; i < bytes.size(); ++i) {
      if (bytes[i] == '\n') {
        ASSERT_TRUE(i > 0 && bytes[i - 1] == '\r') << c.name << " LF alone at " << i;
      }
      if (bytes[i] == '\r') {
        ASSERT_TRUE(i + 1 < bytes.size() && bytes[i + 1] == '\n') << c.name << " CR at " << i;
      }
    }
    const std::vector<std::string> lines = SplitCrLf(bytes);
    EXPECT_GE(lines.size(), c.min_lines) << c.name;
    EXPECT_LE(lines.size(), c.max_lines) << c.name;
    for (size_t n = 0; n < lines.size(); ++n) {
      for (char ch : lines[n]) {
        // Where char is signed, a CP437 byte such as 0xC9 would be negative and fail the test for
        // 32 and above.
        const auto byte = static_cast<unsigned char>(ch);
        const bool allowed = byte >= 32 || (c.escapes && byte == 27);
        EXPECT_TRUE(allowed) << c.name << " line " << n + 1 << ": control byte " << int{byte};
      }
      // Bytes equal columns just in files without escapes, so the width of the .ans screen is
      // checked by rendering it in a later test.
      if (!c.escapes) {
        EXPECT_LE(lines[n].size(), 79u) << c.name << " line " << n + 1;
      }
    }
  }
}

TEST(ShippedData, TitleScreenUsesOnlyWhatTheConsoleInterprets) {
  const std::string ans = ReadShipped("brixoin.ans");
  // Reset, clear and home come first, so the screen looks the same whatever colours and cursor
  // position it finds.
  EXPECT_TRUE(ans.starts_with("\x1b[0m\x1b[2J\x1b[H"));
  for (size_t at = ans.find('\x1b'); at != std::string::npos; at = ans.find('\x1b', at + 1)) {
    ASSERT_LT(at + 2, ans.size());
    ASSERT_EQ(ans[at + 1], '[') << "at " << at;
    // Parameters are digits and semicolons, and the first other byte is the command: 1;33m gives
    // "1;33" and 'm'.
    const size_t end = ans.find_first_not_of("0123456789;", at + 2);
    ASSERT_NE(end, std::string::npos);
    const std::string params = ans.substr(at + 2, end - at - 2);
    const char final_byte = ans[end];
    ASSERT_NE(std::string_view("HfABCDsuJKm").find(final_byte), std::string_view::npos)
        << "at " << at << ": " << final_byte;
    if (final_byte == 'J') {
      EXPECT_EQ(params, "2");
    }
    if (final_byte == 'K') {
      EXPECT_TRUE(params.empty() || params == "0");
    }
    if (final_byte == 'm') {
      size_t from = 0;
      for (;;) {
        const size_t semi = params.find(';', from);
        // For the last parameter semi is npos, and substr cuts the oversized length to what is
        // left, so "1;33" yields "1" and then "33". An empty parameter means 0, as in a bare
        // reset.
        const std::string p = params.substr(from, semi - from);
        const int value = p.empty() ? 0 : std::stoi(p);
        EXPECT_TRUE(value == 0 || value == 1 || value == 5 || value == 7 ||
                    (value >= 30 && value <= 37) || (value >= 40 && value <= 47))
            << "SGR " << value << " at " << at;
        if (semi == std::string::npos)
          break;
        from = semi + 1;
      }
    }
  }
}

TEST_F(ScreenFileTest, ShippedTitleScreensRenderAlikeWithoutScrollingOrFullRows) {
  const std::string ans = ReadShipped("brixoin.ans");
  const std::vector<std::string> plain = SplitCrLf(ReadShipped("brixoin.asc"));

  // A row of exactly 80 columns leaves a wrap pending: a probe glyph written
  // after it lands on the next row instead of at the cursor.
  Console console;
  for (const std::string& line : SplitCrLf(ans)) {
    for (char ch : line)
      console.AnsiWrite(static_cast<uint8_t>(ch));
    // The probe is written to a copy, so the glyph never lands on the console that goes on to draw
    // the next lines.
    Console probe = console;
    const int row = probe.Row();
    const int col = probe.Col();
    probe.AnsiWrite('#');
    EXPECT_EQ(probe.At(row, col).ch, '#') << "row " << row << " is 80 columns wide";
    console.AnsiWrite('\r');
    console.AnsiWrite('\n');
  }

  for (const char* name : {"brixoin.ans", "brixoin.asc"}) {
    FakeVisit v;
    v.line->Type("\r");
    test::WriteFile(name, ReadShipped(name));
    EXPECT_EQ(ShowScreenFile(v.ctx, name), 0) << name;
    bool prompt = false;
    // Both screens are held to the plain file's text, and rows below its last line must be blank,
    // so scrolled or stray text fails here. Colours are not compared.
    for (int row = 1; row <= kTextRows; ++row) {
      const std::string want =
          row <= static_cast<int>(plain.size()) ? Trimmed(plain[static_cast<size_t>(row - 1)]) : "";
      EXPECT_EQ(Trimmed(v.Row(row)), want) << name << " row " << row;
      prompt = prompt || v.Row(row).find("Press ENTER") != std::string::npos;
    }
    // The display code sends nothing but the file and its line ends, so the file itself has to
    // tell the caller to press Enter.
    EXPECT_TRUE(prompt) << name;
  }
}

}  // namespace
}  // namespace brixo
