// The directory commands on the site's home and on the cache folder.
#include <string>
#include <unordered_set>

#include "foundation/strings.h"
#include "foundation/url_escape.h"
#include "platform/files.h"
#include "serviceframework/reply_envelope.h"
#include "varlumefile/event_database_names.h"
#include "varlumefile/file_server.h"
#include "varlumefile/listing_sort.h"

namespace {

// One entry of a listing's payload.
std::string listedEntryText(const platform::ListedEntry& item) {
  // The name is XML-escaped and the time is sent as its low 32 bits, unsigned. replyListing calls
  // this twice for each entry, once to count the reply's length and once to send it, so the text
  // must come out the same both times or the announced length is wrong and the connection ends.
  return "<DirEntry><Name>" + xmlEscape(item.name) + "</Name><Type>" + (item.isDirectory ? "Directory" : "File") +
         "</Type><Size>" + std::to_string(item.size) + "</Size><Modified>" +
         unsignedToString(static_cast<std::uint32_t>(item.modificationTime)) + "</Modified></DirEntry>";
}

}  // namespace

// Only a Clean name is accepted, and the event database's name is refused before anything is made;
// both refusals have already replied. nameUnderRoot has decoded the path once, so the undecoded
// variant keeps it from being decoded a second time.
void VLFileHandler::makeDirectory(const std::string& name) {
  std::string home;
  ResolvedName resolved;
  if (!homeRoot(home) || !nameUnderRoot(home, name, VLNameRule::Clean, resolved)) return;
  if (refusesEventDatabase(resolved)) return;
  std::string message;
  if (directory.makePathUndecoded(resolved.path, 0777, message)) {
    replySuccess();
  } else {
    replyError(kCannotCreate, message);
  }
}

// This only asks, so unlike the commands that create or remove, it does not check for the event
// database's name.
void VLFileHandler::isDirectory(const std::string& name) {
  std::string home;
  ResolvedName resolved;
  if (!homeRoot(home) || !nameUnderRoot(home, name, VLNameRule::Clean, resolved)) return;
  if (directory.directoryExistsUndecoded(resolved.path)) {
    replySuccess();
  } else {
    replyError(kNotDirectory, resolved.shown + " is not a directory.");
  }
}

void VLFileHandler::isFile(const std::string& name) {
  std::string home;
  ResolvedName resolved;
  if (!homeRoot(home) || !nameUnderRoot(home, name, VLNameRule::Sanitize, resolved)) return;
  if (directory.fileExistsUndecoded(resolved.path)) {
    replySuccess();
  } else {
    replyError(kNotFile, resolved.shown + " is not a file.");
  }
}

void VLFileHandler::scanDirectory(const std::string& name, const std::string& filter) {
  std::string home;
  if (homeRoot(home)) scanUnder(home, name, filter);
}

void VLFileHandler::scanCacheDirectory(const std::string& name, const std::string& filter) {
  scanUnder(cacheDirectory(), name, filter);
}

// Both the home and the cache folder listings use this. The root comes in already chosen, so a
// refused home has replied before this is reached.
void VLFileHandler::scanUnder(const std::string& root, const std::string& name, const std::string& filter) {
  ResolvedName resolved;
  if (!nameUnderRoot(root, name, VLNameRule::Sanitize, resolved)) return;
  if (!directory.directoryExistsUndecoded(resolved.path)) {
    // A listing only reads: a root nobody made yet lists as an empty
    // folder would, and nothing is created for it.
    platform::FileStatus status;
    // The root counts as absent only when the name resolved to the root itself and not even a link
    // stands at that path; a missing subfolder stays an error. With a filter, an absent root
    // fails, just as replyListing fails when a filter finds nothing.
    const bool absentRoot = resolved.path == root && !platform::linkStatusOf(root, status);
    if (absentRoot && filter.empty()) {
      replySuccess("<DirEntryCount> 0</DirEntryCount>");
    } else if (absentRoot) {
      replyError(kScanFailed, "Failed to scan directory " + resolved.path);
    } else {
      replyError(kNotDirectory, resolved.shown + " is not a directory.");
    }
    return;
  }
  if (!replyListing(resolved.path, filter)) replyError(kScanFailed, "Failed to scan directory " + resolved.path);
}

