// The pure pieces of the cross-site permission check: which other hosts a
// URL a page wants stored may lead to, and whether a PathWild pattern covers
// a path.
#pragma once
#include <string>
#include <vector>

#include "varlumeevent/browser_url.h"

struct VLCrossSiteJudgement {
  // Some reading names no host for sure: the URL gets no permission.
  bool unclear = false;
  // The readings whose host is not the calling site's, each once; none:
  // every reading stays on the calling site.
  std::vector<VLBrowserTarget> otherSites;
};

// Reads `url` as a browser does (browserTarget), and again after each round
// of %XX decoding that changes it, since a value may be decoded before it is
// used; a text still changing after kDecodingRounds rounds is unclear. A
// reading stays on the calling site when it has no host or the host equals
// `callingHost` (the request's Host, lower-cased).
VLCrossSiteJudgement judgeCrossSiteUrl(const std::string& url, const std::string& callingHost);
inline constexpr int kDecodingRounds = 8;

// No "*": equality; a leading "*": every path; else the text before the
// first "*" must begin the path.
bool pathWildMatches(const std::string& pattern, const std::string& path);
