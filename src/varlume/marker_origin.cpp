/*
 * Decides from a request's site lines whether the browser marked it as coming from another site.
 * Sec-Fetch-Site settles the question when it says so. Otherwise any Referer or Origin value that
 * does not name the page host marks the request. A navigation that names no page at all is marked
 * as well.
 */
#include "varlume/marker_origin.h"

#include "foundation/own_page.h"
#include "foundation/strings.h"

namespace {

std::string tokenOf(const std::string& value) { return toLower(trim(value, true)); }

bool markedAsNavigation(const VLSiteLines& lines) {
  if (trim(lines.upgradeInsecure, true) == "1" || tokenOf(lines.fetchMode) == "navigate") return true;
  const std::string dest = tokenOf(lines.fetchDest);
  return dest == "document" || dest == "iframe" || dest == "frame" || dest == "embed" || dest == "object";
}

}  // namespace

bool markedAsAnotherSite(const VLSiteLines& lines, const std::string& pageHost) {
  const std::string site = tokenOf(lines.fetchSite);
  if (site == "cross-site" || site == "same-site") return true;
  for (const std::string& value : lines.pageValues) {
    // One foreign value is enough, even when other values name the page host.
    if (!namesOwnPageHost({value}, pageHost)) return true;
  }
  // A page's "no-referrer" leaves its navigation without either line.
  return lines.pageValues.empty() && markedAsNavigation(lines);
}
