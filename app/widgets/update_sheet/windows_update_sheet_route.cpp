/*
 * Pushes the update sheet as a sheet route, creating an updater when none is given. For a
 * non-mandatory sheet, the browser action is wrapped so that it also closes the route.
 */
#include "app/widgets/update_sheet/windows_update_sheet_route.h"

#include <QPointer>
#include <QUrl>

#include "app/shell/navigator/navigator.h"

namespace qel {

RouteId showWindowsUpdateSheet(Navigator& navigator, WindowsUpdateSheetModel::Setup setup) {
  if (!setup.updater) setup.updater = WindowsUpdater::create();
  // The route's id is known only once it is pushed.
  auto id = std::make_shared<RouteId>(0);
  if (!setup.mandatory) {
    setup.onOpenInBrowser = [open = std::move(setup.onOpenInBrowser), nav = QPointer(&navigator), id] {
      if (open) open();
      // Skipped once the navigator has been destroyed.
      if (nav) nav->close(*id);
    };
  }
  const bool dismissible = !setup.mandatory;
  *id = navigator.push(RouteSpec::sheet(
      QString::fromLatin1(kWindowsUpdateSheetRouteName),
      QUrl(QStringLiteral("qrc:/qt/qml/Qel/widgets/update_sheet/WindowsUpdateSheet.qml")),
      std::make_unique<WindowsUpdateSheetModel>(std::move(setup)), dismissible));
  return *id;
}

}  // namespace qel
