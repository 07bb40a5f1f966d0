/*
 * Backs the override sheet: the field's text, the override state as it stood when the sheet
 * opened, and the two buttons. apply and reset first close the sheet through the navigator and
 * only then call the screen. The screen pointer is copied before the close, so nothing is done if
 * the sheet was already closed or the screen has gone. pushOverrideSheet builds a new model on
 * every push.
 */
#include "app/screens/debug_log/override_sheet_model.h"

#include <QUrl>

#include "app/screens/debug_log/debug_log_screen_state.h"
#include "app/shell/navigator/navigator.h"
#include "app/shell/navigator/own_route.h"

namespace qel {

OverrideSheetModel::OverrideSheetModel(Navigator& navigator, DebugLogScreenState& screen, bool overrideActive)
    : navigator_(&navigator), screen_(&screen), overrideActive_(overrideActive) {}

void OverrideSheetModel::setText(const QString& text) {
  // Equal text is ignored, so the binding gets no needless textChanged.
  if (text == text_) return;
  text_ = text;
  emit textChanged();
}

QVariantMap OverrideSheetModel::texts() {
  return {
      {QStringLiteral("title"), QStringLiteral("Свой конфиг / vless://")},
      {QStringLiteral("description"),
       QStringLiteral("Вставь vless:// (vmess/trojan/ss) ссылку или полный xray-JSON. Туннель поднимется по нему "
                      "вместо серверного. iOS/macOS.")},
      {QStringLiteral("hint"), QStringLiteral("vless://… или {\"inbounds\":[…]}")},
      {QStringLiteral("reset"), QStringLiteral("Сбросить")},
      {QStringLiteral("apply"), QStringLiteral("Применить")},
  };
}

// False as well when the navigator no longer exists.
bool OverrideSheetModel::closeSheet() { return navigator_ && closeOwn(*navigator_, this); }

void OverrideSheetModel::apply() {
  // Text and screen are copied to locals before the close, so the call after it reads none of this
  // model's members.
  const std::string text = text_.toStdString();
  const QPointer<DebugLogScreenState> screen = screen_;
  if (!closeSheet() || !screen) return;
  screen->_applyOverride(text);
}

void OverrideSheetModel::reset() {
  const QPointer<DebugLogScreenState> screen = screen_;
  if (!closeSheet() || !screen) return;
  screen->_clearOverride();
}

RouteId pushOverrideSheet(Navigator& navigator, DebugLogScreenState& screen) {
  return navigator.push(RouteSpec::sheet(
      QString::fromLatin1(kOverrideSheetRouteName),
      QUrl(QStringLiteral("qrc:/qt/qml/Qel/screens/debug_log/OverrideSheet.qml")),
      std::make_unique<OverrideSheetModel>(navigator, screen, screen.overrideActive())));
}

}  // namespace qel
