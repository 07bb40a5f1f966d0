// What stands at a store's file name and cannot serve (a file that does not
// parse, a folder or a link in its place) is renamed to
// "<path>.damaged-<UTC time>" beside it: the store starts afresh, and the
// damaged entry stays for whoever looks into it.
#pragma once

#include <QString>

#include <stdexcept>
#include <string>

namespace qel {

// Prints "<tag> <path> <cause>; kept as <aside>, <goingOn>", or, when it
// cannot be moved, "<tag> <path> <cause> and cannot be set aside: <error>".
// True when the name is free afterwards.
bool keepDamagedAside(const QString& path, const std::string& tag, const std::string& cause,
                      const std::string& goingOn);

// What a store keeps at one of its names, final or temporary.
enum class StoreEntry { file, folder };

// Readies a name a store writes through: an entry there that is not a
// regular file (or a folder) of the effective user is kept aside as above,
// so that no write follows a link out of the store, takes over another
// user's entry or fails on it for good. True when the name is then free or
// holds an entry of the store's own kind; false only when the entry cannot
// be looked at or moved.
bool keepUnfitAside(const QString& path, StoreEntry kind, const std::string& tag, const std::string& goingOn);

// The disk refused: a folder or file could not be made, written or closed.
class StorageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Creates `folder` and its parents, an unfit entry at its own name kept
// aside first, and closes it to everybody but the effective user; throws
// StorageError when that cannot be done.
void ensurePrivateFolder(const QString& folder, const std::string& tag);

}  // namespace qel
