// Opening the server selector sheet from the main screen.
#pragma once

#include <QCoroTask>

#include <optional>

#include "app/shell/navigator/route.h"
#include "app/widgets/server_selector/server_selection.h"

namespace qel {

class Navigator;
class RegionsService;

inline constexpr const char* kServerSelectorRouteName = "server-selector";

// The sheet over the regions, with `current` marked.
RouteSpec serverSelectorRoute(RegionsService& regions, ServerSelectionRef current);

// Shows the sheet and hands back the choice: the automatic constant or a new
// region selection; none when the sheet was closed without one. Pass the
// choice to the switch loop's selectServer.
QCoro::Task<std::optional<ServerSelectionRef>> openServerSelector(Navigator& navigator, RegionsService& regions,
                                                                  ServerSelectionRef current);

}  // namespace qel
