/*
 * Exercises the platform socket layer over loopback. Listener binds port 0 and listens. Connection
 * connects a client to it and accepts the server side. The tests then send and receive, map
 * failures to the platform's error codes, send files, close sockets under blocked calls, poll,
 * peek and time out. Calls that may block run through runDetached, and their futures are waited on
 * for at most kBound, so a hang fails a test instead of stalling the run.
 */
#include "platform/sockets.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "blocked_call.h"
#include "detached.h"
#include "temp_folder.h"

namespace {

using namespace platform;

// A listener on a free loopback port.
class Listener {
 public:
  // Port 0 lets the system choose a free port, which localPort reads back; failures are only
  // expected, so the object is still built.
  Listener() {
    socket_ = tcpSocket();
    EXPECT_TRUE(setReuseAddress(socket_));
    EXPECT_TRUE(bindSocket(socket_, kLoopbackAddress, 0));
    EXPECT_TRUE(listenSocket(socket_, 8));
    port_ = localPort(socket_);
  }
  ~Listener() { closeSocket(socket_); }
  Socket socket() const { return socket_; }
  int port() const { return port_; }

 private:
  Socket socket_;
  int port_;
};

// A connected pair over loopback: client and accepted server side.
struct Connection {
  // acceptSocket fills peer with the client's address as it accepts.
  explicit Connection(const Listener& listener) {
    client = tcpSocket();
    EXPECT_TRUE(connectSocket(client, "127.0.0.1", listener.port(), 5));
    server = acceptSocket(listener.socket(), &peer);
    EXPECT_NE(server, kInvalidSocket);
  }
  // Tests that close a side early set it to kInvalidSocket, so the destructor does not close that
  // handle a second time.
  ~Connection() {
    closeSocket(client);
    closeSocket(server);
  }
  Socket client = kInvalidSocket;
  Socket server = kInvalidSocket;
  std::uint32_t peer = 0;
};

// The longest wait for any background call before the test gives up on it.
constexpr auto kBound = std::chrono::seconds(10);

TEST(SocketsTest, StartupGrantsTwoPointTwo) {
  int granted = 0;
  // The call returns 0 and grants exactly the version asked for.
  EXPECT_EQ(socketsStartup(0x0202, &granted), 0);
  EXPECT_EQ(granted, 0x0202);
}

TEST(SocketsTest, LoopbackRoundTrip) {
  Listener listener;
  ASSERT_GT(listener.port(), 0);
  Connection c(listener);
  EXPECT_EQ(c.peer, kLoopbackAddress);
  const std::string text = "GET / HTTP/1.1\r\n\r\n";
  ASSERT_TRUE(sendAll(c.client, text.data(), text.size(), 5000));
  std::string got;
  char buffer[64];
  // TCP may split the bytes across reads, so the test loops until all have arrived.
  while (got.size() < text.size()) {
    int n = receiveBytes(c.server, buffer, sizeof buffer);
    ASSERT_GT(n, 0);
    got.append(buffer, static_cast<std::size_t>(n));
  }
  EXPECT_EQ(got, text);
  // After the client shuts down sending, the server reads 0, and a further send from the client
  // fails with kErrShutdown.
  ASSERT_TRUE(shutdownSocket(c.client, ShutdownHow::Send));
  EXPECT_EQ(receiveBytes(c.server, buffer, sizeof buffer), 0) << "orderly close reads as 0";
  EXPECT_EQ(sendBytes(c.client, "x", 1), -1);
  EXPECT_EQ(lastSocketError(), kErrShutdown);
}

TEST(SocketsTest, SendToClosedPeerFailsWithResetAndDoesNotKillTheProcess) {
  Listener listener;
  Connection c(listener);
  closeSocket(c.server);
  c.server = kInvalidSocket;
  int result = 0;
  // Sends just after the peer closes may still succeed into the buffer until its reset arrives.
  // Each try waits up to 50 for a readable state, and the loop stops at the first negative result.
  for (int attempt = 0; attempt < 200 && result >= 0; ++attempt) {
    result = sendBytes(c.client, "data", 4);
    PollEntry wait{c.client, kPollReadable, 0};
    pollSockets(&wait, 1, 50);
  }
  ASSERT_EQ(result, -1);
  EXPECT_EQ(lastSocketError(), kErrConnectionReset);
  // Without suppression this send would raise SIGPIPE and end the process.
  EXPECT_EQ(sendBytes(c.client, "data", 4), -1) << "the broken pipe raises no signal";
  EXPECT_EQ(lastSocketError(), kErrConnectionReset);
  EXPECT_FALSE(sendAll(c.client, "more", 4, 1000));
  EXPECT_EQ(lastSocketError(), kErrConnectionReset);
}

// sendfile cannot be told to keep quiet as send can: a file sent to a peer
// that closed still fails without a signal ending the program (this test
// program does not ignore SIGPIPE).
TEST(SocketsTest, FileSentToAClosedPeerFailsWithoutASignal) {
  TempFolder folder;
  const std::string body(1 << 20, 'f');
  {
    std::FILE* file = std::fopen(folder.path("part").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(body.data(), 1, body.size(), file);
    std::fclose(file);
  }
  Listener listener;
  Connection c(listener);
  closeSocket(c.server);
  c.server = kInvalidSocket;
  // result starts at 1 so the loop runs; 1 means sent, and the loop keeps sending the 1 MiB file
  // until a call fails.
  int result = 1;
  for (int attempt = 0; attempt < 50 && result > 0; ++attempt) {
    result = sendFileContents(c.client, folder.programPath("part"), 2000);
  }
  EXPECT_EQ(result, -1);
  EXPECT_EQ(sendBytes(c.client, "after", 5), -1) << "the program lives on";
}

// A file of any size arrives whole and its size is told, whether it is sent
// from a first read alone or also straight from the file cache; what is no
// file sends nothing.
TEST(SocketsTest, AFileOfAnySizeArrivesWholeAndWhatIsNoFileSendsNothing) {
  TempFolder folder;
  Listener listener;
  Connection c(listener);
  // Sizes include zero, values just below, at and above 16384, and 3 MiB.
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{1024}, std::size_t{16383},
                           std::size_t{16384}, std::size_t{16385}, std::size_t{3} << 20}) {
    std::string body(size, ' ');
    // The letter depends on the position and shifts every 4093 bytes, so a lost or repeated chunk
    // changes the text; for example i = 1 gives 'h'.
    for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>('a' + (i * 7 + i / 4093) % 26);
    folder.write("part", body);
    Socket server = c.server;
    // The reader starts before the send, so a large file is drained while it is written instead of
    // filling the socket buffers.
    auto reader = runDetached([server, size] {
      std::string got;
      char buffer[65536];
      while (got.size() < size) {
        const int n = receiveBytes(server, buffer, sizeof buffer);
        if (n <= 0) break;
        got.append(buffer, static_cast<std::size_t>(n));
      }
      return got;
    });
    // told starts at 99, so a call that left it alone would fail even the size-0 case.
    std::uint64_t told = 99;
    EXPECT_EQ(sendFileContents(c.client, folder.programPath("part"), 5000, &told), 1) << size;
    EXPECT_EQ(told, size);
    ASSERT_EQ(reader.wait_for(kBound), std::future_status::ready) << size;
    // Comparing with == inside EXPECT_TRUE keeps a mismatch from printing megabytes of text.
    EXPECT_TRUE(reader.get() == body) << size;
  }
  std::filesystem::create_directory(folder.path("folder"));
  // A missing file and a folder both give 0; the poll below then finds nothing readable on the
  // server.
  EXPECT_EQ(sendFileContents(c.client, folder.programPath("missing"), 1000), 0);
  EXPECT_EQ(sendFileContents(c.client, folder.programPath("folder"), 1000), 0);
  PollEntry wait{c.server, kPollReadable, 0};
  EXPECT_EQ(pollSockets(&wait, 1, 100), 0) << "nothing was sent";
}

