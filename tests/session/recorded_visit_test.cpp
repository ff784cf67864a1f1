// Whole visits recorded byte for byte and held against golden files: every
// byte sent to the caller's line, every byte the real terminal mirror sent to
// the sysop's console, the exit status and the data files afterwards. Any
// change of what a visit does, however small, fails here.
//
// BRIXO_UPDATE_GOLDEN=1 rewrites tests/session/golden/ from the code as it
// stands instead of comparing; do that only for a change of behaviour that is
// meant, and review the new files.
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "door/status.h"
#include "platform/fake.h"
#include "platform/mirror_terminal.h"
#include "players/core/record.h"
#include "session/session.h"
#include "support/door_files.h"
#include "support/player_files.h"
#include "support/scratch_dir.h"

namespace brixo {
namespace {

namespace fs = std::filesystem;

const fs::path kGoldenDir = fs::path(BRIXO_SOURCE_DIR) / "tests" / "session" / "golden";

// The caller types one key every this many seconds of the fake clock, so the
// prompts also wait (the status line scrolls, the mirror refreshes).
constexpr double kKeyGap = 1.0;

bool Updating() {
  const char* v = std::getenv("BRIXO_UPDATE_GOLDEN");
  return v != nullptr && std::string_view(v) == "1";
}

std::string Readable(std::string_view bytes) {
  std::string out;
  for (const unsigned char c : bytes) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == 0x1b) {
      out += "\\e";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}

// Empty when equal; otherwise the first differing offset and a short window
// of both sides around it, the difference marked by ">|<".
std::string Difference(std::string_view golden, std::string_view actual) {
  const size_t common = std::min(golden.size(), actual.size());
  const size_t at = static_cast<size_t>(
      std::mismatch(golden.begin(), golden.begin() + static_cast<std::ptrdiff_t>(common),
                    actual.begin())
          .first -
      golden.begin());
  if (at == common && golden.size() == actual.size())
    return {};
  const size_t from = at < 32 ? 0 : at - 32;
  auto window = [&](std::string_view s) {
    return Readable(s.substr(std::min(from, s.size()), at - std::min(from, s.size()))) + ">|<" +
           Readable(s.substr(std::min(at, s.size()), 48)) + (at + 48 < s.size() ? "..." : "");
  };
  std::ostringstream out;
  out << "first difference at byte " << at << " (golden " << golden.size() << " bytes, now "
      << actual.size() << ")\n  golden: " << window(golden) << "\n  now:    " << window(actual);
  return out.str();
}

void MatchesGolden(const std::string& name, const std::string& actual) {
  const fs::path path = kGoldenDir / name;
  if (Updating()) {
    fs::create_directories(kGoldenDir);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << actual;
    out.close();
    ASSERT_TRUE(out) << "cannot write " << path;
    return;
  }
  ASSERT_TRUE(fs::exists(path)) << path << " is missing; BRIXO_UPDATE_GOLDEN=1 records it";
  const std::string diff = Difference(test::ReadFile(path.string()), actual);
  EXPECT_TRUE(diff.empty()) << name << ": " << diff;
}

// The sysop's console: an unlinked temporary file the mirror writes into.
class ConsoleFile {
 public:
  ConsoleFile() : file_(std::tmpfile(), &std::fclose) {
    if (!file_)
      throw std::runtime_error("tmpfile failed");
  }
  int fd() const { return fileno(file_.get()); }
  std::string Bytes() const {
    std::string out;
    char buffer[4096];
    for (off_t at = 0;;) {
      const ssize_t n = pread(fd(), buffer, sizeof buffer, at);
      if (n <= 0)
        return out;
      out.append(buffer, static_cast<size_t>(n));
      at += n;
    }
  }

