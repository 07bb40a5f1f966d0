// The installer sheet for an update with a link and its checksum. The
// updater's sheet fills this seam; the main screen hands it what the version
// check found and what to do before the installer starts.
#pragma once

#include <QCoroTask>

#include <functional>
#include <optional>
#include <string>

namespace qel {

class Navigator;

struct WindowsUpdateRequest {
  std::string downloadUrl;
  std::string expectedSha256;
  std::optional<std::string> version;
  std::optional<std::string> summary;
  bool mandatory = false;
  // Opens the link in the browser (https only); the sheet closes itself
  // after it when the update is not mandatory.
  std::function<void()> onOpenInBrowser;
  // Awaited just before the installer starts: disconnects the tunnel when
  // the screen last saw it connected.
  std::function<QCoro::Task<void>()> beforeLaunch;
};

class WindowsUpdateSheets {
 public:
  virtual ~WindowsUpdateSheets() = default;
  // Shows the sheet over the navigator's routes; it owns and disposes its
  // updater however it closes.
  virtual void show(Navigator& navigator, WindowsUpdateRequest request) = 0;
};

// The update sheet of the widgets, with a new updater for each offer.
class InstallerUpdateSheets : public WindowsUpdateSheets {
 public:
  void show(Navigator& navigator, WindowsUpdateRequest request) override;
};

}  // namespace qel