TEST(SocketsTest, CloseWakesBlockedCallsAndRetiresTheHandle) {
  Listener listener;
  Connection c(listener);
  Socket handle = c.client;
  auto receiver = runDetached([handle] {
    char buffer[16];
    int n = receiveBytes(handle, buffer, sizeof buffer);
    return std::make_pair(n, lastSocketError());
  });
  Socket listening = listener.socket();
  auto acceptor = runDetached([listening] {
    Socket s = acceptSocket(listening);
    return std::make_pair(s, lastSocketError());
  });
  // Closing only after both calls are known to be blocked makes the test show that close wakes
  // them, not that it refuses a later call.
  EXPECT_TRUE(waitForBlockedCalls(kReceiveAndAcceptCalls, 2)) << "both calls should be blocked by now";
  closeSocket(handle);
  // Cleared so the Connection destructor does not close the handle again.
  c.client = kInvalidSocket;
  closeSocket(listening);
  ASSERT_EQ(receiver.wait_for(kBound), std::future_status::ready);
  ASSERT_EQ(acceptor.wait_for(kBound), std::future_status::ready);
  auto received = receiver.get();
  EXPECT_EQ(received.first, -1);
  EXPECT_EQ(received.second, kErrNotSocket);
  auto accepted = acceptor.get();
  EXPECT_EQ(accepted.first, kInvalidSocket);
  EXPECT_EQ(accepted.second, kErrNotSocket);

  // The old handle never reaches a socket made afterwards.
  Socket fresh = tcpSocket();
  // The fresh socket gets another handle, and calls on the closed one fail with kErrNotSocket
  // instead of reaching it.
  EXPECT_NE(fresh, handle);
  char byte;
  EXPECT_EQ(receiveBytes(handle, &byte, 1), -1);
  EXPECT_EQ(lastSocketError(), kErrNotSocket);
  EXPECT_EQ(sendBytes(handle, "x", 1), -1);
  EXPECT_EQ(lastSocketError(), kErrNotSocket);
  closeSocket(fresh);
}

