/*
 * Tests the drop file readers by writing small files, reading them through one dispatcher and
 * comparing the session they fill. The codes expected are 0 for a file read as far as needed, 1
 * for one that cannot be opened and -1 for one that ends too soon. Field checks come from a table
 * in which a row gives changes to a well-formed file and the matching changes to its expected
 * session. The last tests follow the session on to the line parameter byte and to the fake line
 * that receives it.
 */
#include "door/dropfile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/visit.h"
#include "support/scratch_dir.h"

namespace brixo {

namespace {

namespace fs = std::filesystem;

enum class Kind { kDorinfo, kInfoBbs, kDoorSys, kDoor32Sys };
// The loops over kinds run through this list, so a new Kind must be added here as well as to the
// switches below, or those tests pass it by.
constexpr Kind kAllKinds[] = {Kind::kDorinfo, Kind::kInfoBbs, Kind::kDoorSys, Kind::kDoor32Sys};

int16_t Read(Kind kind, Context& ctx, const std::string& path) {
  switch (kind) {
    case Kind::kDorinfo:
      return ReadDorinfo(ctx, path);
    case Kind::kInfoBbs:
      return ReadInfoBbs(ctx, path);
    case Kind::kDoorSys:
      return ReadDoorSys(ctx, path);
    case Kind::kDoor32Sys:
      return ReadDoor32Sys(ctx, path);
  }
  // 99 is none of the codes the tests accept, so a kind left out of the switch fails them instead
  // of looking like a result.
  return 99;
}

// The same name serves for writing a file and for reading it back, and it labels the failure
// traces.
const char* FileName(Kind kind) {
  switch (kind) {
    case Kind::kDorinfo:
      return "DORINFO1.DEF";
    case Kind::kInfoBbs:
      return "INFO.BBS";
    case Kind::kDoorSys:
      return "DOOR.SYS";
    case Kind::kDoor32Sys:
      return "DOOR32.SYS";
  }
  return "";
}

// A well-formed file of each kind and what it reads as.
std::vector<std::string> BaseLines(Kind kind) {
  switch (kind) {
    case Kind::kDorinfo:
      return {"THE BOARD", "SYSOP", "NAME", "COM2", "2400 BAUD,N,8,1", "0", "JOHN", "DOE",
              "CITY",      "1",     "0",    "45"};
    case Kind::kInfoBbs:
      return {"John Doe", "2400", "1", "x", "FALSE", "x", "60", "TRUE", "N"};
    case Kind::kDoorSys:
      return {"COM2:", "2400", "8", "x", "x", "x", "x", "x", "x",  "John Doe",
              "x",     "x",    "x", "x", "x", "x", "x", "x", "30", "GR"};
    case Kind::kDoor32Sys:
      return {"2", "5", "38400", "The Board", "17", "Jane Caller", "jc", "100", "45", "1", "3"};
  }
  return {};
}

// The values stand in the order name, port, rate, local mode, ANSI, minutes, parity, data bits,
// stop value, then communication type and handle, so a change to the order of SessionInfo's fields
// must be followed here and in the row that assigns a whole session.
SessionInfo BaseSession(Kind kind) {
  SessionInfo s;
  switch (kind) {
    case Kind::kDorinfo:
      s = {"JOHN DOE", 2, 2400, 0, 1, 45, "N", 8, 0};
      break;
    case Kind::kInfoBbs:
      // Here the file has no line for stop bits, and the reader is expected to set the value to 1,
      // not 0 as for the other kinds.
      s = {"John Doe", 1, 2400, 0, 1, 60, "N", 8, 1};
      break;
    case Kind::kDoorSys:
      s = {"John Doe", 2, 2400, 0, 1, 30, "N", 8, 0};
      break;
    case Kind::kDoor32Sys:
      s = {"Jane Caller", 1, 38400, 0, 1, 45, "N", 8, 0, 2, 5};
      break;
  }
  return s;
}

// One case of the field test. The changes are laid over BaseLines and BaseSession of the same
// kind, so a row names only what differs.
struct Row {
  const char* what;
  Kind kind;
  std::vector<std::pair<size_t, std::string>> lines;  // 1-based line number, text
  // Left empty when the changed file must read just as the base does; the test checks for that
  // before the call.
  std::function<void(SessionInfo&)> expect;           // changes from the base session
};

// Defined ahead of kRows because the rows copy it when they are built, and objects in one source
// file are initialised in the order they stand.
const std::string k75(75, 'N');

// Rows often come in pairs that mark a limit. For DORINFO, rate 0 alone makes the visit local with
// BaudRate 19 and keeps port 2, rate 0 with COM0 also sets the port to 1, and COM0 at a real rate
// stays remote with port 0. For numbers, 99999 minutes and port 70000 both stop at 32767, the top
// of a 16-bit integer, while "lots" reads as 0. Rows without changes check the base files
// themselves.
const Row kRows[] = {
    {"dorinfo as given", Kind::kDorinfo, {}, {}},
    {"dorinfo COM0 and rate 0",
     Kind::kDorinfo,
     {{4, "COM0"}, {5, "0 BAUD,N,8,1"}},
     [](SessionInfo& s) { s.LocalMode = 1, s.BaudRate = 19, s.ComPort = 1; }},
    {"dorinfo COM2 and rate 0 keeps the port",
     Kind::kDorinfo,
     {{5, "0 BAUD,N,8,1"}},
     [](SessionInfo& s) { s.LocalMode = 1, s.BaudRate = 19; }},
    {"dorinfo COM0 at a real rate",
     Kind::kDorinfo,
     {{4, "COM0"}},
     [](SessionInfo& s) { s.ComPort = 0; }},
    {"dorinfo two stop bits",
     Kind::kDorinfo,
     {{5, "2400 BAUD,N,8,2"}},
     [](SessionInfo& s) { s.StopBitValue = 1; }},
    {"dorinfo framing",
     Kind::kDorinfo,
     {{5, "9600 BAUD,E,7,3"}},
     [](SessionInfo& s) { s.BaudRate = 9600, s.Parity = "E", s.DataBits = 7, s.StopBitValue = 2; }},
    {"dorinfo rates in full",
     Kind::kDorinfo,
     {{5, "115200 BAUD,N,8,1"}},
     [](SessionInfo& s) { s.BaudRate = 115200; }},
    {"dorinfo fractional rate rounds",
     Kind::kDorinfo,
     {{5, "2400.6 BAUD,N,8,1"}},
     [](SessionInfo& s) { s.BaudRate = 2401; }},
    {"dorinfo rate alone is framed N 8 1",
     Kind::kDorinfo,
     {{5, "57600"}},
     [](SessionInfo& s) { s.BaudRate = 57600; }},
    {"dorinfo rate and word without a comma is framed N 8 1",
     Kind::kDorinfo,
     {{5, "9600 BAUD"}},
     [](SessionInfo& s) { s.BaudRate = 9600; }},
    {"dorinfo rate after a blank is none",
     Kind::kDorinfo,
     {{5, " 2400 BAUD,N,8,1"}},
     [](SessionInfo& s) { s.BaudRate = 19, s.LocalMode = 1; }},
    {"dorinfo short rate line",
     Kind::kDorinfo,
     {{5, "1200 BAUD,O"}},
     [](SessionInfo& s) {
       // The line has a comma but stops after the parity, so the missing numbers count as 0: data
       // bits 0, and stop value 0 - 1 = -1. The N 8 1 framing is expected only when there is no
       // comma, as in the two rows before the last.
       s.BaudRate = 1200, s.Parity = "O", s.DataBits = 0, s.StopBitValue = -1;
     }},
    {"dorinfo ansi 2 is off",
     Kind::kDorinfo,
     {{10, "2"}},
     [](SessionInfo& s) { s.AnsiEnabled = 0; }},
    {"dorinfo ansi 3 stays",
     Kind::kDorinfo,
     {{10, "3"}},
     [](SessionInfo& s) { s.AnsiEnabled = 3; }},
    {"dorinfo ansi 0", Kind::kDorinfo, {{10, "0"}}, [](SessionInfo& s) { s.AnsiEnabled = 0; }},
    {"dorinfo empty last name",
     Kind::kDorinfo,
     {{8, ""}},
     [](SessionInfo& s) { s.CallerName = "JOHN "; }},
    {"dorinfo name texts as they stand",
     Kind::kDorinfo,
     {{7, " john"}, {8, "Doe "}},
     [](SessionInfo& s) { s.CallerName = " john Doe "; }},
    {"dorinfo minutes with blanks",
     Kind::kDorinfo,
     {{12, "   30 min"}},
     [](SessionInfo& s) { s.MinutesLeft = 30; }},
    {"dorinfo minutes clamp",
     Kind::kDorinfo,
     {{12, "99999"}},
     [](SessionInfo& s) { s.MinutesLeft = 32767; }},
    {"dorinfo minutes not a number",
     Kind::kDorinfo,
     {{12, "lots"}},
     [](SessionInfo& s) { s.MinutesLeft = 0; }},
    {"dorinfo negative minutes",
     Kind::kDorinfo,
     {{12, "-5"}},
     [](SessionInfo& s) { s.MinutesLeft = -5; }},
    {"dorinfo later lines never read", Kind::kDorinfo, {{13, "garbage without end"}}, {}},

    {"info as given", Kind::kInfoBbs, {}, {}},
    {"info local keeps rate and port",
     Kind::kInfoBbs,
     {{5, "TRUE"}, {2, "0"}, {3, "0"}},
     [](SessionInfo& s) { s.LocalMode = 1, s.BaudRate = 0, s.ComPort = 0; }},
    {"info true in small letters",
     Kind::kInfoBbs,
     {{5, "true"}, {8, "true"}},
     [](SessionInfo& s) { s.AnsiEnabled = 0; }},
    {"info TRUE exactly",
     Kind::kInfoBbs,
     {{8, "TRUE "}},
     [](SessionInfo& s) { s.AnsiEnabled = 0; }},
    {"info parity n",
     Kind::kInfoBbs,
     {{9, "n"}},
     [](SessionInfo& s) { s.Parity = "n", s.DataBits = 7; }},
    {"info parity NONE",
     Kind::kInfoBbs,
     {{9, "NONE"}},
     [](SessionInfo& s) { s.Parity = "NONE", s.DataBits = 7; }},
    {"info 38400 in full",
     Kind::kInfoBbs,
     {{2, "38400"}},
     [](SessionInfo& s) { s.BaudRate = 38400; }},
    {"info 57600 in full",
     Kind::kInfoBbs,
     {{2, "57600"}},
     [](SessionInfo& s) { s.BaudRate = 57600; }},
    {"info port clamps", Kind::kInfoBbs, {{3, "70000"}}, [](SessionInfo& s) { s.ComPort = 32767; }},
    {"info 75-character name is one line",
     Kind::kInfoBbs,
     {{1, k75}},
     [](SessionInfo& s) { s.CallerName = k75; }},
    {"info 80-character line shifts the rest",
     Kind::kInfoBbs,
     {{1, k75 + "  300"}},
     [](SessionInfo& s) {
       s = {k75, 2400, 300, 0, 0, 0, "TRUE", 7, 1};  // line 9 "N" is never read
     }},

    {"door.sys as given", Kind::kDoorSys, {}, {}},
    {"door.sys COM0",
     Kind::kDoorSys,
     {{1, "COM0:"}},
     [](SessionInfo& s) { s.LocalMode = 1, s.BaudRate = 19, s.ComPort = 1; }},
    {"door.sys gr in small letters", Kind::kDoorSys, {{20, "gr"}}, {}},
    {"door.sys GR and a blank",
     Kind::kDoorSys,
     {{20, "GR "}},
     [](SessionInfo& s) { s.AnsiEnabled = 0; }},
    {"door.sys NG", Kind::kDoorSys, {{20, "NG"}}, [](SessionInfo& s) { s.AnsiEnabled = 0; }},
    {"door.sys seven data bits",
     Kind::kDoorSys,
     {{3, "7"}},
     [](SessionInfo& s) { s.Parity = "E", s.DataBits = 7; }},
    {"door.sys 115200 in full",
     Kind::kDoorSys,
     {{2, "115200"}},
     [](SessionInfo& s) { s.BaudRate = 115200; }},
    {"door.sys fraction below a half", Kind::kDoorSys, {{2, "2400.4"}}, {}},
    {"door.sys port from the 4th character alone",
     Kind::kDoorSys,
     {{1, "COM12:"}},
     [](SessionInfo& s) { s.ComPort = 1; }},

    {"door32 as given", Kind::kDoor32Sys, {}, {}},
    {"door32 local",
     Kind::kDoor32Sys,
     {{1, "0"}, {3, "0"}},
     [](SessionInfo& s) { s.CommType = 0, s.LocalMode = 1, s.BaudRate = 0; }},
    {"door32 serial handle",
     Kind::kDoor32Sys,
     {{1, "1"}, {2, "0"}, {3, "115200"}},
     [](SessionInfo& s) { s.CommType = 1, s.CommHandle = 0, s.BaudRate = 115200; }},
    {"door32 large handle",
     Kind::kDoor32Sys,
     {{2, "1234567"}},
     [](SessionInfo& s) { s.CommHandle = 1234567; }},
    {"door32 name as it stands, alias unused",
     Kind::kDoor32Sys,
     {{6, " jane caller "}, {7, "Someone Else"}},
     [](SessionInfo& s) { s.CallerName = " jane caller "; }},
    {"door32 ascii", Kind::kDoor32Sys, {{10, "0"}}, [](SessionInfo& s) { s.AnsiEnabled = 0; }},
    {"door32 avatar", Kind::kDoor32Sys, {{10, "2"}}, {}},
    {"door32 max graphics", Kind::kDoor32Sys, {{10, "4"}}, {}},
    {"door32 emulation by name", Kind::kDoor32Sys, {{10, "ANSI"}}, {}},
    {"door32 emulation by name in small letters", Kind::kDoor32Sys, {{10, "ansi-bbs"}}, {}},
    {"door32 emulation not a number",
     Kind::kDoor32Sys,
     {{10, "ASCII"}},
     [](SessionInfo& s) { s.AnsiEnabled = 0; }},
    {"door32 empty emulation",
     Kind::kDoor32Sys,
     {{10, ""}},
     [](SessionInfo& s) { s.AnsiEnabled = 0; }},
    {"door32 minutes", Kind::kDoor32Sys, {{9, " 7"}}, [](SessionInfo& s) { s.MinutesLeft = 7; }},
    {"door32 later lines never read", Kind::kDoor32Sys, {{12, "no end"}}, {}},
};

// The line end follows the last line too, so a test that wants an open last line has to cut it off
// afterwards.
std::string Join(const std::vector<std::string>& lines, const std::string& end) {
  std::string out;
  for (const auto& l : lines)
    out += l + end;
  return out;
}

class DropFileTest : public ::testing::Test {
 protected:
  // The tests write and read under bare relative names, so the scratch directory has to exist
  // before a test body runs. It is released after each test, and the next one makes its own.
  void SetUp() override { scratch_.emplace("dropfile"); }
  void TearDown() override { scratch_.reset(); }

