// One of the legal documents that ship as text assets, shown whole. The
// text is read on the turn after the screen is made, so its spinner shows
// first; a screen that is gone by then reads nothing.
#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace qel {

class DocumentViewerScreen : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the document viewer's route")
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString assetPath READ assetPath CONSTANT)
  Q_PROPERTY(QString text READ text NOTIFY loaded)
  Q_PROPERTY(QString errorText READ errorText NOTIFY loaded)
  Q_PROPERTY(bool loading READ loading NOTIFY loaded)

 public:
  static constexpr char kLoadFailed[] = "Не удалось загрузить документ";

  DocumentViewerScreen(QString title, QString assetPath, QObject* parent = nullptr);

  QString title() const { return title_; }
  QString assetPath() const { return assetPath_; }
  QString text() const { return text_; }
  QString errorText() const { return errorText_; }
  bool loading() const { return text_.isNull() && errorText_.isEmpty(); }

 Q_SIGNALS:
  void loaded();

 private:
  void loadDocument();

  QString title_;
  QString assetPath_;
  QString text_;
  QString errorText_;
};

}  // namespace qel
