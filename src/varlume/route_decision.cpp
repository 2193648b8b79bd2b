#include "varlume/route_decision.h"

#include "foundation/strings.h"
#include "varlume/event_followup.h"
#include "varlume/marker_origin.h"

namespace {

VLRoute routeOf(VLRouteKind kind) {
  VLRoute route;
  route.kind = kind;
  return route;
}

VLRoute unserved(const char* event) {
  VLRoute route = routeOf(VLRouteKind::Unserved);
  route.event = event;
  return route;
}

}  // namespace

std::string crossSiteTargetOf(const VLRequestAnalysis& request) {
  const int port = request.target.port;
  if (request.host.find(':') == std::string::npos &&
      (request.target.pageHost.find(':') != std::string::npos || (port != 80 && port != 0))) {
    return request.host + ":" + intToString(port);
  }
  return request.host;
}

VLRoute decideRoute(const VLRequestAnalysis& request, std::int64_t contentLength, bool bodyFramingOk,
                    const VLRouteState& state) {
  // A body whose end cannot be known would be read as further requests.
  if (!bodyFramingOk) return routeOf(VLRouteKind::StopReading);
  if (!request.accepted) {
    VLRoute route = routeOf(VLRouteKind::Refused);
    route.anonymous = true;
    return route;
  }
  const bool getOrHead = request.method == VLMethod::Get || request.method == VLMethod::Head;
  const bool withBody = request.method == VLMethod::Post || request.method == VLMethod::Propfind;
  // Other methods (CONNECT included: no tunnel is built) are never
  // forwarded, and a GET or HEAD whose head names a body that would never
  // follow is not either.
  if (!getOrHead && !withBody) return routeOf(VLRouteKind::Refused);
  if (getOrHead && contentLength > 0) return routeOf(VLRouteKind::Refused);

  // Another site's read or a mirror through the marker runs as the page
  // host: only the page host's own requests are answered. "VARLUME/" with
  // a host that names no service reads another site as "VARLUME/WEB/" does.
  const VLMarker marker = request.target.marker;
  const bool read = marker == VLMarker::Web || (marker == VLMarker::Plain && !request.service);
  if ((read || marker == VLMarker::Mirror) &&
      markedAsAnotherSite(request.siteLines, request.target.pageHost)) {
    return marker == VLMarker::Mirror ? routeOf(VLRouteKind::Refused) : unserved(kNoCrossScriptEvent);
  }
  bool mayReachThisMachine = false;
  if (!crossSiteAllowed(request.target.pageHost, crossSiteTargetOf(request), request.checkedPathFound,
                        request.checkedPath, state.findRecord, &mayReachThisMachine)) {
    return unserved(kNoCrossScriptEvent);
  }

  if (request.service) {
    VLRoute route = routeOf(VLRouteKind::Service);
    // Declarations are fetched only for a request of the page itself:
    // another site's page cannot make records for it (the request still
    // goes on to its service).
    route.fetchDeclarations = getOrHead && request.crossSiteScript && request.ownPage;
    return route;
  }
  // Only now may a cached copy answer: a copy never passes a check that its
  // request would fail.
  VLRoute route = routeOf(VLRouteKind::Forward);
  route.mayReachThisMachine = mayReachThisMachine;
  if (state.planCache) {
    const VLCachePlan plan = state.planCache();
    if (!plan.cachePath.empty() && plan.fresh) {
      VLRoute hit = routeOf(VLRouteKind::FromCache);
      hit.cachePath = plan.cachePath;
      return hit;
    }
    route.cachePath = plan.cachePath;
    route.toCache = !plan.cachePath.empty();
  }
  return route;
}
