#include "app/screens/documents/document_routes.h"

#include <memory>

#include "app/screens/documents/document_viewer_screen.h"

namespace qel {

RouteSpec documentViewerRoute(const QString& title, const QString& assetPath) {
  return RouteSpec::page(QStringLiteral("document"),
                         QUrl(QStringLiteral("qrc:/qt/qml/Qel/screens/documents/DocumentViewerScreen.qml")),
                         std::make_unique<DocumentViewerScreen>(title, assetPath));
}

RouteSpec documentViewerRoute(const LegalDocument& document) {
  return documentViewerRoute(QString::fromUtf8(document.title), QString::fromUtf8(document.assetPath));
}

}  // namespace qel
