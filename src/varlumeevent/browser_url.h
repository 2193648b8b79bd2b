// Where a browser on one of a site's pages (http or https) goes with a URL
// text, read by the rules browsers parse URLs by: leading and trailing
// control bytes and blanks dropped, tabs and line breaks removed anywhere,
// the scheme in any case, "\" taken as "/", a reference that begins with two
// slashes naming a host, every slash after a scheme skipped, user
// information before the last "@" of the authority left out, and the path's
// dot segments resolved.
#pragma once
#include <string>

struct VLBrowserTarget {
  // False where this reading cannot tell the host a browser would reach: a
  // scheme other than http, https, ws, wss and ftp (another program may take
  // the URL), a URL browsers refuse, or a host readBrowserHost cannot name.
  bool clear = false;
  // Empty for a reference relative to the page, which stays on its site;
  // else lower-cased, with ":" and the port when it is not the scheme's own.
  std::string host;
  // "/" and the path without its query and fragment (of a host's URL only).
  std::string path;
};

VLBrowserTarget browserTarget(const std::string& url);
