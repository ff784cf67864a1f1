#include "platform/line_stdio.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "platform/clock.h"

namespace brixo {
namespace {

// Retries after EINTR; a signal storm must not keep a pass going for ever.
constexpr int kInterruptRetries = 16;

// Drops the consumed front of a buffer once it is worth moving the rest.
void Compact(std::string& buf, size_t& head, size_t keep_below) {
  if (head == buf.size()) {
    buf.clear();
    head = 0;
  } else if (head >= keep_below) {
    buf.erase(0, head);
    head = 0;
  }
}

}  // namespace

StdioLine::StdioLine(int in_fd, int out_fd, int flush_millis)
    : in_fd_(in_fd), out_fd_(out_fd), flush_millis_(flush_millis) {}

StdioLine::~StdioLine() {
  Close();
}

bool StdioLine::Open() {
  if (open_)
    return true;
  // Both flags are read before either is changed: the two may share one open file.
  in_flags_ = fcntl(in_fd_, F_GETFL);
  out_flags_ = fcntl(out_fd_, F_GETFL);
  if (in_flags_ < 0 || out_flags_ < 0)
    return false;
  in_is_terminal_ = isatty(in_fd_) != 0;
  if (in_is_terminal_)
    raw_ = std::make_unique<TerminalMode>(in_fd_);
  fcntl(in_fd_, F_SETFL, in_flags_ | O_NONBLOCK);
  fcntl(out_fd_, F_SETFL, out_flags_ | O_NONBLOCK);
  tx_.clear();
  tx_head_ = 0;
  rx_.clear();
  rx_head_ = 0;
  input_ended_ = false;
  output_dead_ = false;
  input_quiet_ = false;
  output_quiet_ = false;
  open_ = true;
  return true;
}

void StdioLine::Close() {
  if (!open_)
    return;
  // The caller should see the last screen, but a peer that stopped reading
  // must not hold the way out.
  const long long deadline = NowMillis() + flush_millis_;
  for (;;) {
    WriteOutput();
    if (TxPending() == 0 || output_dead_)
      break;
    const long long left = deadline - NowMillis();
    if (left <= 0)
      break;
    pollfd p{out_fd_, POLLOUT, 0};
    if (poll(&p, 1, static_cast<int>(std::min(left, 100LL))) > 0 &&
        (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
      break;
    }
  }
  fcntl(out_fd_, F_SETFL, out_flags_);
  fcntl(in_fd_, F_SETFL, in_flags_);
  raw_.reset();
  tx_.clear();
  tx_head_ = 0;
  open_ = false;
}

uint16_t StdioLine::SetParameters(uint8_t /*params*/, int32_t /*real_rate*/) {
  return Status();
}

void StdioLine::SetFlowControl(int /*mask*/) {}

bool StdioLine::Carrier() const {
  return open_ && !input_ended_ && !output_dead_ && !HangupMarked();
}

uint16_t StdioLine::Status() {
  ReadInput();
  CheckOutput();
  uint16_t status = 0;
  if (Carrier())
    status |= kStatusCarrier;
  if (RxPending() > 0)
    status |= kStatusInputReady;
  if (TxPending() == 0)
    status |= kStatusHoldingEmpty | kStatusShiftEmpty;
  return status;
}

bool StdioLine::SendChar(uint8_t ch) {
  // Nothing will ever carry it: taken and lost, as a UART sends into a dead line.
  if (output_dead_)
    return true;
  if (TxPending() >= kTransmitSize) {
    WriteOutput();
    if (TxPending() >= kTransmitSize)
      return false;
  }
  tx_.push_back(static_cast<char>(ch));
  return true;
}

int StdioLine::Peek() {
  if (RxPending() == 0)
    ReadInput();
  if (RxPending() == 0)
    return -1;
  return static_cast<uint8_t>(rx_[rx_head_]);
}

int StdioLine::Receive() {
  const int ch = Peek();
  if (ch >= 0) {
    ++rx_head_;
    Compact(rx_, rx_head_, kReceiveSize);
  }
  return ch;
}

void StdioLine::Pump() {
  WriteOutput();
  ReadInput();
}

void StdioLine::Polled(int in_revents, int out_revents) {
  input_quiet_ = in_revents == 0;
  output_quiet_ = out_revents == 0;
  if (open_ && !output_dead_ && out_revents > 0 &&
      (out_revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
    output_dead_ = true;
    tx_.clear();
    tx_head_ = 0;
  }
  Pump();
}

int StdioLine::InputFd() const {
  return input_ended_ || RxPending() >= kReceiveSize ? -1 : in_fd_;
}

int StdioLine::OutputFd() const {
  return output_dead_ ? -1 : out_fd_;
}

bool StdioLine::OutputPending() const {
  return !output_dead_ && TxPending() > 0;
}

void StdioLine::WriteOutput() {
  if (!open_)
    return;  // the descriptors may still block
  int interrupts = 0;
  while (TxPending() > 0 && !output_dead_) {
    const ssize_t n = write(out_fd_, tx_.data() + tx_head_, TxPending());
    if (n > 0) {
      tx_head_ += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR && ++interrupts < kInterruptRetries)
      continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
      break;
    // EPIPE, EIO and the like: the caller is gone.
    output_dead_ = true;
    tx_.clear();
    tx_head_ = 0;
  }
  Compact(tx_, tx_head_, kTransmitSize);
}

void StdioLine::ReadInput() {
  if (!open_ || input_ended_ || input_quiet_)
    return;
  int interrupts = 0;
  char buf[kReceiveSize];
  while (RxPending() < kReceiveSize) {
    const ssize_t n = read(in_fd_, buf, kReceiveSize - RxPending());
    if (n > 0) {
      rx_.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR && ++interrupts < kInterruptRetries)
      continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
      return;
    if (n == 0 && in_is_terminal_) {
      // A raw terminal answers "nothing yet" with 0 too; only a hang-up ends it.
      pollfd p{in_fd_, POLLIN, 0};
      if (poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        input_ended_ = true;
      }
      return;
    }
    input_ended_ = true;  // end of file, EIO of a hung-up terminal, or worse
    return;
  }
  // Full: nothing more is read, but a hang-up with nothing left behind it still shows.
  pollfd p{in_fd_, POLLIN, 0};
  if (poll(&p, 1, 0) > 0 &&
      ((p.revents & POLLNVAL) != 0 || ((p.revents & POLLHUP) != 0 && (p.revents & POLLIN) == 0))) {
    input_ended_ = true;
  }
}

void StdioLine::CheckOutput() {
  if (!open_ || output_dead_ || output_quiet_)
    return;
  pollfd p{out_fd_, 0, 0};
  if (poll(&p, 1, 0) > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
    output_dead_ = true;
    tx_.clear();
    tx_head_ = 0;
  }
}

}  // namespace brixo
