/*
 * Builds the server selector sheet, whose route owns a new ServerSelectorModel, and awaits the
 * navigator's result, turning it into an optional selection.
 */
#include "app/widgets/server_selector/server_selector_route.h"

#include <QUrl>

#include "app/shell/navigator/navigator.h"
#include "app/widgets/server_selector/server_selector_model.h"

namespace qel {

RouteSpec serverSelectorRoute(RegionsService& regions, ServerSelectionRef current) {
  return RouteSpec::sheet(QString::fromLatin1(kServerSelectorRouteName),
                          QUrl(QStringLiteral("qrc:/qt/qml/Qel/widgets/server_selector/ServerSelectorSheet.qml")),
                          std::make_unique<ServerSelectorModel>(regions, std::move(current)));
}

QCoro::Task<std::optional<ServerSelectionRef>> openServerSelector(Navigator& navigator, RegionsService& regions,
                                                                  ServerSelectionRef current) {
  const QVariant result = co_await navigator.pushForResult(serverSelectorRoute(regions, std::move(current)));
  // Only the result is touched here: the navigator may be gone by now.
  if (!result.canConvert<ServerSelectionRef>()) co_return std::nullopt;
  const ServerSelectionRef selection = result.value<ServerSelectionRef>();
  // A null selection inside the variant is also treated as no choice.
  if (!selection) co_return std::nullopt;
  co_return selection;
}

}  // namespace qel
