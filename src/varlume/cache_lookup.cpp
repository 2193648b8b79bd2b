#include "varlume/cache_lookup.h"

#include "foundation/strings.h"
#include "platform/files.h"
#include "varlume/cache_paths.h"
#include "varlume/client_connection.h"
#include "varlume/request_target.h"
#include "varlume/server.h"

void answerFromCache(VLClientConnection& connection, const std::string& pageHost, const std::string& path,
                     const std::string& cachePath) {
  VLServer* server = connection.owner();
  if (server == nullptr) return;
  // Every hit starts the lifetime again (before the answer can reach the
  // browser); a failure changes nothing else.
  platform::touchFile(cachePath);
  const int id = server->nextSequence();
  connection.responder().enqueue(id, false, pageHost, path, cachePath, true, false);
  connection.pendingEventId = -1;
  connection.responder().startUnlessRunning();
}

void renewPostMarker(const std::string& requestLine, const std::string& hostValue, int port) {
  const std::string upper = toUpper(requestLine);
  if (upper.compare(0, 4, "POST") != 0 && upper.compare(0, 8, "PROPFIND") != 0) return;
  const std::string folder = cacheHostFolderName(hostValue, port);
  std::string marker;
  if (!postMarkerPath(folder, marker)) return;
  // Only a host that has a folder has copies to make stale; none is made.
  if (!platform::isDirectory(cacheRootPath() + folder)) return;
  // Created or truncated in place, empty, its time set to now: there is
  // never a moment without a marker that would let an older copy count as
  // fresh.
  {
    platform::File file;
    if (!file.open(marker, platform::File::Write)) return;
  }
  platform::touchFile(marker);
}
