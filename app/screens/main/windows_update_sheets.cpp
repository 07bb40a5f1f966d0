/*
 * Turns an update request into the widget sheet's setup, converting its strings to QString and
 * keeping absent version or summary absent, then shows the sheet.
 */
#include "app/screens/main/windows_update_sheets.h"

#include "app/widgets/update_sheet/windows_update_sheet_route.h"

namespace qel {
namespace {

std::optional<QString> textOf(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  return QString::fromStdString(*value);
}

}  // namespace

void InstallerUpdateSheets::show(Navigator& navigator, WindowsUpdateRequest request) {
  WindowsUpdateSheetModel::Setup setup;
  setup.downloadUrl = QString::fromStdString(request.downloadUrl);
  setup.expectedSha256 = QString::fromStdString(request.expectedSha256);
  setup.version = textOf(request.version);
  setup.summary = textOf(request.summary);
  setup.mandatory = request.mandatory;
  // Both callbacks are moved into the setup, not copied.
  setup.onOpenInBrowser = std::move(request.onOpenInBrowser);
  setup.beforeLaunch = std::move(request.beforeLaunch);
  showWindowsUpdateSheet(navigator, std::move(setup));
}

}  // namespace qel
