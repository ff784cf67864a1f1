// A visit in-process: fake clock, scripted line and keyboard, the console
// model, and recorders for the ways out.
#pragma once

#include <memory>
#include <string>

#include "platform/fake.h"
#include "term/context.h"

namespace brixo::test {

// Thrown by the recording exit handlers so a test sees which way out was taken.
struct ExitTaken {
  std::string which;
};

struct FakeVisit {
  FakeClock clock;
  ScriptedKeyboard keyboard{clock};
  Context ctx;
  ScriptedLine* line = nullptr;  // owned by ctx.io.line while open

  explicit FakeVisit(bool local_mode = false, double time_of_day = 12 * 3600.0,
                     std::string date = "06-15-2026")
      : clock(time_of_day, std::move(date)) {
    ctx.io.clock = &clock;
    ctx.io.keyboard = &keyboard;
    ctx.session.LocalMode = local_mode ? 1 : 0;
    ctx.session.AnsiEnabled = 1;
    ctx.session.ComPort = 1;
    ctx.session.CallerName = "Test Caller";
    ctx.session.MinutesLeft = 60;
    auto scripted = std::make_unique<ScriptedLine>(clock);
    line = scripted.get();
    scripted->Open();
    ctx.io.line = std::move(scripted);
    ctx.LineStatus = kStatusCarrier | kStatusHoldingEmpty | kStatusShiftEmpty;
    ctx.handlers.exit_to_bbs = [] { throw ExitTaken{"ExitToBbs"}; };
    ctx.handlers.leave_without_saving = [] { throw ExitTaken{"LeaveWithoutSaving"}; };
    ctx.handlers.critical_error_exit = [] { throw ExitTaken{"CriticalErrorExit"}; };
  }

  // Bytes sent to the caller since the last call.
  std::string Sent() { return line->Take(); }
  std::string Row(int row) const { return ctx.io.console.RowText(row); }
};

}  // namespace brixo::test
