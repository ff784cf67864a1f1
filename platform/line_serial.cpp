#include "platform/line_serial.h"

#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/clock.h"

namespace brixo {
namespace {

constexpr tcflag_t kControlFlow = CRTSCTS;

}  // namespace

speed_t SerialSpeed(uint8_t params, int32_t real_rate) {
  if (real_rate == 57600)
    return B57600;
  if (real_rate == 115200)
    return B115200;
  static constexpr speed_t kCodes[8] = {B19200, B38400, B300, B600, B1200, B2400, B4800, B9600};
  return kCodes[params >> 5];
}

termios FramedTermios(termios t, uint8_t params, int32_t real_rate) {
  const speed_t speed = SerialSpeed(params, real_rate);
  cfsetispeed(&t, speed);
  cfsetospeed(&t, speed);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB);
  switch ((params >> 3) & 3) {
    case 1:
      t.c_cflag |= PARENB | PARODD;
      break;
    case 3:
      t.c_cflag |= PARENB;
      break;
    default:  // 0 and 2 are both no parity
      break;
  }
  if ((params & 0x04) != 0)
    t.c_cflag |= CSTOPB;
  static constexpr tcflag_t kSizes[4] = {CS5, CS6, CS7, CS8};
  t.c_cflag |= kSizes[params & 3] | CREAD;
  return t;
}

termios FlowTermios(termios t, int mask) {
  t.c_cflag &= ~kControlFlow;
  if ((mask & 2) != 0)
    t.c_cflag |= kControlFlow;
  t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  if ((mask & 1) != 0)
    t.c_iflag |= IXON;
  if ((mask & 8) != 0)
    t.c_iflag |= IXOFF;
  t.c_cc[VSTART] = 0x11;
  t.c_cc[VSTOP] = 0x13;
  return t;
}

SerialLine::SerialLine(std::string path, int flush_millis)
    : path_(std::move(path)), flush_millis_(flush_millis) {}

SerialLine::~SerialLine() {
  Close();
}

bool SerialLine::Open() {
  if (io_)
    return true;
  // Without O_NONBLOCK the open would wait for a carrier on a modem line.
  fd_.reset(open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd_.ok())
    return false;
  if (isatty(fd_.get()) == 0) {
    fd_.reset();
    return false;
  }
  int lines = 0;
  modem_lines_ = ioctl(fd_.get(), TIOCMGET, &lines) == 0;
  io_ = std::make_unique<StdioLine>(fd_.get(), fd_.get(), flush_millis_);
  if (!io_->Open()) {
    io_.reset();
    fd_.reset();
    return false;
  }
  return true;
}

void SerialLine::Close() {
  if (!io_)
    return;
  // The last screen should reach the caller before the speed goes back; a
  // line held by flow control must not hold the way out.
  const long long deadline = NowMillis() + flush_millis_;
  for (;;) {
    io_->Pump();
    if (!io_->OutputPending() && DeviceQueue() == 0)
      break;
    if (NowMillis() >= deadline)
      break;
    poll(nullptr, 0, 10);
  }
  io_->Close();  // restores the settings it found, speed and framing included
  io_.reset();
  fd_.reset();
}

uint16_t SerialLine::SetParameters(uint8_t params, int32_t real_rate) {
  termios t{};
  if (io_ && tcgetattr(fd_.get(), &t) == 0) {
    t = FramedTermios(t, params, real_rate);
    // With a caller on, a dropped DCD must show: the line may no longer
    // ignore its modem control.
    if (CarrierDetected())
      t.c_cflag &= ~static_cast<tcflag_t>(CLOCAL);
    tcsetattr(fd_.get(), TCSANOW, &t);
  }
  return Status();
}

void SerialLine::SetFlowControl(int mask) {
  termios t{};
  if (io_ && tcgetattr(fd_.get(), &t) == 0) {
    t = FlowTermios(t, mask);
    tcsetattr(fd_.get(), TCSANOW, &t);
  }
}

bool SerialLine::CarrierDetected() const {
  int lines = 0;
  return modem_lines_ && ioctl(fd_.get(), TIOCMGET, &lines) == 0 && (lines & TIOCM_CAR) != 0;
}

int SerialLine::DeviceQueue() const {
  int queued = 0;
  return ioctl(fd_.get(), TIOCOUTQ, &queued) == 0 ? queued : 0;
}

uint16_t SerialLine::Status() {
  if (!io_)
    return 0;
  // Without modem lines the carrier lasts until the other side hangs up,
  // which the buffered line sees as the end of its input.
  uint16_t status = io_->Status();
  if (modem_lines_ && !CarrierDetected())
    status &= static_cast<uint16_t>(~kStatusCarrier);
  int waiting = 0;
  if (ioctl(fd_.get(), FIONREAD, &waiting) == 0 && waiting > 0)
    status |= kStatusInputReady;
  if (DeviceQueue() > 0)
    status &= static_cast<uint16_t>(~kStatusShiftEmpty);
  return status;
}

bool SerialLine::SendChar(uint8_t ch) {
  return io_ && io_->SendChar(ch);
}

int SerialLine::Peek() {
  return io_ ? io_->Peek() : -1;
}

int SerialLine::Receive() {
  return io_ ? io_->Receive() : -1;
}

void SerialLine::Pump() {
  if (io_)
    io_->Pump();
}

void SerialLine::Polled(int in_revents, int out_revents) {
  if (io_)
    io_->Polled(in_revents, out_revents);
}

int SerialLine::InputFd() const {
  return io_ ? io_->InputFd() : -1;
}

int SerialLine::OutputFd() const {
  return io_ ? io_->OutputFd() : -1;
}

bool SerialLine::OutputPending() const {
  return io_ && io_->OutputPending();
}

}  // namespace brixo
