/*
 * Decides which other sites a URL may lead to by reading it as a browser would. It reads the URL
 * once as given and again after each %XX decoding that changes it. It also matches PathWild
 * patterns against resolved paths.
 */
#include "varlumeevent/cross_site_url.h"

#include "varlumeevent/percent_decoding.h"

VLCrossSiteJudgement judgeCrossSiteUrl(const std::string& url, const std::string& callingHost) {
  VLCrossSiteJudgement judgement;
  std::string text = url;
  for (int round = 0;; ++round) {
    const VLBrowserTarget target = browserTarget(text);
    if (!target.clear) {
      judgement.unclear = true;
      return judgement;
    }
    if (!target.host.empty() && target.host != callingHost) {
      bool known = false;
      for (const VLBrowserTarget& other : judgement.otherSites) {
        // A target is kept once per host and path pair.
        known = known || (other.host == target.host && other.path == target.path);
      }
      if (!known) judgement.otherSites.push_back(target);
    }
    const std::string decoded = percentDecoded(text);
    if (decoded == text) return judgement;
    if (round + 1 >= kDecodingRounds) {
      judgement.unclear = true;
      return judgement;
    }
    text = decoded;
  }
}

bool pathWildMatches(const std::string& pattern, const std::string& path) {
  const std::size_t star = pattern.find('*');
  if (star == std::string::npos) return pattern == path;
  if (star == 0) return true;
  // For pattern "/a*" the star is at 2: "/ab" matches, and "/" is too short.
  return path.size() >= star && path.compare(0, star, pattern, 0, star) == 0;
}
