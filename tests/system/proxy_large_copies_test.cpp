// The real varlume keeping copies of large answers while a slow browser
// reads them: the answer arrives whole and byte for byte, the copy is
// written as it goes by (the part files waiting in Temp stay few), an
// answer past the largest copy the cache keeps is never kept and never
// cut, and a cut answer leaves no copy. The origin's bytes follow a pattern
// the reader checks as it reads, so no test holds an answer twice.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/sockets.h"
#include "support/origin_server.h"
#include "support/proxy_process.h"
#include "support/sandbox.h"

namespace {

using origin::VLOriginServer;
using origin::VLReceived;
using origin::VLReply;

constexpr std::size_t kStep = 1024 * 1024;
constexpr int kReadWaitMs = 60000;  // liveness bound of one read

// Body byte `i`: a pattern that no shifted, repeated or lost piece matches.
char bodyByte(std::size_t i) { return static_cast<char>('0' + (i * 7 + i / 65521) % 75); }

std::string bodyBytes(std::size_t from, std::size_t count) {
  std::string bytes(count, ' ');
  for (std::size_t i = 0; i < count; ++i) bytes[i] = bodyByte(from + i);
  return bytes;
}

// "/length/<bytes>/name.gif": a Content-Length answer; "/chunked/<bytes>/
// name.gif": the same body in chunks of kStep; "/cut/<bytes>/name.gif":
// announces <bytes>, sends a third of them and closes.
VLReply originScript(const VLReceived& request) {
  const std::string path = request.path();
  const std::size_t kind = path.find('/', 7);
  const std::size_t sizeEnd = path.find('/', kind + 1);
  const std::string how = path.substr(kind + 1, sizeEnd - kind - 1);
  const std::size_t size = std::stoul(path.substr(sizeEnd + 1, path.find('/', sizeEnd + 1) - sizeEnd - 1));
  VLReply reply;
  if (how == "chunked") {
    reply.steps.push_back({"HTTP/1.1 200 OK\r\nContent-Type: image/gif\r\nTransfer-Encoding: chunked\r\n\r\n"});
    for (std::size_t at = 0; at < size; at += kStep) {
      const std::size_t n = std::min(kStep, size - at);
      char line[32];
      std::snprintf(line, sizeof line, "%zx\r\n", n);
      reply.steps.push_back({line + bodyBytes(at, n) + "\r\n"});
    }
    reply.steps.push_back({"0\r\n\r\n"});
    return reply;
  }
  reply.steps.push_back({"HTTP/1.1 200 OK\r\nContent-Type: image/gif\r\nContent-Length: " + std::to_string(size) +
                         "\r\n\r\n"});
  const std::size_t sent = how == "cut" ? size / 3 : size;
  for (std::size_t at = 0; at < sent; at += kStep) reply.steps.push_back({bodyBytes(at, std::min(kStep, sent - at))});
  if (how == "cut") reply.after = VLReply::After::Close;
  return reply;
}

// The byte a chunked answer of `size` body bytes holds at offset `i` after
// its head, or -1 past its end (computed, never stored).
int chunkedByte(std::size_t size, std::size_t i) {
  auto piece = [](std::size_t at, std::size_t n, std::size_t& i) -> int {
    char line[32];
    const std::size_t lineLength = static_cast<std::size_t>(std::snprintf(line, sizeof line, "%zx\r\n", n));
    if (i < lineLength) return static_cast<unsigned char>(line[i]);
    if (i < lineLength + n) return static_cast<unsigned char>(bodyByte(at + i - lineLength));
    if (i < lineLength + n + 2) return "\r\n"[i - lineLength - n];
    i -= lineLength + n + 2;
    return -1;
  };
  // Every chunk but the last holds kStep bytes: its place is computed.
  const std::size_t stride = 8 + kStep + 2;  // "100000\r\n", the bytes, "\r\n"
  const std::size_t full = size / kStep;
  std::size_t chunk = std::min(i / stride, full);
  i -= chunk * stride;
  for (std::size_t at = chunk * kStep; at < size; at += kStep) {
    const int byte = piece(at, std::min(kStep, size - at), i);
    if (byte >= 0) return byte;
  }
  return i < 5 ? "0\r\n\r\n"[i] : -1;
}

struct Reading {
  std::string head;
  std::size_t bodyBytes = 0;  // received after the head
  bool exact = true;          // every byte after the head matched
  bool closed = false;        // the proxy closed the connection
};

class ProxyLargeCopies : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(web.listening()); }
  void TearDown() override {
    watching = false;
    if (watcher.joinable()) watcher.join();
  }

  void startProxy() {
    const int servicesBase = proxytest::freeServicesBase({0, 3});
    ASSERT_GT(servicesBase, 0);
    ASSERT_TRUE(proxy.start(box, servicesBase, {"-x", "127.0.0.1", "-y", std::to_string(web.port())}));
    // Samples the bytes of the part files and the cache folder's files (the
    // copies being written included) until the test ends.
    watching = true;
    watcher = std::thread([this] {
      while (watching) {
        tempPeak = std::max<std::uintmax_t>(tempPeak, proxy.partFileBytes());
        togetherPeak = std::max<std::uintmax_t>(togetherPeak, proxy.partFileBytes() + cacheBytes());
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
  }
  std::string cacheRoot() { return box.user(0).documents + "/Varlume/Cache"; }
  std::uintmax_t cacheBytes() {
    std::uintmax_t total = 0;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(cacheRoot(), error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
      std::error_code sizeError;
      const std::uintmax_t size = it->is_regular_file(sizeError) ? it->file_size(sizeError) : 0;
      if (!sizeError) total += size;
    }
    return total;
  }
  // Every file below the cache folder, relative.
  std::vector<std::string> cacheFiles() {
    std::vector<std::string> names;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(cacheRoot(), error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
      if (it->is_regular_file()) names.push_back(std::filesystem::relative(it->path(), cacheRoot()).string());
    }
    return names;
  }

  // GETs `url` on a connection of its own and reads the answer at most
  // `bytesPerPause` bytes per millisecond pause (0: at once), checking each
  // byte after the head with `expected` (-1: no more bytes are due).
  template <typename Expected>
  Reading readSlowly(const std::string& url, std::size_t bytesPerPause, Expected expected) {
    Reading reading;
    const int socket = proxytest::connectLoopback(proxy.port());
    const std::string host = url.substr(7, url.find('/', 7) - 7);
    if (socket < 0 || !proxytest::sendText(socket, "GET " + url + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n")) {
      reading.closed = true;
      return reading;
    }
    std::string chunk(std::max<std::size_t>(bytesPerPause, 65536), '\0');
    for (;;) {
      platform::PollEntry wait{socket, platform::kPollReadable, 0};
      if (platform::pollSockets(&wait, 1, kReadWaitMs) <= 0) break;
      const std::size_t room = bytesPerPause > 0 ? bytesPerPause : chunk.size();
      const int got = platform::receiveBytes(socket, chunk.data(), room);
      if (got <= 0) {
        reading.closed = true;
        break;
      }
      std::size_t from = 0;
      if (reading.head.find("\r\n\r\n") == std::string::npos) {
        reading.head.append(chunk.data(), static_cast<std::size_t>(got));
        const std::size_t end = reading.head.find("\r\n\r\n");
        if (end == std::string::npos) continue;
        from = static_cast<std::size_t>(got) - (reading.head.size() - end - 4);
        reading.head.erase(end + 4);
      }
      for (std::size_t i = from; i < static_cast<std::size_t>(got); ++i) {
        if (expected(reading.bodyBytes++) != static_cast<unsigned char>(chunk[i])) reading.exact = false;
      }
      if (expected(reading.bodyBytes) < 0) break;  // all there
      if (bytesPerPause > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    proxytest::closeConnection(socket);
    return reading;
  }
  static auto lengthBody(std::size_t size) {
    return [size](std::size_t i) { return i < size ? static_cast<int>(static_cast<unsigned char>(bodyByte(i))) : -1; };
  }
  static auto chunkedBody(std::size_t size) {
    return [size](std::size_t i) { return chunkedByte(size, i); };
  }
  int seen(const std::string& url) {
    int count = 0;
    for (const VLReceived& r : web.received()) count += r.path() == url ? 1 : 0;
    return count;
  }

  sandbox::VLSandbox box;
  VLOriginServer web{originScript};
  proxytest::VLProxyProcess proxy;
  std::atomic<bool> watching{false};
  std::atomic<std::uintmax_t> tempPeak{0};
  std::atomic<std::uintmax_t> togetherPeak{0};
  std::thread watcher;
};

// 80 MB, more than 1,024 parts of 64 KB, read at a few MB a second: whole,
// exact, kept, and the parts never pile up in Temp for the copy's sake.
TEST_F(ProxyLargeCopies, ALargeAnswerReadSlowlyArrivesWholeAndIsKeptWithoutFillingTemp) {
  startProxy();
  constexpr std::size_t kSize = 80u * 1024 * 1024;
  const std::string url = "http://big.test/length/" + std::to_string(kSize) + "/image.gif";
  const Reading reading = readSlowly(url, 16384, lengthBody(kSize));
  EXPECT_EQ(reading.head.substr(0, 15), "HTTP/1.1 200 OK") << reading.head;
  EXPECT_EQ(reading.bodyBytes, kSize);
  EXPECT_TRUE(reading.exact);
  EXPECT_LT(tempPeak.load(), 32u * 1024 * 1024) << "bytes of part files at most at once";
  // The copy is the answer, and the next request is answered from it.
  const std::string copy = cacheRoot() + "/big.test/length/" + std::to_string(kSize) + "/image.gif";
  ASSERT_TRUE(sandbox::waitUntil([&] { return sandbox::isFile(copy); }, 10000));
  const Reading again = readSlowly(url, 0, lengthBody(kSize));
  EXPECT_EQ(again.head, reading.head);
  EXPECT_EQ(again.bodyBytes, kSize);
  EXPECT_TRUE(again.exact);
  EXPECT_EQ(seen(url), 1);
  EXPECT_TRUE(proxytest::noPartFilesLeft(proxy));
}

// With copies of at most 8 MB (a bound of 64 MB), answers of 40 MB pass
// whole, read slowly, whether their length is known or not, while Temp and
// the cache together stay small; no copy is left and the next request
// reaches the site.
TEST_F(ProxyLargeCopies, AnAnswerPastTheLargestCopyIsNeverKeptAndNeverCut) {
  proxy.addConfiguration("cachemegabytes=64");
  startProxy();
  constexpr std::size_t kSize = 40u * 1024 * 1024;
  const std::string lengthUrl = "http://big.test/length/" + std::to_string(kSize) + "/a.gif";
  const std::string chunkedUrl = "http://big.test/chunked/" + std::to_string(kSize) + "/b.gif";
  Reading reading = readSlowly(lengthUrl, 16384, lengthBody(kSize));
  EXPECT_EQ(reading.bodyBytes, kSize);
  EXPECT_TRUE(reading.exact);
  reading = readSlowly(chunkedUrl, 16384, chunkedBody(kSize));
  EXPECT_EQ(reading.head.substr(0, 15), "HTTP/1.1 200 OK") << reading.head;
  EXPECT_TRUE(reading.exact);
  EXPECT_LT(chunkedByte(kSize, reading.bodyBytes), 0) << reading.bodyBytes;  // the last chunk came
  EXPECT_LT(togetherPeak.load(), 32u * 1024 * 1024) << "bytes of part files and cache files at most at once";
  EXPECT_TRUE(proxytest::noPartFilesLeft(proxy));
  EXPECT_EQ(cacheFiles(), std::vector<std::string>{});
  readSlowly(lengthUrl, 0, lengthBody(kSize));
  EXPECT_EQ(seen(lengthUrl), 2);
}

// An answer the origin cuts: the browser sees it end short, and neither a
// copy nor a file being written is left in the cache.
TEST_F(ProxyLargeCopies, ACutAnswerLeavesNoCopy) {
  startProxy();
  constexpr std::size_t kSize = 12u * 1024 * 1024;
  const std::string url = "http://big.test/cut/" + std::to_string(kSize) + "/c.gif";
  const Reading reading = readSlowly(url, 0, lengthBody(kSize));
  EXPECT_TRUE(reading.closed);
  EXPECT_LT(reading.bodyBytes, kSize);
  EXPECT_TRUE(reading.exact);
  EXPECT_TRUE(proxytest::noPartFilesLeft(proxy));
  EXPECT_TRUE(sandbox::waitUntil([&] { return cacheFiles().empty(); }, 10000));
  EXPECT_EQ(cacheFiles(), std::vector<std::string>{});
}

}  // namespace
