// The two clocks: the wall clock for the time of day and the date, which may
// step (NTP, daylight saving); the steady clock for every duration, which
// never does. Also the sleep that every waiting loop uses between passes.
#pragma once

#include <cstdint>
#include <ctime>
#include <span>
#include <string>

#include <poll.h>

namespace brixo {

inline constexpr double kTicksPerSecond = 18.2;

class Clock {
 public:
  virtual ~Clock() = default;
  // Local time of day in seconds since midnight, with its fraction.
  virtual double TimeOfDay() = 0;
  // Local date as "MM-DD-YYYY".
  virtual std::string DateText() = 0;
  // Seconds local time is ahead of UTC now (negative west of Greenwich).
  virtual long UtcOffset() = 0;
  // The wall clock in whole seconds since the epoch, for the times files
  // and pages are stamped with.
  virtual std::time_t EpochSeconds() = 0;
  // Seconds on a clock that only runs forward at a steady rate: durations,
  // time-outs and the time limit are measured on it.
  virtual double Steady() = 0;
  // Sleeps until one of fds is ready or ms milliseconds have passed. Returns
  // what poll() returns: the revents are valid only when it is not negative.
  virtual int Sleep(std::span<pollfd> fds, int ms) = 0;

  // The tick counter, 18.2 per second, from the steady clock.
  uint32_t Ticks();
};

class RealClock : public Clock {
 public:
  double TimeOfDay() override;
  std::string DateText() override;
  long UtcOffset() override;
  std::time_t EpochSeconds() override;
  double Steady() override;
  int Sleep(std::span<pollfd> fds, int ms) override;
};

// Seconds rounded to the whole second.
int32_t RoundSecond(double t);
// The tick count at steady time t, and the steady time at which tick n begins.
uint32_t TickAt(double t);
double TickStart(double n);

// Milliseconds on the steady clock, for the lines' short write and flush
// deadlines, which take no Clock of their own.
long long NowMillis();

}  // namespace brixo
