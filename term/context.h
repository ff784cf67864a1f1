// The state of one visit: the records every layer shares, owned by one
// Context so that a test can build a whole visit in-process.
// Lower layers reach upward only through the handlers installed here.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <string_view>

#include "dosfile/dosfile.h"
#include "platform/cp437.h"
#include "platform/platform.h"
#include "platform/screen_text.h"
#include "platform/settings.h"
#include "players/core/visit_log_line.h"

namespace brixo {

// The caller and the connection as the drop file gave them.
struct SessionInfo {
  std::string CallerName;
  int16_t ComPort = 0;
  int32_t BaudRate = 0;  // the real rate; 19 and 38 stand for 19200 and 38400
  int16_t LocalMode = 0;
  int16_t AnsiEnabled = 0;
  int16_t MinutesLeft = 0;
  std::string Parity;
  int16_t DataBits = 0;
  int16_t StopBitValue = 0;
  // The connection a DOOR32.SYS hands over: comm type (0 local, 1 serial,
  // 2 telnet) and its descriptor; -1 when the drop file names none.
  int16_t CommType = -1;
  int32_t CommHandle = -1;
};

struct StatusLineState {
  std::string StatusText;
  int16_t ScrollPosition = 0;
  int32_t LastScrollSecond = 0;  // the steady clock's second of the last rebuild
  int16_t TimeUpShown = 0;
  int16_t TwoMinuteWarned = 0;
  int16_t OneMinuteWarned = 0;
};

enum AbortCode : int16_t { kAnswered = 0, kInactivity = 1, kCarrierLost = 2 };

struct GameState {
  std::string Money;
  std::string StartMoney;
  std::string Best;
  int16_t Plays = 0;
  int32_t RecordNumber = 0;  // 1-based; 0 before admission. 32 bits: no record limit.
  int16_t Round = 0;
  std::string Payback;
  std::string WinningsText;
  std::array<int16_t, 9> BetCardPositions{};  // slots 1-8
  int16_t DealPosition = 0;
  std::string EntryTimeText;
  int32_t EntrySecond = 0;
  int32_t Deadline = 0;
  // The steady clock's second at entry: the time limit counts on from
  // EntrySecond by the steady clock, so wall-clock steps and daylight saving
  // neither shorten nor lengthen a visit.
  int32_t EntrySteady = 0;
  int16_t AbortCode = 0;
  // The bet of the hand in play, lost when the visit ends inside it under
  // game.hangup = count; empty outside a hand.
  std::string Stake;
  bool BetMade = false;
  bool GameOver = false;
};

struct VisitEnd {
  VisitOutcome outcome = VisitOutcome::kNone;
  // The local text that told the sysop of the error that ended the visit.
  std::string error_text;
  // Hands whose bet was settled.
  int32_t rounds = 0;
};

struct DeckState {
  std::array<int16_t, 53> Deck{};  // positions 1-52; 0 stays 0
  std::array<std::string, 53> CardNames;
};

// Thrown by the ways out of the visit and caught by the entry: the program's
// end unwinds to main, so every guard restores what it changed.
struct ProgramEnd {
  int status = 0;
};

// Procedures of upper layers that lower ones call; the session installs them.
struct Handlers {
  // Per pass of every waiting loop: scrolls the status line, warns, may end
  // the visit; returns the carrier flag (1 present, 0 lost), or -1 when it
  // was not written (local mode).
  std::function<int16_t()> update_status;
  // The three ways out. None returns.
  std::function<void()> exit_to_bbs;
  std::function<void()> leave_without_saving;
  std::function<void()> critical_error_exit;
  // Makes the caller's line for FossilInit (port is ComPort - 1).
  std::function<std::unique_ptr<Line>(int port)> open_line;
  // Shows the local screen once the drop file has told whether the caller is
  // on the program's own terminal.
  std::function<void()> attach_console;
};

struct Context {
  Platform io;
  SessionInfo session;
  uint16_t LineStatus = 0;
  AnsiColourMemory colour;
  StatusLineState status;
  GameState game;
  DeckState deck;
  Handlers handlers;
  std::mt19937_64 rng{0};
  std::string command_tail;  // the program's arguments joined by blanks
  // What the caller's terminal is sent; texts and the console stay CP437.
  Charset charset = Charset::kCp437;
  // Set when the line took nothing for kSendStallSeconds: the carrier then
  // counts as lost for the rest of the visit.
  bool output_stalled = false;
  // What went wrong when a start-up or file error ends the visit, naming the
  // file or device (e.g. "BUSER.DAT: No space left on device"); empty when
  // nothing did. Told to the sysop on standard error and in the visit log.
  std::string error_detail;
  // The caller's record while the visit is on: the lock that marks it in use
  // for other nodes (released after the save), and whether this visit
  // appended it (a failed save then cuts it off again).
  std::unique_ptr<FileGuard> record_mark;
  bool record_appended = false;
  // Where the marks are kept (BUSER.LCK beside the player file), found once
  // a visit: the mark is looked at every second while the caller idles.
  std::string record_mark_file;
  VisitEnd visit;
  // What the sysop set outside the drop file (the line, the console, the
  // visit log), read once by the entry.
  Settings settings;

  // Draws a number in [0, 1) from the visit's generator.
  double Random() { return std::uniform_real_distribution<double>(0.0, 1.0)(rng); }
  // The drop file's path: the command tail without its leading blanks.
  std::string_view DropFilePath() const {
    const size_t start = command_tail.find_first_not_of(' ');
    return start == std::string::npos ? std::string_view{}
                                      : std::string_view(command_tail).substr(start);
  }
};

// Calls an installed way out; if it returns (a test's recorder), the visit
// still ends here.
[[noreturn]] void CallExitToBbs(Context& ctx);
[[noreturn]] void CallLeaveWithoutSaving(Context& ctx);
[[noreturn]] void CallCriticalErrorExit(Context& ctx);
// The status hook; -1 when none is installed.
int16_t CallUpdateStatus(Context& ctx);

}  // namespace brixo
