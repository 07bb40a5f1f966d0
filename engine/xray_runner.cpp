#include "engine/xray_runner.h"

#include <nlohmann/json.hpp>

#include "engine/os/private_files.h"
#include "engine/state_dir.h"
#include "engine/xray_config.h"

namespace tarn {
namespace {

constexpr char kXrayJson[] = "xray.json";
constexpr char kConfigJson[] = "config.json";

}  // namespace

std::optional<std::string> RuntimeConfigText(const LaunchSpec& spec,
                                             const std::filesystem::path& xray_json) {
  // Members in byte order of their names, as the object keeps them.
  const nlohmann::json config = {{"bindInterface", spec.bind_interface},
                                 {"configPath", xray_json.string()},
                                 {"datDir", spec.dat_dir},
                                 {"dns", spec.dns},
                                 {"tunName", spec.tun_name},
                                 {"tunPriority", spec.tun_priority}};
  return SerialiseEngineJson(config);
}

XrayRunner::XrayRunner(std::filesystem::path executable, std::filesystem::path state_dir,
                       LogBuffer* log, std::function<void()> on_exit)
    : executable_(std::move(executable)),
      state_dir_(std::move(state_dir)),
      log_(log),
      on_exit_(std::move(on_exit)) {}

XrayRunner::~XrayRunner() { Stop(); }

bool XrayRunner::Start(const LaunchSpec& spec) {
  if (process_.IsRunning()) return false;
  const auto xray_json = state_dir_ / kXrayJson;
  const auto config_json = state_dir_ / kConfigJson;
  const os::OpenedFolder state = os::OpenTrustedPath(state_dir_);
  if (!state.folder.ok()) {
    if (log_) log_->Add("plugin", "state dir: refused: " + state.fault);
    return false;
  }
  // The runtime reads both at once, and every start writes them afresh: a
  // crash of the machine loses nothing worth a wait for the disk.
  // What stands at their names and is not a file of ours is set aside.
  const os::Folder& folder = state.folder;
  if (!ClearOwnFileName(folder, kXrayJson, log_) || !ClearOwnFileName(folder, kConfigJson, log_)) return false;
  if (!folder.WriteFile(kXrayJson, spec.config, 0600, os::Durability::kCached)) return false;
  const auto config = RuntimeConfigText(spec, xray_json);
  if (!config || !folder.WriteFile(kConfigJson, *config, 0600, os::Durability::kCached)) return false;
  LogBuffer* log = log_;
  return process_.Spawn(
      executable_, {"-configPath", config_json.string()}, state_dir_,
      [log](const std::string& line) {
        if (log) log->Add("libxray", line);
      },
      [log, on_exit = on_exit_](const os::ChildExit& ended) {
        if (log) {
          log->Add("plugin", ended.signal != 0
                                 ? "qel-xray.exe ended by signal " + std::to_string(ended.signal)
                                 : "qel-xray.exe exited with code " + std::to_string(ended.code));
        }
        if (on_exit) on_exit();
      });
}

void XrayRunner::Stop() { process_.Stop(kStopGraceMs); }

bool XrayRunner::IsRunning() const { return process_.IsRunning(); }

}  // namespace tarn
