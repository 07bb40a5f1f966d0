// The catalogue of the shared Russian texts of the availability, no-internet,
// server-blocked, change-connection, connection-error, whitelist,
// subscription-ended, notifications-permission and update screens, and the
// wording of day counts. C++ reads the static functions, QML the singleton
// `ShellStrings` with the same names: one source for both.
#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "app/shell/cpp_singleton.h"

// One fixed text: a constant QML property and a static function of the same
// name.
#define QEL_SHELL_TEXT(name, text)              \
  Q_PROPERTY(QString name READ name CONSTANT)   \
 public:                                        \
  static QString name() { return QStringLiteral(text); }

namespace qel {

class ShellStrings : public QObject, public CppSingleton<ShellStrings> {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

  // Availability check screen.
  QEL_SHELL_TEXT(availabilityTitle, "Проверка подключения")
  QEL_SHELL_TEXT(availabilityServicesTitle, "Доступность сервисов")
  QEL_SHELL_TEXT(availabilityLoadingTitle, "Проверяем подключение…")
  QEL_SHELL_TEXT(availabilityLoadingSubtitle, "Это займёт несколько секунд")
  QEL_SHELL_TEXT(availabilityAllOkTitle, "Интернет доступен")
  QEL_SHELL_TEXT(availabilityAllOkSubtitle, "Подключение работает без ограничений")
  QEL_SHELL_TEXT(availabilityPartialTitle, "Доступ ограничен")
  QEL_SHELL_TEXT(availabilityPartialSubtitle,
                 "Похоже, соединение работает только для разрешённых сервисов")
  QEL_SHELL_TEXT(availabilityNoneTitle, "Нет подключения")
  QEL_SHELL_TEXT(availabilityNoneSubtitle, "Проверьте сеть или попробуйте подключиться позже")
  QEL_SHELL_TEXT(availabilityServiceAvailable, "Доступен")
  QEL_SHELL_TEXT(availabilityServiceUnavailable, "Недоступен")
  QEL_SHELL_TEXT(availabilityNoResponse, " · Нет ответа")
  QEL_SHELL_TEXT(availabilityRetry, "ПРОВЕРИТЬ СНОВА")

  // No-internet screen.
  QEL_SHELL_TEXT(noInternetTitle, "НЕТ ИНТЕРНЕТА")
  QEL_SHELL_TEXT(noInternetText,
                 "Проверь Wi-Fi или мобильную сеть — мы попробуем снова, как только связь появится")
  QEL_SHELL_TEXT(noInternetRetry, "ПОПРОБОВАТЬ СНОВА")

  // Server-blocked screen, blocked and whitelist modes.
  QEL_SHELL_TEXT(blockedTitle, "КАЖЕТСЯ НАС БЛОКИРУЮТ")
  QEL_SHELL_TEXT(blockedWhitelistTitle, "РАБОТАЕМ НАД БЛОКИРОВКАМИ")
  QEL_SHELL_TEXT(blockedText, "Напиши в поддержку — мы разберёмся")
  QEL_SHELL_TEXT(blockedWhitelistText,
                 "Сервис временно недоступен в этой сети — мы уже работаем над тем, чтобы он "
                 "снова заработал в режиме блокировок")
  QEL_SHELL_TEXT(blockedRetry, "ПОПРОБОВАТЬ СНОВА")
  QEL_SHELL_TEXT(blockedChangeConnection, "ИЗМЕНИТЬ ПОДКЛЮЧЕНИЕ")
  QEL_SHELL_TEXT(blockedWriteSupport, "НАПИСАТЬ В ПОДДЕРЖКУ")

  // Change-connection sheet.
  QEL_SHELL_TEXT(changeConnectionTitle, "Изменение подключения")
  QEL_SHELL_TEXT(changeConnectionHint, "Сервер от поддержки")
  QEL_SHELL_TEXT(changeConnectionBullet, "•")
  QEL_SHELL_TEXT(changeConnectionApply, "ПРИМЕНИТЬ")

  // Connection-error sheet.
  QEL_SHELL_TEXT(connectionErrorTitle, "НЕ УДАЛОСЬ ПОДКЛЮЧИТЬСЯ")
  QEL_SHELL_TEXT(connectionErrorText,
                 "Попробуй переподключиться или выбрать другой сервер. Если не помогло — ")
  QEL_SHELL_TEXT(connectionErrorSupportLink, "напиши нам в поддержку")
  QEL_SHELL_TEXT(connectionErrorChooseServer, "ВЫБРАТЬ СЕРВЕР")
  QEL_SHELL_TEXT(connectionErrorReconnect, "ПЕРЕПОДКЛЮЧИТЬСЯ")

