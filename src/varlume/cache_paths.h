// The layout of the proxy's cache folder under the data root:
//   Cache\<host folder>\<key>                  a stored response
//   Cache\<host folder>\catchall.varlumepost   the POST marker (its time counts)
// The host folder is the Host value in lower case, with ":port" for a port
// other than 80. Paths are built in the programs' "\" form and never
// %XX-decoded. A host or key that could leave its folder is refused: the
// host folder must be one plain segment and every segment of the key plain
// (see foundation/folder_names.h); the request is then not cached.
#pragma once
#include <string>
#include <vector>

// "Cache\" under the data root.
std::string cacheRootPath();
// The host folder's name for a Host value and target port; a ":80" or a
// port that is already part of `host` is kept as one ":port" (":80" dropped).
std::string cacheHostFolderName(const std::string& host, int port);
// The cache file of `key` ("/" + segments) in the host folder; false when
// the host folder name or the key is not plain, or the path is too long.
bool cacheFilePath(const std::string& hostFolder, const std::string& key, std::string& path);
// The POST marker of the host folder; false when the name is not plain.
bool postMarkerPath(const std::string& hostFolder, std::string& path);
// The part of a cache key that a URL's query (the text after its first
// "?") adds: "_Q_" and its name=value pairs as name + "_EQ_" + value,
// sorted bytewise and joined by "_AMP_", leaving out the pairs whose name is
// one of `leftOut`. Empty when no pair is left (a URL without a query keeps
// its plain key).
std::string cacheQueryKey(const std::string& url, const std::vector<std::string>& leftOut = {});
