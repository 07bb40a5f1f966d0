// The main screen's view model: everything the screen shows, derived from
// the facts on every read, and the one place that decides which tap reaches
// which action. `refresh()` is called on every status and state update; it
// announces only the values that changed since the last one, each by its own
// signal. A status event arrives every second while connected and mostly
// changes nothing shown, and Qt Quick redraws an item for some writes of a
// value it already has (a border's or a gradient stop's colour), so a binding
// must be evaluated only when its value changed.
#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <vector>

#include "app/screens/main/main_screen_facts.h"
#include "app/shell/shell_palette.h"

namespace qel {

#define QEL_MAIN_VALUE(type, name) Q_PROPERTY(type name READ name NOTIFY name##Changed)

class MainScreenModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the main route")

  QEL_MAIN_VALUE(bool, connected)
  QEL_MAIN_VALUE(bool, verifying)
  QEL_MAIN_VALUE(bool, switching)
  QEL_MAIN_VALUE(bool, connectingShown)
  QEL_MAIN_VALUE(bool, busy)

  // Status chip.
  QEL_MAIN_VALUE(QString, chipText)
  QEL_MAIN_VALUE(QColor, chipTextColor)
  QEL_MAIN_VALUE(QColor, chipDotColor)
  QEL_MAIN_VALUE(QColor, chipFill)
  QEL_MAIN_VALUE(QColor, chipBorder)
  // "CONNECTED", "CONNECTING", "DISCONNECTED" or "NO_SUBSCRIPTION".
  QEL_MAIN_VALUE(QString, semanticsValue)

  // Orb and glow.
  QEL_MAIN_VALUE(QString, orbAsset)
  // The glow's opacity when it does not pulse.
  QEL_MAIN_VALUE(double, glowOpacity)
  // While connecting with the window visible; the screen's only animation.
  QEL_MAIN_VALUE(bool, pulseRunning)
  // The orb and the big button act (and the big button takes taps).
  QEL_MAIN_VALUE(bool, toggleEnabled)

  // Controls whose action is not offered here stay inert.
  QEL_MAIN_VALUE(bool, menuEnabled)
  QEL_MAIN_VALUE(bool, availabilityEnabled)

  // Server card.
  QEL_MAIN_VALUE(bool, serverCardEnabled)
  QEL_MAIN_VALUE(bool, selectionIsAuto)
  QEL_MAIN_VALUE(QString, selectionLabel)
  QEL_MAIN_VALUE(QString, selectionSubtitle)
  // "" when the globe stands in (automatic choice or an unusable code).
  QEL_MAIN_VALUE(QString, flagAsset)
  // "" for no signal icon.
  QEL_MAIN_VALUE(QString, signalAsset)
  QEL_MAIN_VALUE(bool, signalSpinner)
  QEL_MAIN_VALUE(bool, pingSpinner)
  QEL_MAIN_VALUE(QString, pingFigure)
  QEL_MAIN_VALUE(QString, pingUnit)
  QEL_MAIN_VALUE(bool, daysSpinner)
  QEL_MAIN_VALUE(QString, daysFigure)
  QEL_MAIN_VALUE(QString, daysWord)
  QEL_MAIN_VALUE(bool, gradientShown)

  // Availability card; an empty icon asset means the spinner.
  QEL_MAIN_VALUE(QColor, availColor)
  QEL_MAIN_VALUE(QColor, availTile)
  QEL_MAIN_VALUE(QColor, availBorder)
  QEL_MAIN_VALUE(QString, availTitle)
  QEL_MAIN_VALUE(QString, availSubtitle)
  QEL_MAIN_VALUE(QString, availIcon)

  // Big button.
  QEL_MAIN_VALUE(QString, buttonLabel)
  QEL_MAIN_VALUE(QString, arrowBefore)
  QEL_MAIN_VALUE(QString, arrowAfter)
  QEL_MAIN_VALUE(bool, buttonConnectedLook)
  QEL_MAIN_VALUE(QColor, buttonTextColor)
  QEL_MAIN_VALUE(QColor, buttonFillFrom)
  QEL_MAIN_VALUE(QColor, buttonFillTo)
  QEL_MAIN_VALUE(QColor, buttonBorder)
  QEL_MAIN_VALUE(double, patternOpacity)
  QEL_MAIN_VALUE(double, buttonOpacity)

  // The line under the button and its link ("" for none).
  QEL_MAIN_VALUE(QString, hintText)
  QEL_MAIN_VALUE(QString, hintLink)

  // The fixed labels.
  Q_PROPERTY(QString pingTitle READ pingTitle CONSTANT)
  Q_PROPERTY(QString daysTitle READ daysTitle CONSTANT)
  Q_PROPERTY(QString renewLabel READ renewLabel CONSTANT)

  Q_PROPERTY(bool windowVisible READ windowVisible WRITE setWindowVisible NOTIFY windowVisibleChanged)

 public:
  static constexpr const char* kSwitchingChip = "ПЕРЕКЛЮЧАЕМ СЕРВЕР";
  static constexpr const char* kConnectingChip = "ПОДКЛЮЧЕНИЕ";
  static constexpr const char* kVerifyingChip = "ПРОВЕРЯЕМ ПОДКЛЮЧЕНИЕ";
  static constexpr const char* kConnectedChip = "ПОДКЛЮЧЁН";
  static constexpr const char* kDisconnectedChip = "НЕ ПОДКЛЮЧЁН";
  static constexpr const char* kNoSubscriptionChip = "НЕТ ПОДПИСКИ";

