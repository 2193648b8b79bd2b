// Cross-site permissions: the level a calling site has for another site's
// URL (crossSitePermission and its look-up in the privileged database) and
// the four privileged commands that keep the CrossSiteUser and CrossSiteSite
// tables.
#include <algorithm>

#include "foundation/decimal.h"
#include "foundation/strings.h"
#include "varlumeevent/cross_site_url.h"
#include "varlumeevent/event_handler.h"
#include "varlumeevent/sql_literal.h"

namespace {

// The highest user level; crossSitePermission starts from it, so a URL that leads to no other site
// gets 3.
constexpr int kAlways = 3;

// The levels a user pair may be given.
bool validLevel(int level) { return level >= 0 && level <= kAlways; }

// An empty parameter gives -1, which validLevel refuses; any other text is read by readDecimal.
int levelOf(const std::string& permission) { return permission.empty() ? -1 : readDecimal(permission); }

}  // namespace

int VLEventHandler::crossSitePermission(const std::string& url) {
  const std::string callingHost = getHost();
  const VLCrossSiteJudgement judgement = judgeCrossSiteUrl(url, callingHost);
  // A URL whose host cannot be named for sure gets level 0 at once.
  if (judgement.unclear) return 0;
  // Each host the URL may lead to must be permitted: the lowest level counts.
  int level = kAlways;
  for (const VLBrowserTarget& other : judgement.otherSites) {
    // Each target is looked up with its own host and resolved path; levels 2 and 1 for two targets
    // give 1.
    level = std::min(level, lookupCrossSitePermission(callingHost, other.host, other.path));
  }
  return level;
}

int VLEventHandler::lookupCrossSitePermission(const std::string& requestHost, const std::string& urlHost,
                                              const std::string& path) {
  // Builds the joined query for one kind of site rule ("DENY" or "ALLOW"), with both hosts quoted
  // by sqlLiteral; only pairs that have rows in both tables are returned.
  auto query = [&](const char* kind) {
    return "SELECT CrossSiteSite.PathWild, CrossSiteUser.Permission FROM CrossSiteSite, CrossSiteUser WHERE "
           "CrossSiteSite.DomainName = " +
           sqlLiteral(requestHost) + " AND CrossSiteSite.CrossDomain = " + sqlLiteral(urlHost) +
           " AND CrossSiteSite.Permission = '" + kind +
           "' AND CrossSiteUser.DomainName = CrossSiteSite.DomainName AND CrossSiteUser.CrossDomain = "
           "CrossSiteSite.CrossDomain";
  };
  // Shared by both walks: once set it is never replaced, so a text read in the DENY walk still
  // holds through the ALLOW walk.
  std::string permission;  // the first non-empty level text read
  // Reads the rows until one covers the path; -1 when none does, 0 when the
  // level text read is "0". The values come in their columns, so a PathWild
  // that holds "&Permission=" cannot pose as the level; the rows after the
  // deciding one are never read.
  auto walk = [&](const char* kind) {
    int outcome = -1;
    // Each row gives PathWild in column 0 and the level text in column 1; a shorter row counts as
    // empty there.
    visitRows(privilegedDatabase, query(kind), [&](const std::vector<std::string>& row, const std::string&) {
      const std::string pathWild = row.size() > 0 ? trim(row[0], true) : std::string();
      if (permission.empty() && row.size() > 1) permission = trim(row[1], true);
      // A "0" level decides at once, before the row's PathWild is looked at.
      if (permission == "0") {
        outcome = 0;
      } else if (pathWildMatches(pathWild, path)) {
        outcome = 1;
      }
      // Returning false stops visitRows, so the walk ends at the first row that decides.
      return outcome < 0;
    });
    return outcome;
  };

  const int denied = walk("DENY");
  if (denied == 0) return 0;
  if (denied < 0) return 1;

  const int allowed = walk("ALLOW");
  if (allowed == 0) return 0;
  if (allowed < 0) return 0;
  // After a deciding ALLOW row, the level is the first Permission text read, or 1 when no row gave
  // one.
  return permission.empty() ? 1 : readDecimal(permission);
}

void VLEventHandler::addCrossSiteUser() {
  const std::string domain = trimmedParameter("Domain");
  const std::string crossDomain = trimmedParameter("CrossDomain");
  // An empty Permission gives -1 and is refused; a pair of a site with itself is refused too.
  const int level = levelOf(trimmedParameter("Permission"));
  if (domain.empty() || crossDomain.empty() || !validLevel(level) || domain == crossDomain) {
    replyError(3030,
               "One or more of Domain, CrossDomain or Permission are blank or invalid. User cross-site scripting "
               "permissions not saved.");
    return;
  }
  // The level is stored as intToString writes it, not as the parameter spelled it.
  if (storeInPrivileged("INSERT INTO CrossSiteUser VALUES (" + sqlLiteral(domain) + ", " + sqlLiteral(crossDomain) +
                        ", " + sqlLiteral(intToString(level)) + ")")) {
    // Only a store that succeeds gets a reply here.
    replySuccess();
  }
}

void VLEventHandler::updateCrossSiteUser() {
  const std::string domain = trimmedParameter("Domain");
  const std::string crossDomain = trimmedParameter("CrossDomain");
  const std::string permission = trimmedParameter("Permission");
  if (domain.empty() || crossDomain.empty() || !validLevel(levelOf(permission)) || domain == crossDomain) {
    replyError(3030,
               "One or more of Domain, CrossDomain or Permission are blank or invalid. User cross-site scripting "
               "permissions not updated.");
    return;
  }
  // The Permission text is stored as given, after the same checks as for adding.
  if (storeInPrivileged("UPDATE CrossSiteUser SET Permission = " + sqlLiteral(permission) +
                        " WHERE DomainName = " + sqlLiteral(domain) + " AND CrossDomain = " + sqlLiteral(crossDomain))) {
    replySuccess();
  }
}

void VLEventHandler::addCrossSiteSite() {
  const std::string domain = trimmedParameter("Domain");
  const std::string crossDomain = trimmedParameter("CrossDomain");
  // Upper-cased so that "allow" is stored as "ALLOW", the spelling the look-up passes as its kind.
  const std::string permission = toUpper(trimmedParameter("Permission"));
  const std::string path = trimmedParameter("Path");
  if (domain.empty() || crossDomain.empty() || (permission != "ALLOW" && permission != "DENY") || path.empty()) {
    replyError(3030,
               "One or more of Domain, CrossDomain, Permission or Path are blank or invalid. Site cross-site "
               "scripting permissions not saved.");
    return;
  }
  if (storeInPrivileged("INSERT INTO CrossSiteSite VALUES (" + sqlLiteral(domain) + ", " + sqlLiteral(crossDomain) +
                        ", " + sqlLiteral(permission) + ", " + sqlLiteral(path) + ")")) {
    replySuccess();
  }
}

void VLEventHandler::deleteCrossSiteSite() {
  const std::string domain = trimmedParameter("Domain");
  const std::string crossDomain = trimmedParameter("CrossDomain");
  if (domain.empty() || crossDomain.empty() || domain == crossDomain) {
    replyError(3030,
               "One or more of Domain or CrossDomain are blank or invalid. User cross-site scripting permissions "
               "not updated.");
    return;
  }
  // Deletes every site rule of the pair, ALLOW and DENY alike, whatever its path.
  if (storeInPrivileged("DELETE FROM CrossSiteSite WHERE DomainName = " + sqlLiteral(domain) +
                        " AND CrossDomain = " + sqlLiteral(crossDomain))) {
    replySuccess();
  }
}
