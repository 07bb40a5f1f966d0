#include "app/screens/documents/document_viewer_screen.h"

#include <QMetaObject>

#include <exception>

#include "app/shell/kit/asset_bundle.h"

namespace qel {

DocumentViewerScreen::DocumentViewerScreen(QString title, QString assetPath, QObject* parent)
    : QObject(parent), title_(std::move(title)), assetPath_(std::move(assetPath)) {
  QMetaObject::invokeMethod(this, &DocumentViewerScreen::loadDocument, Qt::QueuedConnection);
}

void DocumentViewerScreen::loadDocument() {
  try {
    text_ = AssetBundle::instance().loadString(assetPath_);
    // An empty document is still a document, not a load that runs on.
    if (text_.isNull()) text_ = QLatin1String("");
  } catch (const std::exception&) {
    errorText_ = QString::fromUtf8(kLoadFailed);
  }
  Q_EMIT loaded();
}

}  // namespace qel
