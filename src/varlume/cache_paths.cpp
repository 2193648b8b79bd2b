/*
 * Builds the cache's names on disk: the cache root under basePath, a host folder name from a Host
 * value and port, the file for a key in that folder, the folder's POST marker, and the query part
 * of a key. cacheFilePath and postMarkerPath refuse a host folder that isPlainFolderSegment
 * rejects. Paths are put together with "/" before every "/" becomes "\".
 */
#include "varlume/cache_paths.h"

#include <algorithm>

#include "foundation/folder_names.h"
#include "foundation/query_string.h"
#include "foundation/strings.h"
#include "varlume/settings.h"

namespace {

// Checked against the whole file path; replacing "/" by "\" keeps its length.
constexpr std::size_t kLongestPath = 4095;
constexpr char kMarkerName[] = "catchall.varlumepost";

bool isPlainHostFolder(const std::string& hostFolder) { return isPlainFolderSegment(hostFolder); }

}  // namespace

std::string cacheRootPath() {
  std::string root = basePath;
  ensureTrailingSlash(root);
  root += "Cache\\";
  return replaceAll("/", "\\", root);
}

std::string cacheHostFolderName(const std::string& host, int port) {
  std::string name = toLower(trim(host, true));
  const std::size_t colon = name.find(':');
  // Example: "example.com:80" gives "example.com", "example.com:8080" stays as it is, and
  // "example.com" with port 8443 gives "example.com:8443".
  if (colon != std::string::npos) {
    // A page host names its own port.
    if (name.substr(colon) == ":80") name.erase(colon);
    return name;
  }
  if (port != 80) name += ":" + std::to_string(port);
  return name;
}

bool cacheFilePath(const std::string& hostFolder, const std::string& key, std::string& path) {
  path.clear();
  // The key needs a character after its leading "/", and every segment between slashes, the last
  // included, must pass isPlainFolderSegment.
  if (!isPlainHostFolder(hostFolder) || key.size() < 2 || key[0] != '/') return false;
  std::size_t start = 1;
  for (;;) {
    const std::size_t slash = key.find('/', start);
    const std::string segment = key.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (!isPlainFolderSegment(segment)) return false;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  std::string file = cacheRootPath() + hostFolder + key;
  if (file.size() > kLongestPath) return false;
  path = replaceAll("/", "\\", file);
  return true;
}

bool postMarkerPath(const std::string& hostFolder, std::string& path) {
  path.clear();
  if (!isPlainHostFolder(hostFolder)) return false;
  path = cacheRootPath() + hostFolder + "\\" + kMarkerName;
  return true;
}

std::string cacheQueryKey(const std::string& url, const std::vector<std::string>& leftOut) {
  const std::size_t mark = url.find('?');
  if (mark == std::string::npos || mark + 1 == url.size()) return std::string();
  const std::string query = url.substr(mark + 1);
  std::vector<std::string> items;
  const int pairs = countPairs(query);
  for (int n = 0; n < pairs; ++n) {
    std::string name;
    std::string value;
    queryPair(name, value, query, n);
    if (std::find(leftOut.begin(), leftOut.end(), name) != leftOut.end()) continue;
    const std::string item = name + "_EQ_" + value;
    // Inserting at lower_bound keeps items sorted as they come, so pairs b=2 and a=1 give
    // "_Q_a_EQ_1_AMP_b_EQ_2"; a repeated pair is kept twice.
    items.insert(std::lower_bound(items.begin(), items.end(), item), item);
  }
  std::string key;
  for (std::size_t i = 0; i < items.size(); ++i) key += (i > 0 ? "_AMP_" : "_Q_") + items[i];
  return key;
}
