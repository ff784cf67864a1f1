// How the program takes signals, and the hang-up mark the signals set.
#pragma once

#include <csignal>

namespace brixo {

// Marks every line's carrier as lost: set by the hang-up signals.
void MarkHangup();
bool HangupMarked();
void ClearHangupForTest();
// A descriptor that becomes readable when a hang-up signal arrives, so that a
// long sleep in poll() cannot miss one that came just before it began; -1
// before InstallSignalHandlers. DrainHangupWake empties it.
int HangupWakeFd();
void DrainHangupWake();

// What the program does on a signal: kHangup for every signal whose default
// would end it (SIGHUP, SIGTERM, SIGINT, SIGQUIT, SIGUSR1, SIGALRM, the
// real-time signals, ...): the carrier counts as lost and the visit ends its
// usual way. kIgnore for SIGPIPE and SIGXFSZ, whose causes show as write
// errors. kCrash for the faults (SIGSEGV, SIGABRT, ...): the terminal is
// restored and the default action follows. kDefault for the rest (stop,
// continue, window change, child ended), which never end the program.
enum class SignalAction { kHangup, kIgnore, kCrash, kDefault };
SignalAction ActionFor(int sig);

inline constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

// Installs the hang-up handler and the ignored signals as ActionFor says;
// the crash handlers come with the first terminal put in raw mode.
void InstallSignalHandlers();

}  // namespace brixo