TEST(SocketsTest, ConnectToClosedPortIsRefused) {
  Socket probe = tcpSocket();
  ASSERT_TRUE(bindSocket(probe, kLoopbackAddress, 0));
  int port = localPort(probe);
  // The port was bound and then released without listening, so a connect finds nothing there.
  closeSocket(probe);  // bound, never listened: nothing answers there now
  Socket s = tcpSocket();
  EXPECT_FALSE(connectSocket(s, "127.0.0.1", port, 5));
  EXPECT_EQ(lastSocketError(), kErrConnectionRefused);
  closeSocket(s);
}

TEST(SocketsTest, SendsAtOnceOnlyOnceSetAndForASocket) {
  Socket s = tcpSocket();
  // A new socket does not send at once; only setNoDelay turns this on, and a closed or invalid
  // handle reports false.
  EXPECT_FALSE(sendsAtOnce(s));
  ASSERT_TRUE(setNoDelay(s));
  EXPECT_TRUE(sendsAtOnce(s));
  closeSocket(s);
  EXPECT_FALSE(sendsAtOnce(s));
  EXPECT_FALSE(sendsAtOnce(kInvalidSocket));
}

TEST(SocketsTest, PortsOutsideTheRangeAreRefused) {
  // -1 is below the port range and 65536 and 70000 are above it; both bind and connect must refuse
  // them with kErrInvalid.
  for (int port : {-1, 65536, 70000}) {
    Socket s = tcpSocket();
    EXPECT_FALSE(bindSocket(s, kLoopbackAddress, port)) << port;
    EXPECT_EQ(lastSocketError(), kErrInvalid) << port;
    EXPECT_FALSE(connectSocket(s, "127.0.0.1", port, 5)) << port;
    EXPECT_EQ(lastSocketError(), kErrInvalid) << port;
    closeSocket(s);
  }
}

TEST(SocketsTest, PollReportsInvalidHandlesWithoutWaiting) {
  Listener listener;
  Connection c(listener);
  Socket closed = tcpSocket();
  closeSocket(closed);
  PollEntry entries[] = {{kInvalidSocket, kPollReadable, 0},
                         {closed, kPollReadable, 0},
                         {c.server, kPollReadable, 0}};
  // The entries are copied into the task, so the task owns what it polls. The wait of -1 has no
  // timeout, so only the invalid entries can end it.
  auto polled = runDetached([copy = std::vector<PollEntry>(std::begin(entries), std::end(entries))]() mutable {
    int count = pollSockets(copy.data(), copy.size(), -1);
    return std::make_pair(count, copy);
  });
  ASSERT_EQ(polled.wait_for(kBound), std::future_status::ready) << "an invalid entry must end the wait";
  auto [count, result] = polled.get();
  // The count includes the two invalid entries; the live server entry has nothing to read and
  // reports 0.
  EXPECT_EQ(count, 2);
  EXPECT_EQ(result[0].ready, kPollInvalid);
  EXPECT_EQ(result[1].ready, kPollInvalid);
  EXPECT_EQ(result[2].ready, 0);
}

TEST(SocketsTest, PollSeesDataAndHangup) {
  Listener listener;
  Connection c(listener);
  PollEntry entry{c.server, kPollReadable | kPollWritable, 0};
  ASSERT_EQ(pollSockets(&entry, 1, 5000), 1);
  // A fresh connection with nothing sent is writable but not readable.
  EXPECT_EQ(entry.ready, kPollWritable);
  ASSERT_EQ(sendBytes(c.client, "a", 1), 1);
  entry.wanted = kPollReadable;
  ASSERT_EQ(pollSockets(&entry, 1, 5000), 1);
  EXPECT_EQ(entry.ready, kPollReadable);
  char byte;
  ASSERT_EQ(receiveBytes(c.server, &byte, 1), 1);
  // A linger time of 0 makes the close send a reset, which the next poll must report with the
  // readable bit set.
  ASSERT_TRUE(setLinger(c.client, true, 0));
  closeSocket(c.client);  // a reset
  c.client = kInvalidSocket;
  ASSERT_EQ(pollSockets(&entry, 1, 5000), 1);
  EXPECT_TRUE(entry.ready & kPollReadable);
}

