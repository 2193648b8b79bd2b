#include "varlume/server.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "foundation/app.h"
#include "foundation/object.h"
#include "foundation/strings.h"
#include "platform/clock.h"
#include "platform/peer_user.h"
#include "varlume/client_connection.h"
#include "varlume/settings.h"
#include "varlume/startup_log.h"

using platform::Socket;
using platform::kInvalidSocket;

namespace {

// Pause of the accept loop while every entry is busy or an accept failed:
// browsers wait in the listen backlog meanwhile.
constexpr int kBusyPauseMicroseconds = 50000;
constexpr int kAcceptWaitMs = 10000;
// Connections the system completes before the accept loop takes them: a
// browser opens up to 32 to its proxy at once, and a connection beyond the
// backlog is dropped and tried again by the browser only a second later.
constexpr int kListenBacklog = 128;
// The process-wide mutex that also guards the pool and every client queue.
constexpr int kCrossSiteMutex = 0;
// After an entry was freed: the look again for its thread to have left.
constexpr int kFreedLookMicroseconds = 200;
// After an entry could not be made (no notice port left): the pause before
// the next attempt.
constexpr int kGrowthRetryMs = 1000;
// How long the destructor waits for the connection threads to leave: the
// responder's and the relays' own bounds, with room.
constexpr int kConnectionsEndMs = 6000;
// While browser connections are parked: the longest wait between two looks
// at the descriptors they leave, and how many the looks keep free (room for
// the requests of two browsers).
constexpr int kParkedLookMs = 1000;
constexpr int kParkedHeadroom = 2 * VLClientConnection::kRequestDescriptors;

void shutAndClose(Socket socket) {
  if (socket == kInvalidSocket) return;
  platform::shutdownSocket(socket, platform::ShutdownHow::Both);
  platform::closeSocket(socket);
}

// The proxy's own page for a browser it cannot serve for want of descriptors.
std::string noDescriptorPage() {
  return VLResponder::responseHeader(500, VLClientConnection::kNoDescriptorMessage, "text/html") + "\r\n";
}

}  // namespace

VLServer::VLServer(int mutexIndex, int poolLimit)
    : mutexIndex_(mutexIndex), poolLimit_(std::clamp(poolLimit, kPoolCapacity, kPoolLimit)) {
  for (int i = 0; i < kPoolCapacity; ++i) pool_[i] = std::make_unique<VLClientConnection>();
  poolSize_ = kPoolCapacity;
}

VLServer::~VLServer() {
  running_ = 0;
  parked_.closeAll();
  const int size = poolSize_.load();
  for (int i = 0; i < size; ++i) {
    VLClientConnection* entry = pool_[i].get();
    entry->stop();
    const Socket socket = entry->browserSocket();
    if (socket != kInvalidSocket) shutAndClose(socket);
  }
  shutAndClose(listenSocket_);
  listenSocket_ = kInvalidSocket;
  // An entry is freed only once its connection thread has left: a stopped
  // connection ends its relays and responder within a few seconds.
  const std::int64_t deadline = platform::monotonicMilliseconds() + kConnectionsEndMs;
  for (int i = 0; i < size; ++i) {
    while (pool_[i]->bodyActive() > 0 && platform::monotonicMilliseconds() < deadline) waitFor(0, 250);
  }
  for (auto& entry : pool_) entry.reset();
}

void VLServer::waitFor(int seconds, int microseconds) { VLObject::sleepFor(seconds, microseconds); }

void VLServer::entryFreed() {
  {
    std::lock_guard<std::mutex> lock(freedMutex_);
    ++freedCount_;
  }
  freed_.notify_all();
}

bool VLServer::parkBrowser(Socket socket) {
  if (running_ == 0 || !parked_.park(socket, platform::monotonicMilliseconds())) return false;
  // Only a park adds to what is kept: the bound is looked at here, and a
  // browser short of descriptors later frees kept ones itself.
  boundParked();
  return true;
}

bool VLServer::freeParkedDescriptors(int count) {
  while (!platform::descriptorsFree(count)) {
    if (!parked_.closeOldest()) return false;
    // A parked socket the accept loop waits on is released as its wait ends.
    if (!platform::descriptorsFree(count)) waitFor(0, 1000);
  }
  return true;
}

