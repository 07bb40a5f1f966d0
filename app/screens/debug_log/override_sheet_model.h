// The config override sheet of the debug screen: a text field for a share
// link or a full config, "Применить" and, while an override is in force,
// "Сбросить". Each button closes the sheet, then the screen acts.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include "app/shell/navigator/route.h"

namespace qel {

class DebugLogScreenState;
class Navigator;

class OverrideSheetModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the debug screen")
  Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
  Q_PROPERTY(bool overrideActive READ overrideActive CONSTANT)
  Q_PROPERTY(QVariantMap texts READ texts CONSTANT)

 public:
  OverrideSheetModel(Navigator& navigator, DebugLogScreenState& screen, bool overrideActive);

  QString text() const { return text_; }
  void setText(const QString& text);
  bool overrideActive() const { return overrideActive_; }
  static QVariantMap texts();

  Q_INVOKABLE void apply();
  Q_INVOKABLE void reset();

 Q_SIGNALS:
  void textChanged();

 private:
  // False when the sheet was already closed.
  bool closeSheet();

  QPointer<Navigator> navigator_;
  QPointer<DebugLogScreenState> screen_;
  QString text_;
  bool overrideActive_;
};

inline constexpr const char* kOverrideSheetRouteName = "config-override";

// A new sheet, with an empty field, every time.
RouteId pushOverrideSheet(Navigator& navigator, DebugLogScreenState& screen);

}  // namespace qel