bool VLFileHandler::replyListing(const std::string& folder, const std::string& filter) {
  // A filter text names the entries wanted, "/"-separated and decoded once;
  // one that names none lists every entry but must still find one.
  VLDirectory filterNames;
  // For example "a.txt/b.txt" wants those two names. "/" holds no name and so lists every entry,
  // yet it still fails on an empty folder because the filter text is not empty.
  filterNames.setFilterNames(urlDecode(filter));
  std::unordered_set<std::string> wanted;
  for (int i = 0; i < filterNames.filterCount(); ++i) wanted.insert(filterNames.filterAt(i));

  // The entries go through a bounded sort, and the reply goes out as it is
  // made, its length counted on the way in: a folder of any size is listed
  // with a bounded amount of memory.
  platform::FolderReader reader;
  if (!reader.open(folder)) return false;
  VLListingSort sorted(makeTempFileName());
  std::int64_t entriesLength = 0;
  platform::ListedEntry entry;
  while (reader.next(entry)) {
    if (!wanted.empty() && wanted.count(entry.name) == 0) continue;
    // The length is counted before the entry is moved into the sort on the next line.
    entriesLength += static_cast<std::int64_t>(listedEntryText(entry).size());
    if (!sorted.add(std::move(entry))) return false;
  }
  // Nothing has been sent up to here, so the caller can still reply with an error.
  if (reader.failed() || (!filter.empty() && sorted.count() == 0)) return false;
  const std::string count = "<DirEntryCount> " + std::to_string(sorted.count()) + "</DirEntryCount>";
  // The announced length is the count's text plus every entry's text. From here on a failure
  // cannot become an error reply, so this returns true.
  replySuccessStreamed(static_cast<std::int64_t>(count.size()) + entriesLength, [&](const auto& send) {
    return send(count) &&
           sorted.forEach([&send](const platform::ListedEntry& item) { return send(listedEntryText(item)); });
  });
  return true;
}

void VLFileHandler::removeUnder(const std::string& root, const std::string& name, bool folder, bool home) {
  ResolvedName resolved;
  // A link itself may go (it is unlinked, never followed); nothing through one.
  if (!nameUnderRoot(root, name, VLNameRule::Clean, resolved, VLLinkRule::LastMayBeLink)) return;
  if (home && refusesEventDatabase(resolved)) return;
  std::string message;
  // Only a folder in the home is checked for holding the database. A file in the home has already
  // met refusesEventDatabase, and the cache root has neither check.
  if (folder && home && holdsEventDatabase(resolved.path)) {
    // Nothing of such a folder is removed: the database would go with it.
    replyError(kCannotRemoveFolder, holdsEventDatabaseText(resolved.path, "delete"));
  } else if (folder) {
    if (directory.removeTreeUndecoded(resolved.path, message)) {
      replySuccess();
    } else {
      replyError(kCannotRemoveFolder, message);
    }
  } else if (directory.deleteFileUndecoded(resolved.path, message)) {
    replySuccess();
  } else {
    replyError(kCannotRemoveFile, message);
  }
}

void VLFileHandler::removeDirectory(const std::string& name) {
  std::string home;
  if (homeRoot(home)) removeUnder(home, name, true, true);
}

void VLFileHandler::removeFile(const std::string& name) {
  std::string home;
  if (homeRoot(home)) removeUnder(home, name, false, true);
}

void VLFileHandler::removeCacheDirectory(const std::string& name) { removeUnder(cacheDirectory(), name, true, false); }

void VLFileHandler::removeCacheFile(const std::string& name) { removeUnder(cacheDirectory(), name, false, false); }

void VLFileHandler::renameFile(const std::string& name, const std::string& newName) {
  std::string home;
  if (!homeRoot(home)) return;
  // Raw lengths are checked before any cleaning or decoding.
  for (const std::string* raw : {&name, &newName}) {
    if (raw->size() > kMaxNameBytes) {
      replyError(kNameRefused, refusedNameText(*raw));
      return;
    }
  }
  // The shown names are the raw text cleaned but not decoded, and messages use them. The empty and
  // "/" tests run here on them and run again below on the decoded names.
  std::string oldShown = name;
  std::string newShown = newName;
  cleanName(oldShown);
  cleanName(newShown);
  const std::string oldPath = joinUnderRoot(home, oldShown);
  if (oldShown.empty() || oldShown == "/") {
    replyError(kCannotRename, oldPath + " cannot be renamed.");
    return;
  }
  if (newShown.empty() || newShown == "/") {
    replyError(kCannotRename, oldPath + " cannot be renamed to " + newShown);
    return;
  }
  std::string message;
  ResolvedName from;
  ResolvedName to;
  // Only the old name may end in a link, so a link itself is renamed; the new name may pass
  // through no link.
  if (!resolveName(home, name, VLNameRule::Clean, from, message, VLLinkRule::LastMayBeLink) ||
      !resolveName(home, newName, VLNameRule::Clean, to, message)) {
    replyError(kNameRefused, message);
    return;
  }
  // A name that only its escapes made empty would name the home itself.
  if (from.cleaned.empty() || from.cleaned == "/") {
    replyError(kCannotRename, oldPath + " cannot be renamed.");
    return;
  }
  if (to.cleaned.empty() || to.cleaned == "/") {
    replyError(kCannotRename, oldPath + " cannot be renamed to " + newShown);
    return;
  }
  if (refusesEventDatabase(from) || refusesEventDatabase(to)) return;
  // Only the source is tested for holding the database, because renaming a folder that holds it
  // would move the database away.
  if (holdsEventDatabase(from.path)) {
    replyError(kRenameFailed, holdsEventDatabaseText(from.path, "rename"));
    return;
  }
  if (directory.renamePathUndecoded(from.path, to.path, message)) {
    replySuccess();
  } else {
    replyError(kRenameFailed, message);
  }
}
