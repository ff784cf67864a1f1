/*
 * Reads the system's clocks and converts seconds to ticks. Time of day, date and UTC offset come
 * from the wall clock through localtime_r; Steady and NowMillis read the monotonic clock, and
 * Ticks derives its count from Steady.
 */
#include "platform/clock.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace brixo {

int32_t RoundSecond(double t) {
  return static_cast<int32_t>(std::lround(t));
}

uint32_t TickAt(double t) {
  // The remainder makes the count wrap to 0 at 2^32, since a larger double would not fit the cast.
  // For t = 1.5, 27.3 is floored to tick 27.
  return static_cast<uint32_t>(std::fmod(std::floor(t * kTicksPerSecond), 4294967296.0));
}

double TickStart(double n) {
  return n / kTicksPerSecond;
}

long long NowMillis() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

uint32_t Clock::Ticks() {
  return TickAt(Steady());
}

double RealClock::TimeOfDay() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  localtime_r(&ts.tv_sec, &local);
  return local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec +
         static_cast<double>(ts.tv_nsec) / 1e9;
}

std::string RealClock::DateText() {
  time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%02d-%02d-%04d", local.tm_mon + 1, local.tm_mday,
                local.tm_year + 1900);
  return buf;
}

long RealClock::UtcOffset() {
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  return local.tm_gmtoff;
}

std::time_t RealClock::EpochSeconds() {
  return time(nullptr);
}

double RealClock::Steady() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// A negative time would make poll wait without limit, so it becomes 0, which only looks at the
// descriptors.
int RealClock::Sleep(std::span<pollfd> fds, int ms) {
  // EINTR (a hang-up signal) simply ends the sleep early.
  return poll(fds.data(), fds.size(), ms < 0 ? 0 : ms);
}

}  // namespace brixo
