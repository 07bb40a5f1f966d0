/*
 * Builds the document viewer's page route from a title and asset path, or from a LegalDocument
 * whose UTF-8 fields are converted first. It also registers that route under kDocumentRoute, so
 * navigating by name rebuilds the page from DocumentRouteArguments.
 */
#include "app/screens/documents/document_routes.h"

#include <memory>

#include "app/screens/documents/document_viewer_screen.h"
#include "app/shell/navigator/route_table.h"

namespace qel {

RouteSpec documentViewerRoute(const QString& title, const QString& assetPath) {
  return RouteSpec::page(QString::fromLatin1(kDocumentRoute),
                         QUrl(QStringLiteral("qrc:/qt/qml/Qel/screens/documents/DocumentViewerScreen.qml")),
                         std::make_unique<DocumentViewerScreen>(title, assetPath));
}

RouteSpec documentViewerRoute(const LegalDocument& document) {
  return documentViewerRoute(QString::fromUtf8(document.title), QString::fromUtf8(document.assetPath));
}

void addDocumentRoute(RouteTable& table) {
  table.add(QString::fromLatin1(kDocumentRoute), [](const QVariant& arguments) {
    // Arguments that do not hold DocumentRouteArguments yield a default-constructed value, so the
    // page opens with empty fields.
    const auto document = arguments.value<DocumentRouteArguments>();
    return documentViewerRoute(document.title, document.assetPath);
  });
}

}  // namespace qel