  MainScreenModel(std::unique_ptr<MainScreenFacts> facts, MainScreenActions actions,
                  QObject* parent = nullptr);
  ~MainScreenModel() override;

  // The facts changed: each value that differs from the one last announced
  // is announced.
  void refresh();

  // The orb's and the big button's tap.
  Q_INVOKABLE void toggle();
  Q_INVOKABLE void openServerSelector();
  Q_INVOKABLE void openTariffSelector();
  Q_INVOKABLE void requestServerSwitch();
  Q_INVOKABLE void openAvailabilityScreen();
  Q_INVOKABLE void openMenu();

  bool connected() const;
  bool verifying() const;
  bool switching() const;
  // The switch loop runs, begun from an active tunnel.
  bool loopSwitching() const;
  // The switch loop or the tunnel monitor's switch runs.
  bool switchRunning() const;
  // The session's tunnel: up, or between two nodes while the monitor
  // replaces one. A tap on the orb or the big button leaves it.
  bool sessionHeld() const;
  bool connectingShown() const;
  // A connect, a disconnect or the switch loop: taps are dropped.
  bool busy() const;

  QString chipText() const;
  QColor chipTextColor() const;
  QColor chipDotColor() const;
  QColor chipFill() const;
  QColor chipBorder() const;
  QString semanticsValue() const;

  QString orbAsset() const;
  double glowOpacity() const;
  bool pulseRunning() const;
  bool toggleEnabled() const;

  bool menuEnabled() const { return bool(actions_.openMenu); }
  bool availabilityEnabled() const { return bool(actions_.openAvailabilityScreen); }
  bool serverCardEnabled() const;
  bool selectionIsAuto() const;
  QString selectionLabel() const;
  QString selectionSubtitle() const;
  QString flagAsset() const;
  QString signalAsset() const;
  bool signalSpinner() const;
  bool pingSpinner() const;
  QString pingFigure() const;
  QString pingUnit() const;
  bool daysSpinner() const;
  QString daysFigure() const;
  QString daysWord() const;
  bool gradientShown() const;

  QColor availColor() const;
  QColor availTile() const;
  QColor availBorder() const;
  QString availTitle() const;
  QString availSubtitle() const;
  QString availIcon() const;

  QString buttonLabel() const;
  QString arrowBefore() const;
  QString arrowAfter() const;
  bool buttonConnectedLook() const;
  QColor buttonTextColor() const;
  QColor buttonFillFrom() const;
  QColor buttonFillTo() const;
  QColor buttonBorder() const;
  double patternOpacity() const;
  double buttonOpacity() const;

  QString hintText() const;
  QString hintLink() const;

  static QString pingTitle() { return QStringLiteral("Пинг"); }
  static QString daysTitle() { return QStringLiteral("Доступно"); }
  static QString renewLabel() { return QStringLiteral("ПРОДЛИТЬ"); }

  bool windowVisible() const { return windowVisible_; }
  void setWindowVisible(bool visible);

 Q_SIGNALS:
  void connectedChanged();
  void verifyingChanged();
  void switchingChanged();
  void connectingShownChanged();
  void busyChanged();
  void chipTextChanged();
  void chipTextColorChanged();
  void chipDotColorChanged();
  void chipFillChanged();
  void chipBorderChanged();
  void semanticsValueChanged();
  void orbAssetChanged();
  void glowOpacityChanged();
  void pulseRunningChanged();
  void toggleEnabledChanged();
  void menuEnabledChanged();
  void availabilityEnabledChanged();
  void serverCardEnabledChanged();
  void selectionIsAutoChanged();
  void selectionLabelChanged();
  void selectionSubtitleChanged();
  void flagAssetChanged();
  void signalAssetChanged();
  void signalSpinnerChanged();
  void pingSpinnerChanged();
  void pingFigureChanged();
  void pingUnitChanged();
  void daysSpinnerChanged();
  void daysFigureChanged();
  void daysWordChanged();
  void gradientShownChanged();
  void availColorChanged();
  void availTileChanged();
  void availBorderChanged();
  void availTitleChanged();
  void availSubtitleChanged();
  void availIconChanged();
  void buttonLabelChanged();
  void arrowBeforeChanged();
  void arrowAfterChanged();
  void buttonConnectedLookChanged();
  void buttonTextColorChanged();
  void buttonFillFromChanged();
  void buttonFillToChanged();
  void buttonBorderChanged();
  void patternOpacityChanged();
  void buttonOpacityChanged();
  void hintTextChanged();
  void hintLinkChanged();
  void windowVisibleChanged();

 private:
  enum class Pill { verifying, connected, subscribed, unsubscribed };
  Pill pill() const;
  int64_t shownDays() const;
  static void run(const std::function<void()>& action);

  std::unique_ptr<MainScreenFacts> facts_;
  const MainScreenActions actions_;
  const ShellColors& colors_;
  bool windowVisible_ = true;
  // The values last announced, by property index.
  std::vector<QVariant> announced_;
};

#undef QEL_MAIN_VALUE

}  // namespace qel
