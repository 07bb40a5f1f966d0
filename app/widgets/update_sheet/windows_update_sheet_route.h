// Opening the update sheet for an offered installer.
#pragma once

#include "app/shell/navigator/route.h"
#include "app/widgets/update_sheet/windows_update_sheet_model.h"

namespace qel {

class Navigator;

inline constexpr const char* kWindowsUpdateSheetRouteName = "windows-update";

// Shows the sheet over the navigator's routes, with a new updater unless
// `setup.updater` holds one. A mandatory sheet yields to no tap outside, drag
// or back. After `onOpenInBrowser` a sheet that is not mandatory closes
// itself. The sheet owns the updater's last reference but one: a run still
// in progress keeps the updater until it has ended its transfer and deleted
// its partial file.
RouteId showWindowsUpdateSheet(Navigator& navigator, WindowsUpdateSheetModel::Setup setup);

}  // namespace qel
