/*
 * Tests the telnet layer at two levels. TelnetFilter is fed byte strings directly, whole and
 * split, and sorts them into keys for the program and replies for the caller. TelnetLine is then
 * run over a socket pair, where the test is the caller at one end and reads back what the line
 * sends. Both levels depend on state kept between calls, since a command or a CR pair may be cut
 * at any byte.
 */
#include "platform/telnet.h"

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/line_stdio.h"
#include "pty_pair.h"

namespace brixo {
namespace {

using namespace telnet;

// Takes ints so that values above 127 and zero bytes can be listed without narrowing errors or an
// early end of the string.
std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values)
    s.push_back(static_cast<char>(v));
  return s;
}

struct FilterCase {
  const char* what;
  std::string in;
  std::string keys;
  std::string replies;
};

// Inputs with a zero byte give their length, as a string built from a bare literal would stop
// there. In "\rx\r\r\n\n\0" the first two CRs stand alone, the third takes the LF after it, and
// the next LF and the NUL pass as data, which leaves six bytes.
const FilterCase kFilterCases[] = {
    {"plain bytes", "abc\x01\x7f", "abc\x01\x7f", ""},
    {"IAC IAC is the byte 255", Bytes({'a', kIac, kIac, 'b'}), Bytes({'a', kIac, 'b'}), ""},
    {"requests to agree to",
     Bytes({kIac, kDo, kBinary, kIac, kDo, kSuppressGoAhead, kIac, kDo, kEcho}), "",
     Bytes({kIac, kWill, kBinary, kIac, kWill, kSuppressGoAhead, kIac, kWill, kEcho})},
    {"offers to agree to",
     Bytes({kIac, kWill, kBinary, kIac, kWill, kSuppressGoAhead, kIac, kWill, kEcho}), "",
     Bytes({kIac, kDo, kBinary, kIac, kDo, kSuppressGoAhead, kIac, kDo, kEcho})},
    {"unknown options refused, each time", Bytes({kIac, kDo, 24, kIac, kWill, 31, kIac, kDo, 24}),
     "", Bytes({kIac, kWont, 24, kIac, kDont, 31, kIac, kWont, 24})},
    {"a repeated request is answered once",
     Bytes({kIac, kDo, kSuppressGoAhead, kIac, kDo, kSuppressGoAhead, kIac, kWill, kBinary, kIac,
            kWill, kBinary}),
     "", Bytes({kIac, kWill, kSuppressGoAhead, kIac, kDo, kBinary})},
    {"a refusal is acknowledged only when it changes something",
     Bytes({kIac,    kDo,   kEcho, kIac,    kDont,   kEcho, kIac,
            kDont,   kEcho, kIac,  kWill,   kBinary, kIac,  kWont,
            kBinary, kIac,  kWont, kBinary, kIac,    kDont, kSuppressGoAhead,
            kIac,    kWont, 24}),
     "", Bytes({kIac, kWill, kEcho, kIac, kWont, kEcho, kIac, kDo, kBinary, kIac, kDont, kBinary})},
    {"a refused offer is not refused again on its withdrawal",
     Bytes({kIac, kWill, 24, kIac, kWont, 24}), "", Bytes({kIac, kDont, 24})},
    {"subnegotiation skipped whole",
     Bytes({'a', kIac, kSb, 31, 0, 80, kIac, kIac, 24, kIac, kSe, 'b'}), "ab", ""},
    {"subnegotiation cut short by a command", Bytes({kIac, kSb, 24, 1, kIac, kDo, kBinary, 'x'}),
     "x", Bytes({kIac, kWill, kBinary})},
    {"other commands carry nothing", Bytes({'a', kIac, 241, kIac, 246, kIac, 249, kIac, kSe, 'b'}),
     "ab", ""},
    {"CR NUL and CR LF are one CR",
     std::string("1\r\0"
                 "2\r\n3",
                 7),
     "1\r2\r3", ""},
    {"CR alone, CR CR LF, LF and NUL alone", std::string("\rx\r\r\n\n\0", 7),
     std::string("\rx\r\r\n\0", 6), ""},
    {"a command between CR and LF", Bytes({'\r', kIac, 241, '\n', 'y'}), "\ry", ""},
    {"a doubled 255 after CR is data", Bytes({'\r', kIac, kIac, '\n'}), Bytes({'\r', kIac, '\n'}),
     ""},
};

TEST(TelnetFilter, TakesCommandsOutOfTheKeysAndAnswersThem) {
  for (const auto& c : kFilterCases) {
    SCOPED_TRACE(c.what);
    TelnetFilter filter;
    std::string keys;
    std::string replies;
    filter.Feed(c.in, keys, replies);
    EXPECT_EQ(keys, c.keys);
    EXPECT_EQ(replies, c.replies);
  }
}

TEST(TelnetFilter, ASplitAnywhereReadsAsTheWhole) {
  for (const auto& c : kFilterCases) {
    // Cuts at 1 to size - 1, so neither part is empty. Both calls append to the same strings; what
    // is unfinished at the cut, such as an IAC or a CR waiting for its partner, must stay in the
    // filter.
    for (size_t at = 1; at < c.in.size(); ++at) {
      SCOPED_TRACE(std::string(c.what) + " split at " + std::to_string(at));
      TelnetFilter filter;
      std::string keys;
      std::string replies;
      filter.Feed(std::string_view(c.in).substr(0, at), keys, replies);
      filter.Feed(std::string_view(c.in).substr(at), keys, replies);
      EXPECT_EQ(keys, c.keys);
      EXPECT_EQ(replies, c.replies);
    }
  }
}

