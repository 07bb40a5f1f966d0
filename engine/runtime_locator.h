// Finds the runtime executable shipped next to the engine.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarn {

constexpr char kXrayExecutableName[] = "qel-xray.exe";

// `file_name` in the engine module's folder, else in the host program's.
std::optional<std::filesystem::path> LocateRuntime(const std::string& file_name);
std::optional<std::filesystem::path> LocateXrayExecutable();

// The first folder that holds a runtime named `file_name`; folders that are
// unknown are passed over. Only a regular file of root or the effective
// user that nobody else can write or replace counts: anything else could
// run code someone else put there.
std::optional<std::filesystem::path> LocateRuntimeIn(
    const std::string& file_name, const std::vector<std::optional<std::filesystem::path>>& folders);

}  // namespace tarn