void VLServer::boundParked() {
  while (parked_.count() > static_cast<std::size_t>(kParkedLimit) && parked_.closeOldest()) {
  }
  while (parked_.count() > 0 && !platform::descriptorsFree(kParkedHeadroom) && parked_.closeOldest()) {
  }
}

bool VLServer::openListener(int port) {
  const Socket socket = platform::tcpSocket();
  if (socket == kInvalidSocket) return false;
  // Address reuse lets a restart bind while old connections linger in
  // TIME_WAIT; it never admits two live listeners on one port. A listener
  // that does not block keeps a connection that vanishes between the wait
  // and the accept from stalling the loop.
  if (!platform::setReuseAddress(socket) ||
      !platform::bindSocket(socket, platform::kLoopbackAddress, port) ||
      platform::localPort(socket) < 0 || !platform::listenSocket(socket, kListenBacklog) ||
      !platform::setBlocking(socket, false)) {
    platform::closeSocket(socket);
    return false;
  }
  listenSocket_ = socket;
  listenPort_ = port;
  return true;
}

Socket VLServer::acceptConnection(Socket listener) {
  const Socket socket = platform::acceptSocket(listener);
  if (socket == kInvalidSocket) return socket;
  platform::setBlocking(socket, true);
  // Each answer goes out as it is written: pipelined answers behind a first
  // one never wait for the browser's delayed acknowledgement.
  platform::setNoDelay(socket);
  return socket;
}

bool VLServer::isEntryFree(int index) const {
  const VLClientConnection& entry = *pool_[index];
  return !entry.inUse() && entry.bodyActive() == 0 && entry.responder().bodyActive() == 0;
}

bool VLServer::openNotice(VLClientConnection& entry) {
  // A listener is kept for the server's life: none is opened unless
  // descriptors are left beside it for the requests of a browser, or a
  // burst would leave every later request without room, for good.
  if (!platform::descriptorsFree(VLClientConnection::kRequestDescriptors + 1)) return false;
  entry.setNotificationPort(internalPort);
  entry.openNotificationListener(internalPort, internalRange, noticeStart_);
  if (entry.notificationListener() == kInvalidSocket) return false;
  noticeStart_ = entry.notificationPort() - internalPort + 1;
  return true;
}

int VLServer::takeConnectionSlot(Socket socket) {
  const int size = poolSize_.load();
  for (int i = 0; i < size; ++i) {
    if (!isEntryFree(i)) continue;
    VLClientConnection& entry = *pool_[i];
    // The listener is opened the first time the entry is taken and kept; an
    // entry that could not open one is tried again at its next take.
    if (entry.notificationListener() == kInvalidSocket && !openNotice(entry)) continue;
    entry.reset();
    entry.setInUse(true);
    entry.setBrowserSocket(socket);
    entry.setOwner(this);
    return i;
  }
  return -1;
}

bool VLServer::growPool() {
  const int size = poolSize_.load();
  if (size >= poolLimit_) return false;
  // Made outside the mutex, which every connection shares; only this thread
  // adds entries, so the slot stays its own until it is published.
  auto entry = std::make_unique<VLClientConnection>();
  // An entry without a notification listener could serve no browser: when
  // no port of the range (or no descriptor) is left, none is made and
  // browsers wait instead.
  if (!openNotice(*entry)) return false;
  pool_[size] = std::move(entry);
  VLAppLock lock(mutexIndex_);
  poolSize_ = size + 1;
  return true;
}

int VLServer::nextSequence() {
  VLAppLock lock(mutexIndex_);
  sequence_ = sequence_ >= kMaxSequence ? 1 : sequence_ + 1;
  return sequence_;
}

void VLServer::storeCrossSite(const VLCrossSiteRecord& record) {
  VLAppLock lock(kCrossSiteMutex);
  crossSites_.store(record);
}

bool VLServer::findCrossSite(VLCrossSiteRecord& out, const std::string& pageHost,
                             const std::string& domain) {
  bool found = false;
  {
    VLAppLock lock(kCrossSiteMutex);
    found = crossSites_.find(out, pageHost, domain);
  }
  // The copy is tested outside the lock.
  if (found && out.isExpired()) {
    out.reset();
    found = false;
  }
  return found;
}

