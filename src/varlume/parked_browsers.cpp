/*
 * Holds sockets handed over by entries in a mutex-guarded deque, oldest first, beside a
 * nonblocking socket pair that wakes the accept loop's poll. park appends a socket and writes one
 * byte to the write end. appendWaits gives the read end and then every parked socket to a poll,
 * and drainWake empties the read end afterwards. A socket leaves the list under the mutex through
 * take, close, closeOldest, closeIdle or closeAll, and it is closed only after the lock is
 * released, so whoever removed it alone serves or closes it. Once closeAll has run, park refuses.
 */
#include "varlume/parked_browsers.h"

#include <algorithm>

using platform::Socket;
using platform::kInvalidSocket;

VLParkedBrowsers::VLParkedBrowsers() {
  // If the pair cannot be made, both ends stay invalid: park then refuses every socket and
  // appendWaits adds no wake-up entry.
  if (!platform::socketPair(wakeRead_, wakeWrite_)) return;
  // A full wake-up channel is woken already: parking never blocks on it.
  platform::setBlocking(wakeWrite_, false);
  // A nonblocking read end lets drainWake return once nothing is left instead of stalling the
  // loop.
  platform::setBlocking(wakeRead_, false);
}

VLParkedBrowsers::~VLParkedBrowsers() {
  closeAll();
  platform::closeSocket(wakeRead_);
  platform::closeSocket(wakeWrite_);
}

void VLParkedBrowsers::closeQuietly(Socket socket) {
  // Accepted sockets linger 0 s (a close resets); nothing is unsent here.
  platform::setLinger(socket, false, 0);
  platform::shutdownSocket(socket, platform::ShutdownHow::Both);
  platform::closeSocket(socket);
}

bool VLParkedBrowsers::park(Socket socket, std::int64_t nowMs) {
  if (socket == kInvalidSocket) return false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // After closeAll has swapped the list out, this refusal keeps a late park from leaving a
    // socket in the list that nobody closes.
    if (closed_ || wakeWrite_ == kInvalidSocket) return false;
    parked_.push_back({socket, nowMs});
  }
  // The byte is sent only after the lock is released, and its result is ignored.
  platform::sendBytes(wakeWrite_, "p", 1);
  return true;
}

void VLParkedBrowsers::appendWaits(std::vector<platform::PollEntry>& waits) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (wakeRead_ != kInvalidSocket) waits.push_back({wakeRead_, platform::kPollReadable, 0});
  for (const Parked& parked : parked_) waits.push_back({parked.socket, platform::kPollReadable, 0});
}

void VLParkedBrowsers::drainWake() {
  char bytes[256];
  // Reading stops at the first read shorter than the buffer, whether empty, failed or the last
  // piece: with 300 bytes pending, 256 then 44 ends the loop.
  while (platform::receiveBytes(wakeRead_, bytes, sizeof bytes) == static_cast<int>(sizeof bytes)) {
  }
}

bool VLParkedBrowsers::anyRequest() {
  std::vector<platform::PollEntry> waits;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Parked& parked : parked_) waits.push_back({parked.socket, platform::kPollReadable, 0});
  }
  // A zero timeout makes the poll a snapshot: with nothing parked or nothing ready the answer is
  // false at once.
  if (waits.empty() || platform::pollSockets(waits.data(), waits.size(), 0) <= 0) return false;
  for (const platform::PollEntry& wait : waits) {
    char byte = 0;
    // Peeking leaves the bytes for the entry that later takes the socket. A readable socket whose
    // peek gives 0 or an error (the browser closed) is not a request.
    if ((wait.ready & platform::kPollReadable) != 0 && platform::peekBytes(wait.socket, &byte, 1) > 0) return true;
  }
  return false;
}

bool VLParkedBrowsers::removeLocked(Socket socket) {
  const auto found = std::find_if(parked_.begin(), parked_.end(),
                                  [socket](const Parked& parked) { return parked.socket == socket; });
  // Only the first matching entry is removed.
  if (found == parked_.end()) return false;
  parked_.erase(found);
  return true;
}

bool VLParkedBrowsers::take(Socket socket) {
  std::lock_guard<std::mutex> lock(mutex_);
  return removeLocked(socket);
}

void VLParkedBrowsers::close(Socket socket) {
  // The socket is closed only when take found it, so one an entry has already taken is never
  // closed here.
  if (take(socket)) closeQuietly(socket);
}

bool VLParkedBrowsers::closeOldest() {
  Socket socket = kInvalidSocket;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (parked_.empty()) return false;
    socket = parked_.front().socket;
    parked_.pop_front();
  }
  closeQuietly(socket);
  return true;
}

void VLParkedBrowsers::closeIdle(std::int64_t nowMs, std::int64_t keepMs) {
  std::vector<Socket> idle;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // park appends at monotonic times, so the list is ordered by age and the loop stops at the
    // first socket younger than keepMs. For example, with keepMs 5000, sockets parked at 1000 and
    // 4000, and nowMs 6500, the first (5500 old) is closed and the second (2500 old) stops the
    // loop.
    while (!parked_.empty() && nowMs - parked_.front().sinceMs >= keepMs) {
      idle.push_back(parked_.front().socket);
      parked_.pop_front();
    }
  }
  for (Socket socket : idle) closeQuietly(socket);
}

std::int64_t VLParkedBrowsers::msUntilIdle(std::int64_t nowMs, std::int64_t keepMs) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (parked_.empty()) return -1;
  // With sinceMs 1000 and keepMs 5000, nowMs 4000 gives 2000. nowMs 7000 gives -1000, which is
  // clamped to 0.
  return std::max<std::int64_t>(parked_.front().sinceMs + keepMs - nowMs, 0);
}

void VLParkedBrowsers::closeAll() {
  std::deque<Parked> all;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    // The swap empties the list under the lock, and the sockets are closed after the lock is
    // released.
    all.swap(parked_);
  }
  for (const Parked& parked : all) closeQuietly(parked.socket);
}

std::size_t VLParkedBrowsers::count() {
  std::lock_guard<std::mutex> lock(mutex_);
  return parked_.size();
}
