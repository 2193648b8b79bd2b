// The route of one browser request, decided once from its analysed head
// (request_intake.h) and the proxy's state, before anything is done with it:
// refused with the proxy's answer, left unserved (the event follow-up takes
// its place), answered from the cache, forwarded to its server, or sent to a
// service. The gates stand in this order: the body's framing, the intake's
// verdict (safe texts, the privileged host, a mirror or changing command of
// the page's own), the methods, another site's navigation through the marker
// (marker_origin.h; "VARLUME/" to a host that is no service counts as
// a read), the cross-site check (cross_site_check.h); the cache
// answers only a request they all let through.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "varlume/cache_policy.h"
#include "varlume/cross_site_check.h"
#include "varlume/request_intake.h"

enum class VLRouteKind {
  StopReading,  // the body's end cannot be known: refused, and nothing more is read
  Refused,      // the proxy's refusal in the request's place
  Unserved,     // the event query of `event` (or the fallback answer) in its place
  FromCache,    // the fresh copy at cachePath answers it
  Forward,      // to its web server (or the upstream proxy)
  Service,      // to its local service
};

struct VLRoute {
  VLRouteKind kind = VLRouteKind::Refused;
  // Refused: the answer names neither page host nor path (a request the
  // intake did not accept; the proxy's own event query gets none at all).
  bool anonymous = false;
  const char* event = nullptr;          // Unserved: NOCROSSSCRIPT or NOWEB
  bool mayReachThisMachine = false;     // Forward: a server of this machine may answer
  bool fetchDeclarations = false;       // Service: fetch the sites' declarations first
  std::string cachePath;                // FromCache, or Forward with toCache
  bool toCache = false;                 // Forward: store the response at cachePath
};

// What the road needs of the proxy's state: the cross-site record of a
// (page host, site) pair, and the cache plan of the request (asked only for
// a web request that passed every check).
struct VLRouteState {
  VLCrossSiteLookup findRecord;
  std::function<VLCachePlan()> planCache;
};

// The body facts come from the header rewrite (request_forwarding.h).
VLRoute decideRoute(const VLRequestAnalysis& request, std::int64_t contentLength, bool bodyFramingOk,
                    const VLRouteState& state);

// The target the cross-site check names: the Host value, with the port
// when the page host names one or the port is neither 80 nor 0, so a record
// for one port of a host never opens its other ports.
std::string crossSiteTargetOf(const VLRequestAnalysis& request);