void VLServer::handOver(Socket socket) {
  int index;
  {
    VLAppLock lock(mutexIndex_);
    index = takeConnectionSlot(socket);
  }
  // No entry could open its notice listener: parked connections give way
  // to a browser with a request while descriptors are short.
  while (index < 0 && !platform::descriptorsFree(VLClientConnection::kRequestDescriptors + 1) &&
         parked_.closeOldest()) {
    VLAppLock lock(mutexIndex_);
    index = takeConnectionSlot(socket);
  }
  if (index < 0) {
    // No descriptor (or notice port) is left for this browser.
    platform::answerAndClose(socket, noDescriptorPage());
    return;
  }
  if (pool_[index]->start() == 0) {
    // No thread: the entry serves nothing and is free again.
    VLAppLock lock(mutexIndex_);
    pool_[index]->reset();
    shutAndClose(socket);
  }
}

Socket VLServer::sweepParked(const platform::PollEntry* waits, std::size_t count) {
  if (count == 0) return kInvalidSocket;
  if (waits[0].ready != 0) parked_.drainWake();
  for (std::size_t i = 1; i < count; ++i) {
    const platform::PollEntry& wait = waits[i];
    if (wait.ready == 0) continue;
    // The browser closed (or the socket failed, or it went meanwhile).
    if ((wait.ready & (platform::kPollHangup | platform::kPollInvalid)) != 0) {
      parked_.close(wait.socket);
      continue;
    }
    char byte = 0;
    const int peeked = platform::peekBytes(wait.socket, &byte, 1);
    if (peeked < 0 && platform::lastSocketError() == platform::kErrWouldBlock) continue;
    if (peeked <= 0) {
      parked_.close(wait.socket);
      continue;
    }
    return wait.socket;
  }
  return kInvalidSocket;
}

bool VLServer::serveParked(const platform::PollEntry* waits, std::size_t count) {
  const Socket asking = sweepParked(waits, count);
  // A request: the socket passed the owner check when it was accepted.
  if (asking == kInvalidSocket || !parked_.take(asking)) return false;
  handOver(asking);
  return true;
}