// A look at a quiet connection tells waiting bytes (left for the next
// receive), nothing yet, and the peer's close apart, without waiting.
TEST(SocketsTest, PeekTellsBytesNothingAndTheCloseApartAndTakesNothing) {
  Listener listener;
  Connection c(listener);
  char bytes[8] = {};
  // With nothing sent yet, peek returns at once with kErrWouldBlock instead of waiting.
  EXPECT_EQ(peekBytes(c.server, bytes, sizeof bytes), -1);
  EXPECT_EQ(lastSocketError(), kErrWouldBlock);
  ASSERT_EQ(sendBytes(c.client, "GET", 3), 3);
  PollEntry wait{c.server, kPollReadable, 0};
  ASSERT_EQ(pollSockets(&wait, 1, 5000), 1);
  // Peeking is limited by the length asked for: 2 returns 2, and 8 returns all 3 waiting bytes.
  EXPECT_EQ(peekBytes(c.server, bytes, 2), 2);
  EXPECT_EQ(peekBytes(c.server, bytes, sizeof bytes), 3);
  EXPECT_EQ(receiveBytes(c.server, bytes, sizeof bytes), 3) << "the look took nothing";
  EXPECT_EQ(std::string(bytes, 3), "GET");
  ASSERT_TRUE(shutdownSocket(c.client, ShutdownHow::Send));
  ASSERT_EQ(pollSockets(&wait, 1, 5000), 1);
  // After the client's shutdown, peek returns 0 for the close, as a receive would.
  EXPECT_EQ(peekBytes(c.server, bytes, sizeof bytes), 0);
  EXPECT_EQ(peekBytes(kInvalidSocket, bytes, sizeof bytes), -1);
}

TEST(SocketsTest, SendAllGivesUpWhenThePeerTakesNothing) {
  Listener listener;
  Connection c(listener);
  // With 4096-byte buffers on both sides and no reader, 16 MiB cannot all be taken, so sendAll
  // must stop when its time runs out, with kErrTimedOut.
  ASSERT_TRUE(setBufferSizes(c.client, 4096, 4096));
  std::string big(16 << 20, 'x');
  EXPECT_FALSE(sendAll(c.client, big.data(), big.size(), 200));
  EXPECT_EQ(lastSocketError(), kErrTimedOut);
}

TEST(SocketsTest, ErrnoMapsToWindowsNumbers) {
  // EAGAIN and EWOULDBLOCK share a code, EPIPE maps to the same code as ECONNRESET, and 0 maps to
  // 0.
  const std::pair<int, int> cases[] = {
      {EINTR, 10004},        {EBADF, 10009},      {EAGAIN, 10035},       {EWOULDBLOCK, 10035},
      {ENOTSOCK, 10038},     {EADDRINUSE, 10048}, {ECONNABORTED, 10053}, {ECONNRESET, 10054},
      {EPIPE, 10054},        {ENOTCONN, 10057},   {ETIMEDOUT, 10060},    {ECONNREFUSED, 10061},
      {EHOSTUNREACH, 10065}, {0, 0},
  };
  for (const auto& [systemError, expected] : cases) {
    EXPECT_EQ(socketErrorFromErrno(systemError), expected) << systemError;
  }
}

TEST(SocketsTest, NumericHostIsItsOwnOfficialName) {
  std::string name;
  // A numeric host is not looked up; its own text comes back as the name.
  EXPECT_EQ(officialHostName("127.0.0.1", name), 0);
  EXPECT_EQ(name, "127.0.0.1");
  EXPECT_TRUE(localHostName(name));
  EXPECT_FALSE(name.empty());
}

}  // namespace

namespace {

TEST(SocketsTest, SocketPairCarriesBytesAndWakesAPoll) {
  platform::Socket first, second;
  ASSERT_TRUE(platform::socketPair(first, second));
  // The poll waits with no timeout, so only the byte sent through first can wake it with exactly
  // kPollReadable.
  auto woken = runDetached([second] {
    platform::PollEntry entry{second, platform::kPollReadable, 0};
    return platform::pollSockets(&entry, 1, -1) == 1 && entry.ready == platform::kPollReadable;
  });
  ASSERT_EQ(platform::sendBytes(first, "!", 1), 1);
  ASSERT_EQ(woken.wait_for(kBound), std::future_status::ready);
  EXPECT_TRUE(woken.get());
  char byte = 0;
  // The byte that woke the poll is still there to read.
  EXPECT_EQ(platform::receiveBytes(second, &byte, 1), 1);
  EXPECT_EQ(byte, '!');
  platform::closeSocket(first);
  platform::closeSocket(second);
}

}  // namespace
