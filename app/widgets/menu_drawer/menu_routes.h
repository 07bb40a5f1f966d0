// The named routes the menu drawer opens but does not build: the send-logs
// sheet and the hidden debug log page belong to the diagnostics screens,
// the statistics page to its own, which register them in the navigator's
// table. The builders get MenuRouteArguments; the drawer opens nothing
// while a name is missing.
#pragma once

#include <QCoroTask>
#include <QMetaType>

#include <functional>

namespace qel {

class ApiClient;
class StatsService;

using AsyncAction = std::function<QCoro::Task<void>()>;

inline constexpr char kSendLogsRoute[] = "/send-logs";
inline constexpr char kDebugLogRoute[] = "/debug-log";
inline constexpr char kStatsRoute[] = "stats";

struct MenuRouteArguments {
  ApiClient* apiClient = nullptr;
  // The debug log page hands it on unchanged: the main screen reconnects.
  AsyncAction onConfigOverrideChanged;
  // The statistics page shows it.
  StatsService* stats = nullptr;
};

}  // namespace qel

Q_DECLARE_METATYPE(qel::MenuRouteArguments)