Socket VLServer::serve(int /*listenPort*/, int /*internalPort*/) {
  if (listenSocket_ == kInvalidSocket) return kInvalidSocket;
  waitFor(0, 250);
  // Spent only when no descriptor is left: a browser is then refused at once,
  // after the check of who it is, which needs no descriptor of its own then.
  platform::holdDescriptorReserve();
  platform::preparePeerChecks();

  const std::int64_t keepMs = static_cast<std::int64_t>(platform::programWaitSeconds(kKeepSeconds)) * 1000;
  std::int64_t nextGrowthMs = 0;
  // The listener, the stop request when watched, then the parked browsers.
  std::vector<platform::PollEntry> waits;
  const bool watchingStop = stopSocket_ != kInvalidSocket;
  auto stopRequested = [&] {
    if (!watchingStop) return false;
    platform::PollEntry stop{stopSocket_, platform::kPollReadable, 0};
    return platform::pollSockets(&stop, 1, 0) > 0;
  };
  auto browserWaits = [&] {
    platform::PollEntry waiting{listenSocket_, platform::kPollReadable, 0};
    return (platform::pollSockets(&waiting, 1, 0) > 0 && (waiting.ready & platform::kPollReadable) != 0) ||
           parked_.anyRequest();
  };
  auto anyEntryFree = [&] {
    VLAppLock lock(mutexIndex_);
    for (int i = 0; i < poolSize_.load(); ++i) {
      if (isEntryFree(i)) return true;
    }
    return false;
  };
  // The listener, the stop request when watched, then the parked browsers;
  // the index of the first parked entry.
  auto gatherWaits = [&] {
    waits.clear();
    waits.push_back({listenSocket_, platform::kPollReadable, 0});
    if (watchingStop) waits.push_back({stopSocket_, platform::kPollReadable, 0});
    const std::size_t firstParked = waits.size();
    parked_.appendWaits(waits);
    return firstParked;
  };
  while (running_ != 0) {
    parked_.closeIdle(platform::monotonicMilliseconds(), keepMs);
    // Accept only when an entry can take the connection.
    bool anyFree = anyEntryFree();
    // Every entry is busy and a browser waits: one more entry is made for it
    // (after a failure, not again for a while). While the pool may still
    // grow and none waits yet, the wait is for the next browser (a new one
    // or a kept connection's request), which then gets its entry at once: a
    // browser opens its connections one by one.
    if (!anyFree && poolSize_.load() < poolLimit_ && platform::monotonicMilliseconds() >= nextGrowthMs) {
      bool waiting = browserWaits();
      if (!waiting) {
        const std::size_t firstParked = gatherWaits();
        const int ready = platform::pollSockets(waits.data(), waits.size(), kBusyPauseMicroseconds / 1000);
        if (watchingStop && waits[1].ready != 0) break;
        if (ready == 0) continue;  // none came: the look starts again
        if (ready > 0) {
          const bool asking = sweepParked(waits.data() + firstParked, waits.size() - firstParked) != kInvalidSocket;
          waiting = asking || (waits[0].ready & platform::kPollReadable) != 0;
          // Only a wake-up or a browser's close: the look starts again.
          if (!waiting) continue;
        }
        // A failed wait goes on to the pause below.
      }
      if (waiting) {
        // An entry freed meanwhile takes the browser before one is made.
        anyFree = anyEntryFree() || growPool();
        if (!anyFree) nextGrowthMs = platform::monotonicMilliseconds() + kGrowthRetryMs;
      }
    }
    if (!anyFree) {
      if (stopRequested()) break;
      // Woken when a connection ends; the entry is free a moment later, when
      // its thread has left its body. Parked browsers with a request wait
      // meanwhile, as those in the backlog do.
      std::unique_lock<std::mutex> lock(freedMutex_);
      const std::uint64_t seen = freedCount_;
      if (freed_.wait_for(lock, std::chrono::microseconds(kBusyPauseMicroseconds),
                          [&] { return freedCount_ != seen; })) {
        lock.unlock();
        waitFor(0, kFreedLookMicroseconds);
      }
      continue;
    }

    const std::size_t firstParked = gatherWaits();
    int waitMs = kAcceptWaitMs;
    const std::int64_t untilIdle = parked_.msUntilIdle(platform::monotonicMilliseconds(), keepMs);
    if (untilIdle >= 0) waitMs = static_cast<int>(std::min<std::int64_t>(untilIdle + 1, kParkedLookMs));
    const int ready = platform::pollSockets(waits.data(), waits.size(), waitMs);
    if (ready < 0) {
      const int error = platform::lastSocketError();
      if (error == platform::kErrInterrupted || error == platform::kErrBadHandle) continue;
      std::exit(1);
    }
    if (watchingStop && waits[1].ready != 0) break;
    if (ready == 0) continue;
    if (serveParked(waits.data() + firstParked, waits.size() - firstParked)) continue;
    if ((waits[0].ready & platform::kPollReadable) == 0) continue;

    const Socket socket = acceptConnection(listenSocket_);
    if (socket == kInvalidSocket) {
      // Nothing was taken (the connection vanished, or no descriptor is
      // left): no entry is bound to it. Without descriptors a parked
      // connection gives way first; with none left the browser is refused,
      // not left waiting; then a pause, unless it merely vanished.
      const int error = platform::lastSocketError();
      if (error == platform::kErrTooManyOpen && parked_.closeOldest()) continue;
      if (error == platform::kErrTooManyOpen) platform::refuseWaitingConnection(listenSocket_, noDescriptorPage());
      if (error != platform::kErrWouldBlock) waitFor(0, kBusyPauseMicroseconds);
      continue;
    }
    platform::setLinger(socket, true, 0);
    // Each user's proxy serves only that user.
    if (!platform::peerIsSameUser(socket)) {
      shutAndClose(socket);
      continue;
    }
    handOver(socket);
  }
  // Stopped: the kept connections end now, and no more are kept.
  parked_.closeAll();
  return listenSocket_;
}
