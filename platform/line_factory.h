// Choosing the caller's line and the sysop's terminal from the settings.
// The line setting (BRIXO_LINE) names the backend: empty or "stdio" is the
// program's own standard input and output; "fd:N" the connection the BBS left
// open as descriptor N; "telnet:N" the same speaking telnet when it is a
// socket; a path such as /dev/ttyS0 a serial device. The console setting
// (BRIXO_CONSOLE) names a terminal device for the local screen when the
// caller has standard input and output.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/keyboard.h"
#include "platform/keyboard_terminal.h"
#include "platform/line.h"
#include "platform/mirror_terminal.h"
#include "platform/platform.h"
#include "platform/posix/fd.h"
#include "platform/terminal.h"

namespace brixo {

// The line for a port; null for a backend this build does not have.
std::unique_ptr<Line> MakeLine(std::string_view kind, int port);
// As above, but in local mode nobody is on the line: the line then touches
// no descriptor, so the local keyboard alone reads the program's terminal.
std::unique_ptr<Line> MakeLine(std::string_view kind, int port, bool local_mode);
// As above, with the connection a drop file hands over: comm type 1 (serial)
// or 2 (telnet) and its descriptor. When that descriptor is an open socket or
// terminal it wins over the line setting; telnet is spoken only for type 2
// on a socket. Descriptor 0 is the program's standard input and output;
// descriptors 1 and 2 are never taken.
std::unique_ptr<Line> MakeLine(std::string_view kind, int port, bool local_mode, int comm_type,
                               int comm_handle);

// True when a drop file's handle is a line the BBS handed over (type 1 or 2
// and an open socket or terminal), as MakeLine takes it. To be asked before
// the program opens descriptors of its own, one of which could get the number.
bool LineHandedOver(int comm_type, int comm_handle);

// Whether MakeLine has a backend for the line setting.
bool IsLineSetting(std::string_view kind);

// True when MakeLine gives the caller the program's standard input and output.
bool LineIsStdio(std::string_view kind);
bool LineIsStdio(std::string_view kind, int comm_type, int comm_handle);

// True when what is written to descriptor a shows where b's does: one
// terminal device (however often opened), or one socket or pipe.
bool SameChannel(int a, int b);
// True when descriptor fd is the caller's line as MakeLine(kind, port,
// local_mode, comm_type, comm_handle) gives it, opened or not: a local
// session has no caller, standard input and output are descriptors 0 and 1,
// and a device path is that device.
bool ReachesCaller(int fd, std::string_view kind, bool local_mode, int comm_type, int comm_handle);

// The sysop's terminal: the console mirror and the local keyboard on it, in
// raw mode while this lives.
class LocalConsole {
 public:
  // Local mode, or a caller not on standard input and output: the program's
  // own terminal. Otherwise `device` (the console setting), if any. Never null.
  static std::unique_ptr<LocalConsole> Open(bool local_mode, bool caller_on_stdio,
                                            const std::string& device);
  ~LocalConsole();
  LocalConsole(const LocalConsole&) = delete;
  LocalConsole& operator=(const LocalConsole&) = delete;

  // Null when no terminal shows the console.
  Mirror* mirror() { return mirror_.get(); }
  // Never null: NoKeyboard when there is no terminal to read.
  Keyboard* keyboard() { return keyboard_.get(); }
  // The errno of a `device` that could not be opened; 0 when it was, or
  // none was to be.
  int device_error() const { return device_error_; }

 private:
  LocalConsole() = default;

  // Declared in the order of set-up, so they are torn down in reverse: the
  // mirror's last words reach the terminal before its mode is restored and
  // its descriptor closed.
  posix::Fd device_;
  std::unique_ptr<TerminalMode> mode_;
  std::unique_ptr<TerminalMirror> mirror_;
  std::unique_ptr<Keyboard> keyboard_;
  int device_error_ = 0;
};

}  // namespace brixo
