// VLServer: the proxy's front door. Listens on 127.0.0.1 at the listening
// port, hands each accepted browser connection to a free entry of its pool of
// 20 VLClientConnection objects and starts that entry's thread; while every
// entry is busy it makes further entries, as far as notice ports and
// descriptors allow (at most 512), so connections held by a slow or hostile
// origin or by a browser that stopped reading never keep other browsing out.
// A browser connection that went quiet with its answers delivered is
// parked: kept open without an entry, watched with the listener, taken by a
// free entry at its next request and closed after 100 s of silence, at the
// browser's close, or (oldest first) when descriptors run short. It also hands
// out the request numbers shared by all connections: 1, 2, ... 99,999,999 and
// then 1 again, so every number fits the 12-byte notices.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/sockets.h"
#include "varlume/cache_rules.h"
#include "varlume/cross_site_table.h"
#include "varlume/parked_browsers.h"

class VLClientConnection;

class VLServer {
 public:
  // Entries built with the server, and the most there may ever be.
  static constexpr int kPoolCapacity = 20;
  static constexpr int kPoolLimit = 512;
  static constexpr int kMaxSequence = 99999999;
  // How long a parked browser connection is kept (the "timeout=100" every
  // answer announces), and how many are kept at most.
  static constexpr int kKeepSeconds = 100;
  static constexpr int kParkedLimit = 1024;

  // Builds the 20 entries; mutexIndex guards the pool and the request numbers;
  // poolLimit (at most kPoolLimit) bounds the entries growPool makes.
  explicit VLServer(int mutexIndex, int poolLimit = kPoolLimit);
  virtual ~VLServer();
  VLServer(const VLServer&) = delete;
  VLServer& operator=(const VLServer&) = delete;

  // The accept loop on the listener openListener opened; returns the
  // listening socket once `running` is 0 (only the destructor clears it) or
  // a stop was requested (watchStop), or at once when no listener is open.
  // The kept browser connections are closed as it returns.
  // The arguments play no part: the listener is open already and the
  // notification listeners take their ports from the start-up settings.
  platform::Socket serve(int listenPort, int internalPort);
  // A socket whose becoming readable ends serve (the program's stop
  // request); serve then returns as on a cleared `running`.
  void watchStop(platform::Socket stop) { stopSocket_ = stop; }
  // The listening socket on 127.0.0.1:port, on which serve then accepts;
  // false on any failure (the caller logs the failure and ends the process).
  bool openListener(int port);
  // One accepted connection, blocking; kInvalidSocket when none was taken.
  platform::Socket acceptConnection(platform::Socket listener);
  // Binds an accepted socket to the first free entry and returns its index,
  // or -1 when no entry is free. The caller holds the mutex `mutexIndex`.
  int takeConnectionSlot(platform::Socket socket);
  // Makes one more entry with its notification listener (kept for the
  // server's life, like the first 20); false at the pool limit, when no port
  // of the notice range is left or too few descriptors are. Called by the accept thread only, without
  // the mutex, which it takes to add the entry.
  bool growPool();
  // The next request number (under the mutex).
  int nextSequence();
  // The cross-site records, under mutex 0: storeCrossSite keeps a copy;
  // findCrossSite copies the current record of the pair into `out` (false,
  // and `out` reset, when there is none or it has expired).
  void storeCrossSite(const VLCrossSiteRecord& record);
  bool findCrossSite(VLCrossSiteRecord& out, const std::string& pageHost, const std::string& domain);
  // A pause, the same as VLObject::sleepFor.
  void waitFor(int seconds, int microseconds);
  // An entry's connection ended: wakes the accept loop when it waits for one.
  void entryFreed();
  // An entry's browser went quiet with nothing that asks for the close: the
  // server keeps its socket and watches it for the next request. False when
  // it cannot (stopping); the entry then closes the socket itself.
  bool parkBrowser(platform::Socket socket);
  // Closes parked connections, oldest first, until `count` descriptors are
  // free; whether they are.
  bool freeParkedDescriptors(int count);

  // An entry is free when it serves no browser and neither its connection
  // thread nor its responder thread is still inside its body.
  bool isEntryFree(int index) const;
  // Entries 0 to poolSize() - 1 exist.
  VLClientConnection& entry(int index) { return *pool_[index]; }
  int poolCapacity() const { return kPoolCapacity; }
  int poolSize() const { return poolSize_.load(); }
  int poolLimit() const { return poolLimit_; }
  platform::Socket listenSocket() const { return listenSocket_; }
  int listenPort() const { return listenPort_; }
  int mutexIndex() const { return mutexIndex_; }

  // The cache rules (server_cache_rules.cpp), loaded at start-up before
  // serve and read-only afterwards. Each load is false when the file
  // cannot be read, and then changes nothing.
  bool loadCacheTypes(const std::string& path);
  bool loadCacheDomains(const std::string& path);
  // Seconds a response may be kept: -1 with no age limit, 0 not at all.
  // url is in origin form with its query; key receives the cache key.
  int cacheLifetime(const std::string& pageHost, const std::string& url, std::string& key) const;
  // `extension` upper-case, without the dot.
  bool isCacheForeverType(const std::string& extension) const;

  // Extension -> forever flag, from "CacheTypes.txt".
  std::map<std::string, bool> cacheTypes;
  VLCacheRules cacheRules;

 private:
  // Opens the entry's notice listener on a free port of the notice range;
  // false when none is left.
  bool openNotice(VLClientConnection& entry);
  // Binds a browser socket (accepted, or parked and readable) to a free entry
  // and starts it; one that no entry can take is answered with the proxy's
  // own page and closed.
  void handOver(platform::Socket socket);
  // Past the cap, or with descriptors short, the oldest parked go (at each
  // park, not at each turn of the accept loop).
  void boundParked();
  // Empties the wake-up end when it was ready and closes the parked
  // connections the browser ended; the first with a request waiting (still
  // parked), or kInvalidSocket. `waits` holds the parked entries of the last
  // wait, the wake-up end first.
  platform::Socket sweepParked(const platform::PollEntry* waits, std::size_t count);
  // sweepParked, then hands the one with a request to an entry (true then).
  bool serveParked(const platform::PollEntry* waits, std::size_t count);

  platform::Socket listenSocket_ = platform::kInvalidSocket;
  platform::Socket stopSocket_ = platform::kInvalidSocket;
  int listenPort_ = 0;
  volatile int running_ = 1;
  std::unique_ptr<VLClientConnection> pool_[kPoolLimit];
  std::atomic<int> poolSize_{0};  // grows under the mutex, by the accept thread
  int mutexIndex_;
  int poolLimit_;
  int sequence_ = 0;
  // Where in the notice range the next listener is looked for: past the one
  // opened last (entries keep theirs), so a new entry does not try again
  // every port the others hold. The accept thread's own.
  int noticeStart_ = 0;
  VLCrossSiteTable crossSites_;  // mutex 0
  VLParkedBrowsers parked_;
  // Ends of connections, counted, for the accept loop's wait.
  std::mutex freedMutex_;
  std::condition_variable freed_;
  std::uint64_t freedCount_ = 0;
};
