/*
 * Opens the engine's state folder in three steps. It walks the local application data path through
 * trusted folders, making missing ones 0700. It then opens "QEL" and "tunnel" under it as private
 * 0700 folders, refusing foreign entries. Each repair or refusal goes to the optional log under
 * "plugin". ClearOwnFileName separately frees a file name by setting aside whatever foreign entry
 * stands there.
 */
#include "engine/state_dir.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/os/folders.h"

namespace tarn {
namespace {

void StateLog(LogBuffer* log, const std::string& message) {
  if (log) log->Add("plugin", "state dir: " + message);
}

// Logs the refusal and returns an empty folder carrying the fault.
os::OpenedFolder Refused(LogBuffer* log, std::string fault) {
  StateLog(log, "refused: " + fault);
  return {{}, std::move(fault)};
}

}  // namespace

os::OwnFolder OpenEngineFolder(const os::Folder& parent, const std::string& name, os::ForeignFolder foreign,
                               LogBuffer* log) {
  os::OwnFolder result = os::OpenOwnFolder(parent, name, 0700, foreign);
  const auto path = (parent.path() / name).string();
  if (result.set_aside)
    StateLog(log, path + " was " + result.set_aside->first + "; kept aside as " +
                      result.set_aside->second.string() + ", made anew");
  if (result.closed_from) {
    char mode[8] = {};
    // A closed_from of 0775 is logged as "0775".
    std::snprintf(mode, sizeof mode, "%04o", *result.closed_from);
    StateLog(log, path + " was open to others (mode " + mode + "); closed to 0700");
  }
  // The refusal is logged here, so StateDir returns the fault without logging it again.
  if (!result.folder.ok()) StateLog(log, "refused: " + result.fault);
  return result;
}

os::OpenedFolder StateDir(LogBuffer* log) {
  const auto base = os::LocalAppDataFolder();
  if (!base) return Refused(log, "the local application data folder is unknown");
  os::OpenedFolder data = os::OpenTrustedPath(*base, 0700);
  if (!data.folder.ok()) return Refused(log, std::move(data.fault));
  // kRefuse: another user's folder, or one others can write in, is refused rather than moved away.
  os::OwnFolder qel = OpenEngineFolder(data.folder, "QEL", os::ForeignFolder::kRefuse, log);
  if (!qel.folder.ok()) return {{}, std::move(qel.fault)};
  os::OwnFolder tunnel = OpenEngineFolder(qel.folder, "tunnel", os::ForeignFolder::kRefuse, log);
  if (!tunnel.folder.ok()) return {{}, std::move(tunnel.fault)};
  return {std::move(tunnel.folder), {}};
}

bool ClearOwnFileName(const os::Folder& folder, const std::string& name, LogBuffer* log) {
  const auto foreign = folder.ForeignEntryAt(name);
  // Nothing foreign stands there: the name is missing or already a regular file of ours.
  if (!foreign) return true;
  const auto path = (folder.path() / name).string();
  if (const auto aside = folder.SetAside(name)) {
    StateLog(log, path + " is " + *foreign + "; kept aside as " + (folder.path() / *aside).string());
    return true;
  }
  // errno here is the one SetAside left on failure.
  StateLog(log, path + " is " + *foreign + " and cannot be set aside: " + std::strerror(errno));
  return false;
}

}  // namespace tarn
