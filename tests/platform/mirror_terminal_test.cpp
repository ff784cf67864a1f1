/*
 * Plays the terminal for TerminalMirror over a pipe: the mirror writes to one end, and the test
 * drains the other, feeds the bytes to Screen and compares the result with the Console cell by
 * cell. Screen keeps its cells, cursor and colour between feeds, so a later batch is checked as a
 * change on top of the earlier ones and must be fed in order. Where the point is how little is
 * sent, the raw bytes are checked instead. The last test makes pipes of its own, one without a
 * reader and one already full, and measures time.
 */
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <csignal>
#include <memory>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/mirror_terminal.h"
#include "pty_pair.h"

namespace brixo {
namespace {

using ptytest::Drain;

// Just enough of a modern terminal to check what the mirror draws: cursor
// positioning, SGR colours and blink, clearing, UTF-8 glyphs, no autowrap.
class Screen {
 public:
  struct Glyph {
    std::string text = " ";
    uint8_t attr = 0x07;
  };

  // Expects whole sequences and whole glyphs in one call, because no partial input is kept for the
  // next. A failed ASSERT here leaves Feed but not the calling test.
  void Feed(const std::string& bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
      if (bytes[i] == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
        size_t j = i + 2;
        while (j < bytes.size() && !(bytes[j] >= 0x40 && bytes[j] <= 0x7E))
          ++j;
        ASSERT_LT(j, bytes.size()) << "unfinished sequence";
        Csi(bytes.substr(i + 2, j - i - 2), bytes[j]);
        i = j + 1;
        continue;
      }
      const auto b = static_cast<unsigned char>(bytes[i]);
      ASSERT_GE(b, 0x20) << "raw control byte " << int{b} << " reached the terminal";
      // The lead byte gives the length of the UTF-8 glyph: 0xE2, which starts the box-drawing
      // characters, is at least 0xE0 and below 0xF0, so three bytes go into one cell.
      const size_t len = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
      Glyph& g = cells_[static_cast<size_t>((row_ - 1) * kColumns + (col_ - 1))];
      g.text = bytes.substr(i, len);
      g.attr = attr_;
      // At the last column the cursor stays put, so a further glyph would overwrite that cell
      // instead of wrapping.
      if (col_ < kColumns)
        ++col_;
      i += len;
    }
  }

  const Glyph& At(int row, int col) const {
    return cells_[static_cast<size_t>((row - 1) * kColumns + (col - 1))];
  }
  int row() const { return row_; }
  int col() const { return col_; }

 private:
  void Csi(const std::string& params, char final_byte) {
    if (!params.empty() && params[0] == '?')
      return;  // modes: wrap, cursor
    std::vector<int> p;
    size_t start = 0;
    for (;;) {
      size_t semi = params.find(';', start);
      // Without a further semicolon semi is npos, and substr cuts the oversized length at the end
      // of the string. "21;6" gives 21 and 6; an empty string gives a single 0.
      std::string part = params.substr(start, semi - start);
      p.push_back(part.empty() ? 0 : std::stoi(part));
      if (semi == std::string::npos)
        break;
      start = semi + 1;
    }
    // ANSI numbers red 1 and blue 4, the PC attribute the other way round, so code 31 becomes
    // colour 4.
    static constexpr int kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    switch (final_byte) {
      case 'H':
        row_ = p.size() > 0 && p[0] > 0 ? p[0] : 1;
        col_ = p.size() > 1 && p[1] > 0 ? p[1] : 1;
        break;
      case 'J':
        cells_.fill(Glyph{" ", attr_});
        break;
      case 'm':
        // Parameters act in order on the attribute: 0;5;33;44 goes 0x07, 0x87, 0x86, 0x96. The
        // mask 0xF0 keeps blink and background, 0x8F keeps blink and foreground; blink goes away
        // only with a 0.
        for (int v : p) {
          if (v == 0)
            attr_ = 0x07;
          if (v == 5)
            attr_ |= 0x80;
          int a = attr_;
          if (v >= 30 && v <= 37)
            a = (a & 0xF0) | kAnsiToPc[v - 30];
          if (v >= 90 && v <= 97)
            a = (a & 0xF0) | (8 + kAnsiToPc[v - 90]);
          if (v >= 40 && v <= 47)
            a = (a & 0x8F) | (kAnsiToPc[v - 40] << 4);
          attr_ = static_cast<uint8_t>(a);
        }
        break;
      default:
        ADD_FAILURE() << "unexpected sequence final " << final_byte;
    }
  }

  std::array<Glyph, kColumns * kRows> cells_{};
  int row_ = 1;
  int col_ = 1;
  uint8_t attr_ = 0x07;
};

// The ASSERTs stop at the first wrong cell, so one misplaced run doesn't print a failure for each
// cell after it; the cursor is then not compared.
void ExpectShows(const Screen& screen, const Console& console) {
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kColumns; ++c) {
      const Cell& cell = console.At(r, c);
      ASSERT_EQ(screen.At(r, c).text, Cp437ToUtf8(cell.ch)) << r << "," << c;
      ASSERT_EQ(screen.At(r, c).attr, cell.attr) << r << "," << c;
    }
  }
  EXPECT_EQ(screen.row(), console.Row());
  EXPECT_EQ(screen.col(), console.Col());
}

class MirrorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pipe(fds_), 0);
    fcntl(fds_[0], F_SETFL, O_NONBLOCK);
  }
  void TearDown() override {
    for (int fd : fds_) {
      if (fd >= 0)
        close(fd);
    }
  }
  int fds_[2] = {-1, -1};
};

