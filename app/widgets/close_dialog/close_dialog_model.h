// The dialog that asks, at the first close of the window, whether closing
// hides the program to the tray or quits it, and whether to remember that.
// Where the desktop shows no tray icon the window could never come back
// from the tray: the dialog then offers minimising or quitting, promises no
// tray, and a minimise is not remembered, so every close asks and can quit.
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
  Q_PROPERTY(bool rememberOffered READ rememberOffered CONSTANT)
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString text READ text CONSTANT)
  Q_PROPERTY(QString rememberLabel READ rememberLabel CONSTANT)
  Q_PROPERTY(QString trayLabel READ trayLabel CONSTANT)
  Q_PROPERTY(QString quitLabel READ quitLabel CONSTANT)

 public:
  // `trayShown`: the tray icon is there, so a window hidden to it can come
  // back.
  explicit CloseDialogModel(bool trayShown, QObject* parent = nullptr)
      : QObject(parent), trayShown_(trayShown) {}

  bool remember() const { return remember_; }
  bool rememberOffered() const { return trayShown_; }
  Q_INVOKABLE void toggleRemember();
  // The route's close result for a button: "tray" (without a tray: the
  // window is minimised) or "quit".
  Q_INVOKABLE QVariant choice(const QString& action) const;

  QString title() const {
    return trayShown_ ? QStringLiteral("Свернуть QEL в трей?") : QStringLiteral("Свернуть QEL?");
  }
  QString text() const {
    return trayShown_ ? QStringLiteral(
                            "VPN продолжит работать в фоне. Иконка останется в трее — оттуда можно открыть "
                            "приложение или отключить VPN.")
                      : QStringLiteral(
                            "VPN продолжит работать в фоне, а окно свернётся. Чтобы отключить VPN и закрыть "
                            "приложение, выбери «Выйти из приложения».");
  }
  static QString rememberLabel() { return QStringLiteral("Запомнить выбор"); }
  QString trayLabel() const {
    return trayShown_ ? QStringLiteral("Свернуть в трей") : QStringLiteral("Свернуть");
  }
  static QString quitLabel() { return QStringLiteral("Выйти из приложения"); }

  // What a close result holds; none for a dismissal or anything unknown.
  static std::optional<CloseChoice> choiceOf(const QVariant& result);

 Q_SIGNALS:
  void rememberChanged();

 private:
  const bool trayShown_;
  bool remember_ = false;
};

// A centred dialog over a black barrier at 60 %; a tap outside dismisses it.
RouteSpec closeDialogRoute(bool trayShown);

}  // namespace qel
