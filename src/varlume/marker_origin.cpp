#include "varlume/marker_origin.h"

#include "foundation/own_page.h"
#include "foundation/strings.h"

bool markedAsAnotherSite(const std::string& fetchSite, const std::vector<std::string>& pageValues,
                         const std::string& pageHost) {
  const std::string site = toLower(trim(fetchSite, true));
  if (site == "cross-site" || site == "same-site") return true;
  for (const std::string& value : pageValues) {
    if (!namesOwnPageHost({value}, pageHost)) return true;
  }
  return false;
}