TEST_F(MirrorTest, DrawsEverythingOnceThenOnlyWhatChanged) {
  Console console;
  for (int fg = 0; fg < 32; ++fg) {
    console.SetColour(fg, fg % 8);
    console.PutText("\x01\xc9\xcd\xbb");
  }
  console.SetColour(7, 0);
  console.PutChar('\r');
  console.PutChar('\n');
  console.PutText(std::string(80, '\xb1'));  // a full row: column 80 written too
  console.WriteStatusRow(std::string(80, '\xdb'), 0x1E);
  console.SetCursor(7, 9);

  Screen screen;
  // Held by pointer so that the test can destroy the mirror while the pipe is still open and read
  // its closing bytes.
  auto mirror = std::make_unique<TerminalMirror>(fds_[1]);
  mirror->Refresh(console);
  const std::string first = Drain(fds_[0]);
  EXPECT_NE(first.find("\x1b[2J"), std::string::npos);
  screen.Feed(first);
  ExpectShows(screen, console);

  mirror->Refresh(console);
  EXPECT_EQ(Drain(fds_[0], 20), "") << "nothing changed, nothing sent";

  console.SetCursor(10, 10);
  console.SetColour(12, 1);
  console.PutChar('Z');
  mirror->Refresh(console);
  const std::string second = Drain(fds_[0]);
  EXPECT_EQ(second.find("\x1b[2J"), std::string::npos);
  EXPECT_LT(second.size(), 48u) << "one changed cell costs a few bytes";
  screen.Feed(second);
  ExpectShows(screen, console);

  // The search for "one two" below needs the seven characters in one run, so a colour change or
  // cursor jump at the blank in column 4 would fail it.
  console.SetColour(7, 0);
  console.SetCursor(12, 1);
  console.PutText("one");
  console.SetCursor(12, 5);  // the blank between stays as it was
  console.PutText("two");
  mirror->Refresh(console);
  const std::string third = Drain(fds_[0]);
  EXPECT_NE(third.find("one two"), std::string::npos) << "a short gap is written, not jumped";
  screen.Feed(third);
  ExpectShows(screen, console);

  mirror.reset();
  // These bytes are not fed to Screen, which would reject the CR and LF as raw control bytes.
  const std::string last = Drain(fds_[0]);
  EXPECT_NE(last.find("\x1b[0m"), std::string::npos);
  EXPECT_NE(last.find("\x1b[25;1H\r\n"), std::string::npos) << "cursor ends below the screen";
}

TEST_F(MirrorTest, SendsNothingUnlessACellOrTheCursorChanged) {
  Console console;
  console.WriteStatusRow(std::string(80, 'a'), 0x70);
  console.SetCursor(21, 5);
  auto mirror = std::make_unique<TerminalMirror>(fds_[1]);
  mirror->Refresh(console);
  Drain(fds_[0]);

  // The status line written again with the same text, a cursor moved and back.
  const uint64_t version = console.Version();
  console.WriteStatusRow(std::string(80, 'a'), 0x70);
  EXPECT_EQ(console.Version(), version) << "the same cells are no change";
  console.SetCursor(3, 3);
  console.SetCursor(21, 5);
  mirror->Refresh(console);
  EXPECT_EQ(Drain(fds_[0], 20), "");

  console.SetCursor(21, 6);
  mirror->Refresh(console);
  EXPECT_EQ(Drain(fds_[0]), "\x1b[21;6H") << "a cursor move alone: no hide and show";

  console.WriteStatusRow("b" + std::string(79, 'a'), 0x70);
  mirror->Refresh(console);
  const std::string scrolled = Drain(fds_[0]);
  // Only column 1 of the status row differs, so one character is sent. No colour sequence is
  // expected although the row is 0x70: the colour left by the first drawing has to be still in
  // force.
  EXPECT_EQ(scrolled, "\x1b[?25l\x1b[25;1Hb\x1b[21;6H\x1b[?25h");
}

TEST_F(MirrorTest, DeadOrStuckTerminalNeverHoldsTheProgram) {
  // Writing to a pipe without a reader raises SIGPIPE, which would end the test program; ignored,
  // it becomes a failed write.
  std::signal(SIGPIPE, SIG_IGN);
  enum class Fault { kReaderGone, kNeverRead };
  for (Fault fault : {Fault::kReaderGone, Fault::kNeverRead}) {
    SCOPED_TRACE(static_cast<int>(fault));
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    if (fault == Fault::kReaderGone) {
      close(fds[0]);
      fds[0] = -1;
    } else {
      // Fill the pipe so that no byte more fits.
      fcntl(fds[1], F_SETFL, O_NONBLOCK);
      const std::string block(4096, 'x');
      while (write(fds[1], block.data(), block.size()) > 0) {
      }
      // The descriptor goes back to blocking mode, so that a plain write by the mirror would hang
      // here for good.
      fcntl(fds[1], F_SETFL, 0);
    }
    Console console;
    const auto start = std::chrono::steady_clock::now();
    {
      // The inner scope puts the mirror's destructor inside the measured time: five refreshes and
      // the shutdown share the two seconds.
      TerminalMirror mirror(fds[1]);
      for (int i = 0; i < 5; ++i) {
        console.PutText("more text ");
        mirror.Refresh(console);
      }
    }
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(2));
    EXPECT_EQ(fcntl(fds[1], F_GETFL) & O_NONBLOCK, 0) << "descriptor flags restored";
    if (fds[0] >= 0)
      close(fds[0]);
    close(fds[1]);
  }
}

}  // namespace
}  // namespace brixo
