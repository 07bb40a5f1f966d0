// Processes of the machine, as the orphan sweep needs them.
#pragma once

#include <filesystem>

namespace tarn::os {

// Kills every process whose executable is exactly `executable`; gives how
// many were killed.
int KillProcessesOf(const std::filesystem::path& executable);

}  // namespace tarn::os