  std::optional<test::ScratchDir> scratch_;
  test::FakeVisit visit;
};

// Runs the whole table twice, once for each line end, since both must give the same session. The
// trace names the row and the line end, without which a failure in this shared body could not be
// told apart.
TEST_F(DropFileTest, FieldsAsTheRowsSay) {
  for (const char* end : {"\r\n", "\n"}) {
    for (const Row& row : kRows) {
      SCOPED_TRACE(std::string(row.what) + (end[0] == '\r' ? " (CR LF)" : " (LF)"));
      auto lines = BaseLines(row.kind);
      for (const auto& [number, text] : row.lines) {
        if (number > lines.size())
          lines.resize(number);
        lines[number - 1] = text;
      }
      std::string bytes = Join(lines, end);
      // Text after the last needed line need not end.
      if (!row.lines.empty() && row.lines.back().first > BaseLines(row.kind).size())
        bytes.resize(bytes.size() - std::string(end).size());
      test::WriteFile(FileName(row.kind), bytes);
      SessionInfo want = BaseSession(row.kind);
      if (row.expect)
        row.expect(want);
      // Emptied for each row, so a value left from the row before cannot pass for one that was
      // read.
      visit.ctx.session = {};
      const int16_t err = Read(row.kind, visit.ctx, FileName(row.kind));
      EXPECT_EQ(err, 0);
      // After a failed read the field checks would only add noise; the remaining rows still run.
      if (err != 0)
        continue;
      // Fields a row does not mention are compared as well, against the base session, so a change
      // that spills over into another field is caught.
      const SessionInfo& got = visit.ctx.session;
      EXPECT_EQ(got.CallerName, want.CallerName);
      EXPECT_EQ(got.ComPort, want.ComPort);
      EXPECT_EQ(got.BaudRate, want.BaudRate);
      EXPECT_EQ(got.LocalMode, want.LocalMode);
      EXPECT_EQ(got.AnsiEnabled, want.AnsiEnabled);
      EXPECT_EQ(got.MinutesLeft, want.MinutesLeft);
      EXPECT_EQ(got.Parity, want.Parity);
      EXPECT_EQ(got.DataBits, want.DataBits);
      EXPECT_EQ(got.StopBitValue, want.StopBitValue);
      EXPECT_EQ(got.CommType, want.CommType);
      EXPECT_EQ(got.CommHandle, want.CommHandle);
    }
  }
}

// Separates an unfinished last line, which is accepted, from a missing one, which is a short read
// (-1). The two differ by a single line, so this pins down where each reader stops.
TEST_F(DropFileTest, FileEndingBeforeANeededLineIsAShortRead) {
  for (Kind kind : kAllKinds) {
    for (const std::string end : {"\r\n", "\n"}) {
      SCOPED_TRACE(std::string(FileName(kind)) + (end[0] == '\r' ? " CR LF" : " LF"));
      auto lines = BaseLines(kind);
      const std::string whole = Join(lines, end);
      // A last line without its line end is a line.
      const std::string last_without_end = whole.substr(0, whole.size() - end.size());
      // A file may also stop between the CR and the LF. The lone CR must not spoil the last value
      // or count as a missing line.
      const std::string cr_only = last_without_end + "\r";
      for (const std::string* bytes : {&last_without_end, &cr_only}) {
        test::WriteFile(FileName(kind), *bytes);
        EXPECT_EQ(Read(kind, visit.ctx, FileName(kind)), 0);
      }
      // The lines that remain keep their line ends, so only their number is short: DOOR.SYS has 19
      // lines here instead of 20.
      lines.pop_back();
      test::WriteFile(FileName(kind), Join(lines, end));
      EXPECT_EQ(Read(kind, visit.ctx, FileName(kind)), -1);
      test::WriteFile(FileName(kind), "");
      EXPECT_EQ(Read(kind, visit.ctx, FileName(kind)), -1);
    }
  }
}

// Every reader gets each bad path, whatever kind of file the name suggests, and must return 1
// without filling in for the missing file. The last two parts use files that do open but hold no
// proper lines.
TEST_F(DropFileTest, UnreadableInputGivesAnErrorCode) {
  fs::create_directory("DOOR.SYS");
  // Nobody opens the other end of this pipe, so a plain blocking open would hang the test; that
  // the read returns at all is part of what is checked.
  ASSERT_EQ(::mkfifo("INFO.BBS", 0666), 0);
  for (Kind kind : kAllKinds) {
    SCOPED_TRACE(FileName(kind));
    EXPECT_EQ(Read(kind, visit.ctx, "nowhere/DORINFO1.DEF"), 1);
    EXPECT_EQ(Read(kind, visit.ctx, "DOOR.SYS"), 1);  // a directory
    EXPECT_EQ(Read(kind, visit.ctx, "INFO.BBS"), 1);  // a pipe nobody writes
    EXPECT_EQ(Read(kind, visit.ctx, ""), 1);

    // Binary bytes that hold too few line ends: cut short.
    std::string binary;
    // Value 10, the line feed, is written as 0, so the 100 bytes hold no line feed at all, though
    // the carriage return (13) stays in.
    for (int i = 0; i < 100; ++i)
      binary += static_cast<char>(i == '\n' ? 0 : i);
    test::WriteFile("bin.dat", binary);
    EXPECT_EQ(Read(kind, visit.ctx, "bin.dat"), -1);

    // Every byte value, line feeds included: whatever it reads, it returns.
    binary.clear();
    // As 7 and 256 have no common factor, each run of 256 steps gives every byte value once, and
    // 4096 bytes hold 16 of each.
    for (int i = 0; i < 4096; ++i)
      binary += static_cast<char>(i * 7 % 256);
    test::WriteFile("bin.dat", binary);
    const int16_t err = Read(kind, visit.ctx, "bin.dat");
    // Sixteen line feeds may be enough for one kind and too few for another, as DORINFO needs 12
    // lines and DOOR.SYS 20. Both codes are accepted, but not 1, since the file does open.
    EXPECT_TRUE(err == 0 || err == -1) << err;
  }
}

TEST_F(DropFileTest, HugeFileIsReadOnlyAsFarAsNeeded) {
  for (Kind kind : kAllKinds) {
    SCOPED_TRACE(FileName(kind));
    test::WriteFile("huge.dat", Join(BaseLines(kind), "\r\n"));
    // Grows the file to 268,435,456 bytes. The added part reads as zeros without a line end, so a
    // reader that went on past its last needed line would meet one enormous line.
    fs::resize_file("huge.dat", 256u << 20);
    // INFO.BBS and DOOR.SYS share the name "John Doe", so without this the name read for one could
    // pass for the other's.
    visit.ctx.session = {};
    ASSERT_EQ(Read(kind, visit.ctx, "huge.dat"), 0);
    EXPECT_EQ(visit.ctx.session.CallerName, BaseSession(kind).CallerName);
  }
}

// The file is written in capitals and asked for in small letters, which on a case-sensitive file
// system works only if the reader looks the name up without case.
TEST_F(DropFileTest, NameMatchesWithoutRegardToCase) {
  test::WriteFile("DOOR.SYS", Join(BaseLines(Kind::kDoorSys), "\r\n"));
  ASSERT_EQ(ReadDoorSys(visit.ctx, "door.sys"), 0);
  EXPECT_EQ(visit.ctx.session.CallerName, "John Doe");
}

struct ByteCase {
  int32_t rate;
  const char* parity;
  int16_t data_bits;
  int16_t stop_bits;
  // An int rather than a byte, so that -1 can stand for a parity that is not recognised.
  int byte;
};

TEST(LineParameterByte, BuildsRateParityStopAndWordLength) {
  // The parts add up: 2400 gives 0xA0, even parity 0x18 and 7 data bits 0x02, together 0xBA. Stop
  // values 0 and 1 give the same byte, and 2 adds 0x04. Rates without a code of their own, such as
  // 57600 or 14400, share the byte of 19200, and word lengths 4 and 9 that of 5. Parity words
  // count in either case, "no" and "Even" among them, but "NONE", an empty text and "EVEN " with
  // its blank give -1.
  const ByteCase cases[] = {
      {2400, "N", 8, 1, 0xA3},   {2400, "E", 7, 0, 0xBA},    {300, "N", 8, 0, 0x43},
      {600, "N", 8, 0, 0x63},    {1200, "N", 8, 0, 0x83},    {4800, "N", 8, 0, 0xC3},
      {9600, "N", 8, 0, 0xE3},   {19, "N", 8, 0, 0x03},      {19200, "N", 8, 0, 0x03},
      {38, "N", 8, 0, 0x23},     {38400, "N", 8, 0, 0x23},   {57600, "N", 8, 0, 0x03},
      {115200, "N", 8, 0, 0x03}, {14400, "N", 8, 0, 0x03},   {0, "N", 8, 0, 0x03},
      {2400, "no", 8, 0, 0xA3},  {2400, "n", 7, 1, 0xA2},    {2400, "O", 8, 0, 0xAB},
      {2400, "odd", 8, 0, 0xAB}, {2400, "Even", 8, 0, 0xBB}, {2400, "N", 8, 2, 0xA7},
      {2400, "N", 5, 0, 0xA0},   {2400, "N", 6, 0, 0xA1},    {2400, "N", 9, 0, 0xA0},
      {2400, "N", 4, 0, 0xA0},   {2400, "NONE", 8, 0, -1},   {2400, "", 8, 0, -1},
      {2400, "EVEN ", 8, 0, -1},
  };
  for (const auto& c : cases) {
    SessionInfo s;
    s.BaudRate = c.rate;
    s.Parity = c.parity;
    s.DataBits = c.data_bits;
    s.StopBitValue = c.stop_bits;
    EXPECT_EQ(LineParameterByte(s), c.byte)
        << c.rate << " '" << c.parity << "' " << c.data_bits << " " << c.stop_bits;
  }
}

// Joins the two halves tested above: a changed line in the file must come out as the right byte on
// the line. In DOOR.SYS, "7" data bits brings even parity with it, hence 0xBA, and in INFO.BBS a
// small "n" gives 7 data bits, hence 0xA2.
TEST_F(DropFileTest, LineSetUpSendsTheByteReadFromTheFile) {
  struct Case {
    Kind kind;
    std::pair<size_t, std::string> line;
    uint8_t byte;
  };
  const Case cases[] = {
      {Kind::kDorinfo, {5, "2400 BAUD,N,8,2"}, 0xA3},
      {Kind::kDoorSys, {3, "7"}, 0xBA},
      {Kind::kInfoBbs, {9, "n"}, 0xA2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(FileName(c.kind));
    auto lines = BaseLines(c.kind);
    // The line number is 1-based and must lie within the base file, as the list is not grown here.
    lines[c.line.first - 1] = c.line.second;
    test::WriteFile(FileName(c.kind), Join(lines, "\r\n"));
    ASSERT_EQ(Read(c.kind, visit.ctx, FileName(c.kind)), 0);
    // Cleared first, so the status compared below must have been stored by SetLineParameters.
    visit.ctx.LineStatus = 0;
    SetLineParameters(visit.ctx);
    EXPECT_EQ(visit.line->LastParameters(), c.byte);
    EXPECT_EQ(visit.ctx.LineStatus, visit.line->Status());
  }
}

// The reader accepts "NONE" and returns 0; it is the set-up that must then send nothing, because
// LineParameterByte has no byte for this parity.
TEST_F(DropFileTest, UnknownParityLeavesTheLineAlone) {
  auto lines = BaseLines(Kind::kInfoBbs);
  lines[8] = "NONE";
  test::WriteFile("INFO.BBS", Join(lines, "\r\n"));
  ASSERT_EQ(ReadInfoBbs(visit.ctx, "INFO.BBS"), 0);
  // A marker value: if the set-up stored a status after all, it would be overwritten. The fake
  // line's last parameters, still 0, show that no byte was sent.
  visit.ctx.LineStatus = 0x1234;
  SetLineParameters(visit.ctx);
  EXPECT_EQ(visit.line->LastParameters(), 0);
  EXPECT_EQ(visit.ctx.LineStatus, 0x1234);
}

}  // namespace
}  // namespace brixo
