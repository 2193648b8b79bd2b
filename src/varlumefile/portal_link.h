// Whether the portal may offer a failed request as a "try again" link: the
// address its page makes of the request (the request itself when it is an
// http: address, else a path of the failed site, before and after the
// page's own decoding) never runs as the privileged host, by the proxy's
// own rule (foundation/privileged_host.h).
#pragma once
#include <string>

// host: the failed site as filled; request: the failed request as filled.
bool portalMayLink(const std::string& host, const std::string& request);

// The request as the portal fills it: as it is when it may be linked;
// otherwise after one blank, which the page never makes a link of.
std::string portalRequestText(const std::string& host, const std::string& request);