  // Manual-mode error sheet.
  QEL_SHELL_TEXT(manualErrorTitle, "НЕ УДАЛОСЬ ПОДКЛЮЧИТЬСЯ")
  QEL_SHELL_TEXT(manualErrorText,
                 "Этот сервер недоступен. Попробуй автоматический выбор сервера или выбери "
                 "другой.")
  QEL_SHELL_TEXT(manualErrorAutoServer, "АВТОМАТИЧЕСКИЙ СЕРВЕР")
  QEL_SHELL_TEXT(manualErrorOtherServer, "ВЫБРАТЬ ДРУГОЙ СЕРВЕР")

  // Whitelist sheet.
  QEL_SHELL_TEXT(whitelistTitle, "УЧИМСЯ РАБОТАТЬ\nС БЕЛЫМИ СПИСКАМИ")
  QEL_SHELL_TEXT(whitelistText,
                 "Похоже, твой провайдер пропускает только разрешённые сайты. Мы пока не умеем "
                 "такое обходить — но уже работаем над этим.")
  QEL_SHELL_TEXT(whitelistOk, "ПОНЯТНО")

  // Subscription-ended sheet.
  QEL_SHELL_TEXT(subscriptionEndedTitle, "Подписка закончилась")
  QEL_SHELL_TEXT(subscriptionEndedText, "Продли подписку — и снова в деле")
  QEL_SHELL_TEXT(subscriptionEndedRenew, "Продлить подписку")

  // Notifications permission screen.
  QEL_SHELL_TEXT(notificationsTitle, "ВКЛЮЧИ\nУВЕДОМЛЕНИЯ")
  QEL_SHELL_TEXT(notificationsText,
                 "Расскажем об изменениях в работе сервиса и пришлём актуальные акции")
  QEL_SHELL_TEXT(notificationsServerChanges,
                 "Сразу узнаешь, если сервер изменится или появится новая локация")
  QEL_SHELL_TEXT(notificationsDiscounts, "Не пропустишь скидки и спецпредложения по подписке")
  QEL_SHELL_TEXT(notificationsEnable, "ВКЛЮЧИТЬ")
  QEL_SHELL_TEXT(notificationsNotNow, "НЕ СЕЙЧАС")

  // Update sheet: titles by phase, body texts, buttons.
  QEL_SHELL_TEXT(winUpdateAvailableTitle, "ВЫШЛО ОБНОВЛЕНИЕ")
  QEL_SHELL_TEXT(winUpdateDownloadingTitle, "СКАЧИВАЕМ")
  QEL_SHELL_TEXT(winUpdateVerifyingTitle, "ПРОВЕРЯЕМ ФАЙЛ")
  QEL_SHELL_TEXT(winUpdateLaunchingTitle, "ЗАПУСКАЕМ УСТАНОВЩИК")
  QEL_SHELL_TEXT(winUpdateFailedTitle, "ОБНОВЛЕНИЕ НЕ УСТАНОВЛЕНО")
  QEL_SHELL_TEXT(winUpdateInstallText,
                 "VPN отключится, приложение закроется и откроется установщик.")
  QEL_SHELL_TEXT(winUpdateChecksumText,
                 "Сверяем контрольную сумму: запустим только тот файл, который выпустили мы.")
  QEL_SHELL_TEXT(winUpdateNetworkFailedText,
                 "Файл не докачался. Проверь соединение и попробуй снова.")
  QEL_SHELL_TEXT(winUpdateChecksumFailedText,
                 "Контрольная сумма не совпала — файл повреждён или подменён. Мы его удалили.")
  QEL_SHELL_TEXT(winUpdateStorageFailedText,
                 "Некуда сохранить файл: проверь свободное место на диске.")
  QEL_SHELL_TEXT(winUpdateLaunchFailedText, "Установщик не запустился. Скачай его вручную.")
  QEL_SHELL_TEXT(winUpdateUpdate, "ОБНОВИТЬ")
  QEL_SHELL_TEXT(winUpdateLater, "ПОЗЖЕ")
  QEL_SHELL_TEXT(winUpdateCancel, "ОТМЕНА")
  QEL_SHELL_TEXT(winUpdateRetry, "ПОВТОРИТЬ")
  QEL_SHELL_TEXT(winUpdateOpenInBrowser, "СКАЧАТЬ В БРАУЗЕРЕ")

 public:
  // " · " + n + " мс"
  Q_INVOKABLE static QString availabilityPingMs(qint64 milliseconds);
  // a + " из " + b + " доступны"
  Q_INVOKABLE static QString availabilityCount(qint64 available, qint64 total);
  // a + " из " + b + " МБ"; both already formatted.
  Q_INVOKABLE static QString winUpdateBytes(const QString& received, const QString& total);
  // "Версия " + v
  Q_INVOKABLE static QString winUpdateVersionLine(const QString& version);

  // The form of "день" that agrees with `count` ("ДЕНЬ", "ДНЯ" or
  // "ДНЕЙ"); a negative count is worded like its absolute value. Defined for
  // every 64-bit integer, the most negative one included.
  Q_INVOKABLE static QString _daysWord(qint64 count);

 private:
  friend class CppSingleton<ShellStrings>;
  ShellStrings() = default;
};

}  // namespace qel

#undef QEL_SHELL_TEXT
