// The kept browser connections between requests: oldest first, each owned by
// whoever takes it out (a socket taken is never closed by the list), closed
// in order when idle past the keep time, at the oldest when asked, and all
// at the end, after which nothing more is kept.
#include <gtest/gtest.h>

#include <vector>

#include "platform/sockets.h"
#include "varlume/parked_browsers.h"

namespace {

using platform::Socket;

// Connected pairs: the browser's end and the proxy's end that is kept.
class ParkedBrowsers : public ::testing::Test {
 protected:
  ~ParkedBrowsers() override {
    for (Socket socket : browsers_) platform::closeSocket(socket);
    for (Socket socket : taken_) platform::closeSocket(socket);
  }
  // Parks a new connection at `nowMs`; its browser's end.
  Socket parkOne(std::int64_t nowMs) {
    Socket browser, proxy;
    EXPECT_TRUE(platform::socketPair(browser, proxy));
    browsers_.push_back(browser);
    EXPECT_TRUE(parked_.park(proxy, nowMs));
    return proxy;
  }
  // Whether the browser at `index` sees its connection closed.
  bool closedFor(std::size_t index) {
    platform::PollEntry wait{browsers_.at(index), platform::kPollReadable, 0};
    if (platform::pollSockets(&wait, 1, 0) <= 0) return false;
    char byte = 0;
    return platform::receiveBytes(browsers_.at(index), &byte, 1) <= 0;
  }
  void keepTaken(Socket socket) { taken_.push_back(socket); }

  VLParkedBrowsers parked_;
  std::vector<Socket> browsers_;
  std::vector<Socket> taken_;
};

TEST_F(ParkedBrowsers, TheWaitsAreTheWakeUpThenEachParkedOldestFirst) {
  const Socket first = parkOne(1000);
  const Socket second = parkOne(2000);
  std::vector<platform::PollEntry> waits;
  parked_.appendWaits(waits);
  ASSERT_EQ(waits.size(), 3u);
  EXPECT_EQ(waits[1].socket, first);
  EXPECT_EQ(waits[2].socket, second);
  // Each park woke the wait; drained, it waits again.
  ASSERT_EQ(platform::pollSockets(waits.data(), 1, 0), 1);
  parked_.drainWake();
  EXPECT_EQ(platform::pollSockets(waits.data(), 1, 0), 0);
}

TEST_F(ParkedBrowsers, ARequestIsSeenOnlyWhenItsBytesWait) {
  parkOne(1000);
  parkOne(2000);
  EXPECT_FALSE(parked_.anyRequest());
  platform::closeSocket(browsers_[0]);  // a close is no request
  browsers_[0] = platform::kInvalidSocket;
  EXPECT_FALSE(parked_.anyRequest());
  ASSERT_EQ(platform::sendBytes(browsers_[1], "G", 1), 1);
  EXPECT_TRUE(parked_.anyRequest());
}

TEST_F(ParkedBrowsers, ASocketTakenOutIsTheTakersAndNeverClosedByTheList) {
  const Socket first = parkOne(1000);
  parkOne(2000);
  ASSERT_TRUE(parked_.take(first));
  keepTaken(first);
  EXPECT_FALSE(parked_.take(first)) << "taken twice";
  parked_.close(first);
  EXPECT_FALSE(closedFor(0));
  ASSERT_TRUE(parked_.closeOldest());
  EXPECT_FALSE(closedFor(0));
  EXPECT_TRUE(closedFor(1));
  EXPECT_FALSE(parked_.closeOldest());
  EXPECT_EQ(parked_.count(), 0u);
}

TEST_F(ParkedBrowsers, OnlyThoseIdlePastTheKeepTimeAreClosed) {
  parkOne(1000);
  parkOne(5000);
  EXPECT_EQ(parked_.msUntilIdle(3000, 4000), 2000);
  parked_.closeIdle(5000, 4000);
  EXPECT_TRUE(closedFor(0));
  EXPECT_FALSE(closedFor(1));
  EXPECT_EQ(parked_.msUntilIdle(10000, 4000), 0);
  parked_.closeIdle(9000, 4000);
  EXPECT_TRUE(closedFor(1));
  EXPECT_EQ(parked_.msUntilIdle(9000, 4000), -1);
}

TEST_F(ParkedBrowsers, AfterTheEndNothingMoreIsKept) {
  parkOne(1000);
  parked_.closeAll();
  EXPECT_TRUE(closedFor(0));
  Socket browser, proxy;
  ASSERT_TRUE(platform::socketPair(browser, proxy));
  browsers_.push_back(browser);
  EXPECT_FALSE(parked_.park(proxy, 2000));
  keepTaken(proxy);
  EXPECT_FALSE(closedFor(1)) << "the caller still owns what could not be kept";
}

}  // namespace
