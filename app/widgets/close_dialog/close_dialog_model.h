// The dialog that asks, at the first close of the window, whether closing
// hides the program to the tray or quits it, and whether to remember that.
#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

#include "app/shell/navigator/route.h"

namespace qel {

class Navigator;

inline constexpr const char* kCloseActionTray = "tray";
inline constexpr const char* kCloseActionQuit = "quit";

// A button's answer; a dismissed dialog gives none.
struct CloseChoice {
  QString action;
  bool remember = false;
};

class CloseDialogModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the close dialog's route")
  Q_PROPERTY(bool remember READ remember NOTIFY rememberChanged)
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString text READ text CONSTANT)
  Q_PROPERTY(QString rememberLabel READ rememberLabel CONSTANT)
  Q_PROPERTY(QString trayLabel READ trayLabel CONSTANT)
  Q_PROPERTY(QString quitLabel READ quitLabel CONSTANT)

 public:
  using QObject::QObject;

  bool remember() const { return remember_; }
  Q_INVOKABLE void toggleRemember();
  // The route's close result for a button: "tray" or "quit".
  Q_INVOKABLE QVariant choice(const QString& action) const;

  static QString title() { return QStringLiteral("Свернуть QEL в трей?"); }
  static QString text() {
    return QStringLiteral(
        "VPN продолжит работать в фоне. Иконка останется в трее — оттуда можно открыть "
        "приложение или отключить VPN.");
  }
  static QString rememberLabel() { return QStringLiteral("Запомнить выбор"); }
  static QString trayLabel() { return QStringLiteral("Свернуть в трей"); }
  static QString quitLabel() { return QStringLiteral("Выйти из приложения"); }

  // What a close result holds; none for a dismissal or anything unknown.
  static std::optional<CloseChoice> choiceOf(const QVariant& result);

 Q_SIGNALS:
  void rememberChanged();

 private:
  bool remember_ = false;
};

// A centred dialog over a black barrier at 60 %; a tap outside dismisses it.
RouteSpec closeDialogRoute();

}  // namespace qel
