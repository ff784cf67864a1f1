/*
 * Time here moves only when Sleep or Advance adds to the elapsed count, so scripted runs need no
 * real waiting. Typed bytes, key presses and hang-ups are stamped with a due time on that count
 * and registered as wake times. Sleep stops at the next of these, after which the line and
 * keyboard reads find the event due.
 */
#include "platform/fake.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <string>

namespace brixo {

double FakeClock::TimeOfDay() {
  const double t = std::fmod(now_ + elapsed_ + wall_step_, 86400.0);
  // fmod keeps the sign of its dividend, so a wall step back past midnight gives -10, returned as
  // 86390.
  return t < 0 ? t + 86400.0 : t;
}

std::time_t FakeClock::EpochSeconds() {
  tm day{};
  day.tm_mon = std::stoi(date_.substr(0, 2)) - 1;
  day.tm_mday = std::stoi(date_.substr(3, 2));
  day.tm_year = std::stoi(date_.substr(6, 4)) - 1900;
  // timegm reads the fields as UTC; with an offset of 3600, local noon becomes 11:00 UTC.
  return timegm(&day) + static_cast<std::time_t>(TimeOfDay()) - utc_offset_;
}

int FakeClock::Sleep(std::span<pollfd> fds, int ms) {
  ++sleeps_;
  last_sleep_ms_ = ms;
  const int ready = fds.empty() ? 0 : poll(fds.data(), fds.size(), 0);
  double until = elapsed_ + std::max(ms, 1) / 1000.0;
  if (ready == 0) {
    // Strictly later wake times only: one equal to the present moment would leave the clock
    // standing still.
    const auto next = wakes_.upper_bound(elapsed_);
    if (next != wakes_.end() && *next < until)
      until = *next;
  }
  elapsed_ = until;
  wakes_.erase(wakes_.begin(), wakes_.upper_bound(elapsed_));
  return ready;
}

void ScriptedLine::Type(std::string_view bytes, double after) {
  double at = clock_.Elapsed() + after;
  // Peek looks only at the front, so due times must not decrease: bytes asked for at 2 s behind
  // some due at 5 s also wait until 5 s.
  if (!input_.empty())
    at = std::max(at, input_.back().first);
  for (char c : bytes)
    input_.emplace_back(at, static_cast<uint8_t>(c));
  clock_.WakeAt(at);
}

void ScriptedLine::HangUp(double after) {
  hangup_at_ = clock_.Elapsed() + after;
  clock_.WakeAt(hangup_at_);
}

bool ScriptedLine::CarrierNow() const {
  if (!carrier_)
    return false;
  // A negative time means no hang-up is scheduled.
  return hangup_at_ < 0 || clock_.Elapsed() < hangup_at_;
}

size_t ScriptedLine::Pending() const {
  return input_.size();
}

bool ScriptedLine::Open() {
  ++opens_;
  if (open_fails_)
    return false;
  open_ = true;
  return true;
}

void ScriptedLine::Close() {
  ++closes_;
  open_ = false;
}

uint16_t ScriptedLine::SetParameters(uint8_t params, int32_t /*real_rate*/) {
  last_params_ = params;
  return Status();
}

uint16_t ScriptedLine::Status() {
  uint16_t s = kStatusHoldingEmpty | kStatusShiftEmpty;
  if (CarrierNow())
    s |= kStatusCarrier;
  if (Peek() >= 0)
    s |= kStatusInputReady;
  return s;
}

bool ScriptedLine::SendChar(uint8_t ch) {
  sent_.push_back(static_cast<char>(ch));
  return true;
}

int ScriptedLine::Peek() {
  if (input_.empty() || input_.front().first > clock_.Elapsed())
    return -1;
  return input_.front().second;
}

int ScriptedLine::Receive() {
  int c = Peek();
  if (c >= 0)
    input_.pop_front();
  return c;
}

void ScriptedKeyboard::Press(std::string_view keys, double after) {
  double at = clock_.Elapsed() + after;
  if (!keys_.empty())
    at = std::max(at, keys_.back().first);
  for (char c : keys)
    keys_.emplace_back(at, static_cast<uint8_t>(c));
  clock_.WakeAt(at);
}

bool ScriptedKeyboard::Pending() const {
  return !keys_.empty() && keys_.front().first <= clock_.Elapsed();
}

int ScriptedKeyboard::Poll() {
  if (keys_.empty() || keys_.front().first > clock_.Elapsed())
    return -1;
  int c = keys_.front().second;
  keys_.pop_front();
  return c;
}

}  // namespace brixo
