// Whether the browser marks a request as another site's: its Sec-Fetch-Site
// line says "cross-site" or "same-site", or a Referer or Origin line names
// another host than the page host ("null" and other schemes included). A
// read of another site through the marker ("VARLUME/WEB/") and a mirror
// ("VARLUME/MIRROR/") are answered to the page host's own requests only:
// another site's navigation never runs a page as the page host. A request
// with none of these lines (a client that sends none) is not marked.
#pragma once
#include <string>
#include <vector>

// fetchSite: the Sec-Fetch-Site value (empty when none); pageValues: the
// Referer and Origin values; pageHost: the host the page runs as.
bool markedAsAnotherSite(const std::string& fetchSite, const std::vector<std::string>& pageValues,
                         const std::string& pageHost);
