// The cache steps of the request road, taken once the route is decided
// (route_decision.h): answerFromCache answers a request from its fresh
// cached copy (queued in its place, its time renewed); renewPostMarker
// re-creates the host's POST marker for a forwarded POST or PROPFIND, so
// every older copy of that host is stale from then on.
#pragma once
#include <string>

class VLClientConnection;

// Queues the copy at cachePath as the answer of the request (page host,
// path without query) in its place, after renewing the copy's time.
void answerFromCache(VLClientConnection& connection, const std::string& pageHost, const std::string& path,
                     const std::string& cachePath);
// hostValue: the Host value as forwarded (for a service, the page host,
// which may carry its port); port: the target port of a web request.
void renewPostMarker(const std::string& requestLine, const std::string& hostValue, int port);