 private:
  std::unique_ptr<FILE, decltype(&std::fclose)> file_;
};

// The exit status and the two data files, each with its length.
std::string StatusAndFiles(int status) {
  std::string out = "exit status " + std::to_string(status) + "\n";
  for (const std::string name : {kPlayerFile, kGameDataFile}) {
    if (!fs::exists(name)) {
      out += name + ": missing\n";
      continue;
    }
    const std::string bytes = test::ReadFile(name);
    out += name + ": " + std::to_string(bytes.size()) + " bytes\n" + bytes + "\n";
  }
  return out;
}

struct Scenario {
  const char* stem;  // the golden files' names
  const char* caller;
  const char* date;
  double time_of_day;         // seconds; the cards are dealt from it
  std::string keys;           // typed one at a time, kKeyGap apart
  double hang_up_after = -1;  // seconds after the last key; -1: never
  // A text the caller or the local screen must have been shown, so the
  // recording is of the visit its name says.
  const char* shown;
};

struct Recording {
  std::string line;
  std::string console;
  std::string files;
  std::string screen;  // the local screen's text at the end
};

Recording Record(const Scenario& s) {
  test::WriteFile("door.sys", test::DoorSys(s.caller));
  FakeClock clock(s.time_of_day, s.date);
  ScriptedKeyboard keyboard(clock);
  ScriptedLine line(clock);
  double at = 0;
  for (const char key : s.keys)
    line.Type(std::string(1, key), at += kKeyGap);
  if (s.hang_up_after >= 0)
    line.HangUp(at + s.hang_up_after);

  ConsoleFile console;
  std::unique_ptr<TerminalMirror> mirror;
  auto ctx = std::make_unique<Context>();
  ctx->io.clock = &clock;
  ctx->io.keyboard = &keyboard;
  ctx->command_tail = "door.sys";
  ctx->handlers.open_line = [&line](int) -> std::unique_ptr<Line> {
    return std::make_unique<BorrowedLine>(line);
  };
  // As the program attaches the sysop's terminal once the drop file is read.
  ctx->handlers.attach_console = [&] {
    mirror = std::make_unique<TerminalMirror>(console.fd());
    ctx->io.mirror = mirror.get();
    ctx->io.mirror->Refresh(ctx->io.console);
  };
  const int status = RunVisit(*ctx);
  ctx->io.mirror = nullptr;
  mirror.reset();  // its farewell to the terminal belongs to the stream

  Recording r{line.Sent(), console.Bytes(), StatusAndFiles(status), {}};
  for (int row = 1; row <= kRows; ++row)
    r.screen += ctx->io.console.RowText(row) + "\n";
  EXPECT_EQ(status, 0) << "each of these visits ends normally";
  return r;
}

// A new caller's keys: continue, the title's Enter.
const std::string kNewCaller = "y\r";
// A returning caller's: the title's Enter.
const std::string kReturning = "\r";
// One hand: bet, the card, the percentage, confirm.
std::string Hand(char card, const std::string& percent) {
  return std::string("b") + card + percent + "\r\r";
}

std::string WholeGame() {
  std::string keys = kNewCaller;
  const char* percents[] = {"3", "6", "9", "12", "15", "18", "21", "30"};
  for (int i = 0; i < 8; ++i)
    keys += Hand(static_cast<char>('1' + i), percents[i]);
  return keys + " ";  // the goodbye listing's pause
}

// Two players of the month before the visits, so the listings and the
// monthly reset have more than one record.
void WriteEarlierPlayers() {
  test::WritePlayers({test::Player("Ann Leader", "2500.5", 3, "3100", PackDate(6, 14, 2026)),
                      test::Player("Bob Middle", "1200", 1, "1200", PackDate(6, 10, 2026))});
}

TEST(RecordedVisitTest, VisitsInOneDoorDirectoryMatchTheirRecordings) {
  test::ScratchDir scratch("recorded");
  for (const char* name : {"brixoin.ans", "brixoin.asc", "brplayer.doc"}) {
    fs::copy_file(fs::path(BRIXO_SOURCE_DIR) / "data" / name, name);
  }
  WriteEarlierPlayers();

  const Scenario visits[] = {
      {"new_caller", "Carl Caller", "06-15-2026", 10 * 3600.0, WholeGame(), -1,
       "Saving your information and returning to BBS!"},
      // The top scores, every page of the instructions and colour off before
      // quitting.
      {"quit_next_day", "Carl Caller", "06-16-2026", 21 * 3600.0 + 1234.5,
       kReturning + "t " + "iyyyy\r" + "c" + "qy ", -1, "Are you sure that you want to Quit"},
      {"same_day_refused", "Carl Caller", "06-16-2026", 22 * 3600.0, "", -1,
       "Trying to pull a fast one, eh?"},
      // brixo.dat still holds June: the reset runs at the start. Three hands,
      // then the caller hangs up at the menu.
      {"new_month", "Carl Caller", "07-02-2026", 9 * 3600.0 + 62.25,
       kReturning + "t " + Hand('1', "10") + Hand('2', "20") + Hand('3', "15"), 30,
       "Round 4 (Payback is 2:1)"},
  };
  for (const Scenario& s : visits) {
    SCOPED_TRACE(s.stem);
    const Recording r = Record(s);
    EXPECT_TRUE(r.line.find(s.shown) != std::string::npos ||
                r.screen.find(s.shown) != std::string::npos)
        << s.shown << "\nlocal screen:\n"
        << r.screen;
    const std::string stem = s.stem;
    MatchesGolden(stem + ".line", r.line);
    MatchesGolden(stem + ".console", r.console);
    MatchesGolden(stem + ".files", r.files);
  }
  // The new month was recorded, the month's plays cleared, and the hang-up
  // at the menu counted the last visit.
  EXPECT_EQ(test::ReadFile(kGameDataFile), std::string("\x07\x00", 2));
  const std::vector<PlayerRecord> players = test::ReadPlayers();
  ASSERT_EQ(players.size(), 3u);
  EXPECT_EQ(players[0].Plays, 0);
  EXPECT_EQ(players[2].Name, "Carl Caller");
  EXPECT_EQ(players[2].Plays, 1);
}

}  // namespace
}  // namespace brixo
