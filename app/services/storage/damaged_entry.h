// What stands at a store's file name and cannot serve (a file that does not
// parse, a folder or a link in its place) is renamed to
// "<path>.damaged-<UTC time>" beside it: the store starts afresh, and the
// damaged entry stays for whoever looks into it.
#pragma once

#include <QString>

#include <string>

namespace qel {

// Prints "<tag> <path> <cause>; kept as <aside>, <goingOn>", or, when it
// cannot be moved, "<tag> <path> <cause> and cannot be set aside: <error>".
// True when the name is free afterwards.
bool keepDamagedAside(const QString& path, const std::string& tag, const std::string& cause,
                      const std::string& goingOn);

}  // namespace qel
