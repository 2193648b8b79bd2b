// Whether the browser marks a request as another site's: its Sec-Fetch-Site
// line says "cross-site" or "same-site", a Referer or Origin line names
// another host than the page host ("null" and other schemes included), or
// it is a navigation (a document or frame load) that names no page at all,
// as another site's page makes one with "no-referrer". A read of another
// site through the marker ("VARLUME/WEB/") and a mirror ("VARLUME/MIRROR/")
// are answered to the page host's own requests only: another site's
// navigation never runs a page as the page host. A request with none of
// these lines (a client that sends none, a page's fetch) is not marked.
#pragma once
#include <string>
#include <vector>

// The lines of a request head that say whose request it is, as their
// values stand (empty when there is none).
struct VLSiteLines {
  std::string fetchSite{};                // Sec-Fetch-Site
  std::string fetchMode{};                // Sec-Fetch-Mode
  std::string fetchDest{};                // Sec-Fetch-Dest
  std::string upgradeInsecure{};          // Upgrade-Insecure-Requests
  std::vector<std::string> pageValues{};  // the Referer and Origin values
};

// pageHost: the host the page runs as. A navigation is what browsers mark
// as one and no page can unmark: "Upgrade-Insecure-Requests: 1" (sent on
// every navigation, frames included, over http too), "Sec-Fetch-Mode:
// navigate", or a Sec-Fetch-Dest of document, iframe, frame, embed or object.
bool markedAsAnotherSite(const VLSiteLines& lines, const std::string& pageHost);