TEST(TelnetFilter, EndlessSubnegotiationGivesTheLineBack) {
  TelnetFilter filter;
  std::string keys;
  std::string replies;
  filter.Feed(Bytes({kIac, kSb, 24}), keys, replies);
  // No IAC kSe ever comes. After this many bytes the filter must return to plain data by itself,
  // and none of the 'z' bytes may show up among the keys.
  filter.Feed(std::string(TelnetFilter::kMaxSubnegotiation, 'z'), keys, replies);
  filter.Feed("key", keys, replies);
  EXPECT_EQ(keys, "key");
}

TEST(TelnetFilter, OnlyTheByte255IsDoubledOnTheWayOut) {
  std::string out;
  for (int b = 0; b < 256; ++b)
    TelnetFilter::Escape(static_cast<uint8_t>(b), out);
  // 256 values, one of them doubled, make 257 bytes; the doubled one fills positions 255 and 256.
  ASSERT_EQ(out.size(), 257u);
  EXPECT_EQ(out.substr(254), Bytes({254, kIac, kIac}));
}

class TelnetLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::signal(SIGPIPE, SIG_IGN);
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    door_ = fds[0];
    peer_ = fds[1];
    // One socket end serves as both input and output, and the TelnetLine owns the StdioLine
    // beneath it.
    line_ = std::make_unique<TelnetLine>(std::make_unique<StdioLine>(door_, door_));
    ASSERT_TRUE(line_->Open());
  }
  void TearDown() override {
    // The line goes first, while its descriptor is still open; the fixture closes door_ itself.
    line_.reset();
    close(door_);
    if (peer_ >= 0)
      close(peer_);
    // The hang-up mark outlives the line, so the next test would otherwise start without a
    // carrier.
    ClearHangupForTest();
  }
  // Keys the line gives within a short while.
  std::string Keys(size_t want) {
    // Gives up after 100 passes of at most 10 ms waiting, about a second, and returns what has
    // come. It may return more than asked for, because each pass empties the line.
    std::string got;
    for (int pass = 0; pass < 100 && got.size() < want; ++pass) {
      line_->Pump();
      for (int c = line_->Receive(); c >= 0; c = line_->Receive())
        got.push_back(static_cast<char>(c));
      pollfd p{line_->InputFd(), POLLIN, 0};
      // With no descriptor to watch, poll gets a count of 0 and merely sleeps.
      if (got.size() < want)
        poll(&p, p.fd >= 0 ? 1 : 0, 10);
    }
    return got;
  }

  int door_ = -1;
  int peer_ = -1;
  std::unique_ptr<TelnetLine> line_;
};

// The first write ends inside a command, after kDo; the option arrives with the second. The CR is
// delivered at once, without waiting for its partner, and the NUL that comes later has to vanish.
TEST_F(TelnetLineTest, KeysAndAnswersAcrossSplitReads) {
  ptytest::WriteAll(peer_, Bytes({'h', kIac, kDo}));
  EXPECT_EQ(Keys(1), "h");
  ptytest::WriteAll(peer_, Bytes({kSuppressGoAhead, 'i', '\r'}));
  EXPECT_EQ(Keys(2), "i\r");
  ptytest::WriteAll(peer_, std::string(1, '\0'));
  ptytest::WriteAll(peer_, Bytes({kIac, kIac}));
  EXPECT_EQ(Keys(1), Bytes({kIac}));
  EXPECT_EQ(ptytest::ReadFor(peer_, 3), Bytes({kIac, kWill, kSuppressGoAhead}));
}

TEST_F(TelnetLineTest, OutgoingByte255IsDoubledAndNothingElseIsAdded) {
  for (int b : {int{'a'}, int{kIac}, int{'b'}})
    ASSERT_TRUE(line_->SendChar(static_cast<uint8_t>(b)));
  line_->Pump();
  EXPECT_EQ(ptytest::ReadFor(peer_, 4), Bytes({'a', kIac, kIac, 'b'}));
  // The line opens no negotiation of its own.
  EXPECT_EQ(ptytest::Drain(peer_, 50), "");
}

TEST_F(TelnetLineTest, CommandsAloneAreNoInputAndAClosedPeerIsALostCarrier) {
  ptytest::WriteAll(peer_, Bytes({kIac, kWill, kEcho, kIac, 241}));
  poll(nullptr, 0, 20);
  uint16_t status = line_->Status();
  EXPECT_TRUE(status & kStatusCarrier);
  // Bytes have arrived, but they are commands, so a readable descriptor alone must not count as
  // input.
  EXPECT_FALSE(status & kStatusInputReady);
  EXPECT_EQ(line_->Peek(), -1);
  ptytest::WriteAll(peer_, "k");
  poll(nullptr, 0, 20);
  EXPECT_TRUE(line_->Status() & kStatusInputReady);
  close(peer_);
  peer_ = -1;
  EXPECT_FALSE(line_->Status() & kStatusCarrier);
  // The key that came before the close can still be read after the carrier is lost.
  EXPECT_EQ(line_->Receive(), 'k');
}

TEST_F(TelnetLineTest, HangupSignalDropsTheCarrier) {
  EXPECT_TRUE(line_->Status() & kStatusCarrier);
  // The peer is still open, so the mark alone has to bring the carrier down.
  MarkHangup();
  EXPECT_FALSE(line_->Status() & kStatusCarrier);
}

}  // namespace
}  // namespace brixo
