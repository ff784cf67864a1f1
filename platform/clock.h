// Time of day, date, the 18.2-per-second tick count, and the sleep that every
// waiting loop uses between passes.
#pragma once

#include <cstdint>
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
  // Tick counter, 18.2 per second, from a steady source.
  virtual uint32_t Ticks() = 0;
  // Sleeps until one of fds is ready or ms milliseconds have passed.
  virtual void Sleep(std::span<pollfd> fds, int ms) = 0;
};

class RealClock : public Clock {
 public:
  double TimeOfDay() override;
  std::string DateText() override;
  uint32_t Ticks() override;
  void Sleep(std::span<pollfd> fds, int ms) override;
};

// Seconds since midnight rounded to the whole second.
int32_t RoundSecond(double t);

}  // namespace brixo
