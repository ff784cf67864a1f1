// Stand-ins for tests: a clock that advances only when the program sleeps, a
// scripted line and a scripted local keyboard.
#pragma once

#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <utility>

#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/line.h"

namespace brixo {

// The steady clock starts at the same count as the time of day, so the two
// agree until the wall clock steps or passes midnight.
class FakeClock : public Clock {
 public:
  // Starts at the given time of day and date.
  explicit FakeClock(double time_of_day = 12 * 3600.0, std::string date = "06-15-2026")
      : now_(time_of_day), date_(std::move(date)) {}
  double TimeOfDay() override;
  std::string DateText() override { return date_; }
  long UtcOffset() override { return utc_offset_; }
  // The date and the time of day, less the offset from UTC.
  std::time_t EpochSeconds() override;
  double Steady() override { return now_ + elapsed_; }
  // Looks at fds without waiting, then advances the clock by ms (at least
  // 1), or less when a scripted event falls due first, as a real sleep
  // would end then. Never blocks.
  int Sleep(std::span<pollfd> fds, int ms) override;

  void Advance(double seconds) { elapsed_ += seconds; }
  // The wall clock steps (NTP, daylight saving); the steady clock does not.
  void StepWall(double seconds) { wall_step_ += seconds; }
  void SetDate(std::string date) { date_ = std::move(date); }
  void SetUtcOffset(long seconds) { utc_offset_ = seconds; }
  // A sleep ends at this elapsed time: a scripted byte or hang-up arrives.
  void WakeAt(double elapsed) { wakes_.insert(elapsed); }
  // Seconds advanced since construction (not wrapped at midnight).
  double Elapsed() const { return elapsed_; }
  int Sleeps() const { return sleeps_; }
  // Milliseconds asked for by the last sleep.
  int LastSleepMillis() const { return last_sleep_ms_; }

 private:
  double now_;
  double elapsed_ = 0;
  double wall_step_ = 0;
  std::string date_;
  long utc_offset_ = 0;
  std::set<double> wakes_;
  int sleeps_ = 0;
  int last_sleep_ms_ = 0;
};

// Keys arriving at given clock times; every byte sent is captured.
class ScriptedLine : public Line {
 public:
  explicit ScriptedLine(FakeClock& clock) : clock_(clock) {}

  // Queues bytes that arrive `after` seconds after the clock's present elapsed time.
  void Type(std::string_view bytes, double after = 0);
  // The caller hangs up `after` seconds from now (0: at once).
  void HangUp(double after = 0);
  void SetCarrier(bool on) {
    carrier_ = on;
    hangup_at_ = -1;
  }
  void SetOpenFails(bool fails) { open_fails_ = fails; }
  // Bytes sent so far; Take() returns and clears them.
  const std::string& Sent() const { return sent_; }
  std::string Take() { return std::exchange(sent_, {}); }
  bool IsOpen() const { return open_; }
  int Opens() const { return opens_; }
  int Closes() const { return closes_; }
  uint8_t LastParameters() const { return last_params_; }
  int LastFlowMask() const { return last_flow_; }
  size_t Pending() const;

  bool Open() override;
  void Close() override;
  uint16_t SetParameters(uint8_t params, int32_t real_rate) override;
  void SetFlowControl(int mask) override { last_flow_ = mask; }
  uint16_t Status() override;
  bool SendChar(uint8_t ch) override;
  int Peek() override;
  int Receive() override;
  void Pump() override {}
  int InputFd() const override { return -1; }
  int OutputFd() const override { return -1; }
  bool OutputPending() const override { return false; }

 private:
  bool CarrierNow() const;
  FakeClock& clock_;
  std::deque<std::pair<double, uint8_t>> input_;
  std::string sent_;
  bool carrier_ = true;
  double hangup_at_ = -1;
  bool open_ = false;
  bool open_fails_ = false;
  int opens_ = 0;
  int closes_ = 0;
  uint8_t last_params_ = 0;
  int last_flow_ = 0;
};

// Hands a line owned elsewhere to code that takes ownership of its line, so a
// test can read the captured bytes after the program has released it.
class BorrowedLine : public Line {
 public:
  explicit BorrowedLine(Line& target) : target_(target) {}
  bool Open() override { return target_.Open(); }
  void Close() override { target_.Close(); }
  uint16_t SetParameters(uint8_t params, int32_t real_rate) override {
    return target_.SetParameters(params, real_rate);
  }
  void SetFlowControl(int mask) override { target_.SetFlowControl(mask); }
  uint16_t Status() override { return target_.Status(); }
  bool SendChar(uint8_t ch) override { return target_.SendChar(ch); }
  int Peek() override { return target_.Peek(); }
  int Receive() override { return target_.Receive(); }
  void Pump() override { target_.Pump(); }
  void Polled(int in_revents, int out_revents) override { target_.Polled(in_revents, out_revents); }
  int InputFd() const override { return target_.InputFd(); }
  int OutputFd() const override { return target_.OutputFd(); }
  bool OutputPending() const override { return target_.OutputPending(); }

 private:
  Line& target_;
};

class ScriptedKeyboard : public Keyboard {
 public:
  explicit ScriptedKeyboard(FakeClock& clock) : clock_(clock) {}
  // Key codes (0 for a function key) arriving `after` seconds from now.
  void Press(std::string_view keys, double after = 0);
  int Poll() override;
  bool Pending() const override;
  int Fd() const override { return -1; }

 private:
  FakeClock& clock_;
  std::deque<std::pair<double, uint8_t>> keys_;
};

}  // namespace brixo
