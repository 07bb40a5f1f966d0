/*
 * Checks every text the shell shows against a hand-written table of expected UTF-8 strings,
 * reading each one both through ShellStrings' static accessor and through the same-named property
 * QML reads. Each row pairs a property name with its accessor, so one row exercises both paths. A
 * sweep over the meta-object then proves the class exposes nothing the table lacks. The remaining
 * tests cover the formatters that splice numbers or strings into fixed text, and the rule that
 * picks the day word for a count.
 */
#include "app/shell/shell_strings.h"

#include <gtest/gtest.h>

#include <QMetaProperty>

#include <cstdint>
#include <limits>
#include <map>

namespace qel {
namespace {

using S = ShellStrings;

// One row per text: the property name QML uses, the static no-argument accessor that returns the
// same text in C++, and the expected bytes as a UTF-8 literal.
struct Text {
  const char* name;
  QString (*read)();
  const char* expected;
};

// Written out from the screens' texts, not from the catalogue's source.
const Text kTexts[] = {
    {"availabilityTitle", &S::availabilityTitle, "Проверка подключения"},
    {"availabilityServicesTitle", &S::availabilityServicesTitle, "Доступность сервисов"},
    {"availabilityLoadingTitle", &S::availabilityLoadingTitle, "Проверяем подключение…"},
    {"availabilityLoadingSubtitle", &S::availabilityLoadingSubtitle, "Это займёт несколько секунд"},
    {"availabilityAllOkTitle", &S::availabilityAllOkTitle, "Интернет доступен"},
    {"availabilityAllOkSubtitle", &S::availabilityAllOkSubtitle,
     "Подключение работает без ограничений"},
    {"availabilityPartialTitle", &S::availabilityPartialTitle, "Доступ ограничен"},
    {"availabilityPartialSubtitle", &S::availabilityPartialSubtitle,
     "Похоже, соединение работает только для разрешённых сервисов"},
    {"availabilityNoneTitle", &S::availabilityNoneTitle, "Нет подключения"},
    {"availabilityNoneSubtitle", &S::availabilityNoneSubtitle,
     "Проверьте сеть или попробуйте подключиться позже"},
    {"availabilityServiceAvailable", &S::availabilityServiceAvailable, "Доступен"},
    {"availabilityServiceUnavailable", &S::availabilityServiceUnavailable, "Недоступен"},
    {"availabilityNoResponse", &S::availabilityNoResponse, " · Нет ответа"},
    {"availabilityRetry", &S::availabilityRetry, "ПРОВЕРИТЬ СНОВА"},
    {"noInternetTitle", &S::noInternetTitle, "НЕТ ИНТЕРНЕТА"},
    {"noInternetText", &S::noInternetText,
     "Проверь Wi-Fi или мобильную сеть — мы попробуем снова, как только связь появится"},
    {"noInternetRetry", &S::noInternetRetry, "ПОПРОБОВАТЬ СНОВА"},
    {"blockedTitle", &S::blockedTitle, "КАЖЕТСЯ НАС БЛОКИРУЮТ"},
    {"blockedWhitelistTitle", &S::blockedWhitelistTitle, "РАБОТАЕМ НАД БЛОКИРОВКАМИ"},
    {"blockedText", &S::blockedText, "Напиши в поддержку — мы разберёмся"},
    {"blockedWhitelistText", &S::blockedWhitelistText,
     "Сервис временно недоступен в этой сети — мы уже работаем над тем, чтобы он снова заработал "
     "в режиме блокировок"},
    {"blockedRetry", &S::blockedRetry, "ПОПРОБОВАТЬ СНОВА"},
    {"blockedChangeConnection", &S::blockedChangeConnection, "ИЗМЕНИТЬ ПОДКЛЮЧЕНИЕ"},
    {"blockedWriteSupport", &S::blockedWriteSupport, "НАПИСАТЬ В ПОДДЕРЖКУ"},
    {"changeConnectionTitle", &S::changeConnectionTitle, "Изменение подключения"},
    {"changeConnectionHint", &S::changeConnectionHint, "Сервер от поддержки"},
    {"changeConnectionBullet", &S::changeConnectionBullet, "•"},
    {"changeConnectionApply", &S::changeConnectionApply, "ПРИМЕНИТЬ"},
    {"connectionErrorTitle", &S::connectionErrorTitle, "НЕ УДАЛОСЬ ПОДКЛЮЧИТЬСЯ"},
    {"connectionErrorText", &S::connectionErrorText,
     "Попробуй переподключиться или выбрать другой сервер. Если не помогло — "},
    {"connectionErrorSupportLink", &S::connectionErrorSupportLink, "напиши нам в поддержку"},
    {"connectionErrorChooseServer", &S::connectionErrorChooseServer, "ВЫБРАТЬ СЕРВЕР"},
    {"connectionErrorReconnect", &S::connectionErrorReconnect, "ПЕРЕПОДКЛЮЧИТЬСЯ"},
    {"manualErrorTitle", &S::manualErrorTitle, "НЕ УДАЛОСЬ ПОДКЛЮЧИТЬСЯ"},
    {"manualErrorText", &S::manualErrorText,
     "Этот сервер недоступен. Попробуй автоматический выбор сервера или выбери другой."},
    {"manualErrorAutoServer", &S::manualErrorAutoServer, "АВТОМАТИЧЕСКИЙ СЕРВЕР"},
    {"manualErrorOtherServer", &S::manualErrorOtherServer, "ВЫБРАТЬ ДРУГОЙ СЕРВЕР"},
    {"whitelistTitle", &S::whitelistTitle, "УЧИМСЯ РАБОТАТЬ\nС БЕЛЫМИ СПИСКАМИ"},
    {"whitelistText", &S::whitelistText,
     "Похоже, твой провайдер пропускает только разрешённые сайты. Мы пока не умеем такое обходить "
     "— но уже работаем над этим."},
    {"whitelistOk", &S::whitelistOk, "ПОНЯТНО"},
    {"subscriptionEndedTitle", &S::subscriptionEndedTitle, "Подписка закончилась"},
    {"subscriptionEndedText", &S::subscriptionEndedText, "Продли подписку — и снова в деле"},
    {"subscriptionEndedRenew", &S::subscriptionEndedRenew, "Продлить подписку"},
    {"notificationsTitle", &S::notificationsTitle, "ВКЛЮЧИ\nУВЕДОМЛЕНИЯ"},
    {"notificationsText", &S::notificationsText,
     "Расскажем об изменениях в работе сервиса и пришлём актуальные акции"},
    {"notificationsServerChanges", &S::notificationsServerChanges,
     "Сразу узнаешь, если сервер изменится или появится новая локация"},
    {"notificationsDiscounts", &S::notificationsDiscounts,
     "Не пропустишь скидки и спецпредложения по подписке"},
    {"notificationsEnable", &S::notificationsEnable, "ВКЛЮЧИТЬ"},
    {"notificationsNotNow", &S::notificationsNotNow, "НЕ СЕЙЧАС"},
    {"winUpdateAvailableTitle", &S::winUpdateAvailableTitle, "ВЫШЛО ОБНОВЛЕНИЕ"},
    {"winUpdateDownloadingTitle", &S::winUpdateDownloadingTitle, "СКАЧИВАЕМ"},
    {"winUpdateVerifyingTitle", &S::winUpdateVerifyingTitle, "ПРОВЕРЯЕМ ФАЙЛ"},
    {"winUpdateLaunchingTitle", &S::winUpdateLaunchingTitle, "ЗАПУСКАЕМ УСТАНОВЩИК"},
    {"winUpdateFailedTitle", &S::winUpdateFailedTitle, "ОБНОВЛЕНИЕ НЕ УСТАНОВЛЕНО"},
    {"winUpdateInstallText", &S::winUpdateInstallText,
     "VPN отключится, приложение закроется и откроется установщик."},
    {"winUpdateChecksumText", &S::winUpdateChecksumText,
     "Сверяем контрольную сумму: запустим только тот файл, который выпустили мы."},
    {"winUpdateNetworkFailedText", &S::winUpdateNetworkFailedText,
     "Файл не докачался. Проверь соединение и попробуй снова."},
    {"winUpdateChecksumFailedText", &S::winUpdateChecksumFailedText,
     "Контрольная сумма не совпала — файл повреждён или подменён. Мы его удалили."},
    {"winUpdateStorageFailedText", &S::winUpdateStorageFailedText,
     "Некуда сохранить файл: проверь свободное место на диске."},
    {"winUpdateLaunchFailedText", &S::winUpdateLaunchFailedText,
     "Установщик не запустился. Скачай его вручную."},
    {"winUpdateUpdate", &S::winUpdateUpdate, "ОБНОВИТЬ"},
    {"winUpdateLater", &S::winUpdateLater, "ПОЗЖЕ"},
    {"winUpdateCancel", &S::winUpdateCancel, "ОТМЕНА"},
    {"winUpdateRetry", &S::winUpdateRetry, "ПОВТОРИТЬ"},
    {"winUpdateOpenInBrowser", &S::winUpdateOpenInBrowser, "СКАЧАТЬ В БРАУЗЕРЕ"},
};

TEST(ShellStrings, EveryTextIsByteExactInCppAndAsProperty) {
  std::map<QString, QString> expected;
  for (const Text& text : kTexts) {
    SCOPED_TRACE(text.name);
    // Encoding the accessor's result back to UTF-8 and comparing bytes checks the exact
    // characters. A string with three dots where the row has the single ellipsis character fails
    // here.
    const QByteArray bytes = text.read().toUtf8();
    EXPECT_EQ(bytes, QByteArray(text.expected));
    // QObject::property looks the name up in the meta-object. A misspelt row name yields an
    // invalid QVariant whose empty string differs from the accessor's non-empty text.
    EXPECT_EQ(S::instance().property(text.name).toString(), text.read());
    // Keyed by name, so two rows with the same name collapse into one entry.
    expected[text.name] = text.read();
  }
  // Every property QML sees is one of the table's texts.
  const QMetaObject& meta = S::staticMetaObject;
  std::map<QString, QString> seen;
  // Starting at propertyOffset skips QObject's inherited objectName, so only the class's own
  // properties are swept.
  for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
    const QMetaProperty property = meta.property(i);
    // Each text must be declared CONSTANT, so QML reads it once and expects no change
    // notification.
    EXPECT_TRUE(property.isConstant()) << property.name();
    seen[property.name()] = property.read(&S::instance()).toString();
  }
  // Equal maps mean the properties and the table match both ways. A property without a row, or a
  // row without a property, makes the maps differ.
  EXPECT_EQ(seen, expected);
}

TEST(ShellStrings, Formatters) {
  struct Case {
    QString got;
    const char* expected;
  };
  // The formatters only splice their arguments into fixed text. 12345 gets no padding or digit
  // grouping, and empty strings pass through as they are: they leave a double space in the byte
  // line and a bare trailing space after the version word.
  const Case cases[] = {
      {S::availabilityPingMs(0), " · 0 мс"},
      {S::availabilityPingMs(87), " · 87 мс"},
      {S::availabilityPingMs(12345), " · 12345 мс"},
      {S::availabilityCount(0, 0), "0 из 0 доступны"},
      {S::availabilityCount(3, 5), "3 из 5 доступны"},
      {S::winUpdateBytes("12.4", "80.0"), "12.4 из 80.0 МБ"},
      {S::winUpdateBytes("", ""), " из  МБ"},
      {S::winUpdateVersionLine("1.4.0"), "Версия 1.4.0"},
      {S::winUpdateVersionLine(""), "Версия "},
  };
  // Compared as UTF-8 bytes, as in the table test, so the exact separator and space characters
  // count.
  for (const Case& c : cases) EXPECT_EQ(c.got.toUtf8(), QByteArray(c.expected));
}

TEST(ShellStrings, DaysWordAgreesWithTheCount) {
  // kMin has no positive counterpart in int64, yet it must still get ДНЕЙ, the word its last
  // digits 08 call for.
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kIntMin = std::numeric_limits<int32_t>::min();
  constexpr int64_t kIntMax = std::numeric_limits<int32_t>::max();
  struct Case {
    int64_t count;
    const char* word;
  };
  // The expected words follow agreement on the last two digits. A last digit of 1 gives ДЕНЬ and 2
  // to 4 give ДНЯ, unless the last two digits are 11 to 14, which, like every other ending, give
  // ДНЕЙ. So 21 and 101 give ДЕНЬ, 22 gives ДНЯ, and 0, 111 and 112 give ДНЕЙ. Negative counts
  // take the word of their magnitude: −21 gives ДЕНЬ and −2 gives ДНЯ.
  const Case cases[] = {
      {1, "ДЕНЬ"},    {2, "ДНЯ"},     {3, "ДНЯ"},      {4, "ДНЯ"},      {5, "ДНЕЙ"},
      {11, "ДНЕЙ"},   {12, "ДНЕЙ"},   {14, "ДНЕЙ"},    {20, "ДНЕЙ"},    {21, "ДЕНЬ"},
      {22, "ДНЯ"},    {25, "ДНЕЙ"},   {101, "ДЕНЬ"},   {111, "ДНЕЙ"},   {112, "ДНЕЙ"},
      {0, "ДНЕЙ"},    {-1, "ДЕНЬ"},   {-2, "ДНЯ"},     {-11, "ДНЕЙ"},   {-21, "ДЕНЬ"},
      {-112, "ДНЕЙ"},
      // 9223372036854775807, -9223372036854775808, 2147483647, -2147483648
      {kMax, "ДНЕЙ"}, {kMin, "ДНЕЙ"}, {kIntMax, "ДНЕЙ"}, {kIntMin, "ДНЕЙ"},
      {kMax - 6, "ДЕНЬ"}, {kMin + 6, "ДНЯ"},  // ...801 and -...802
  };
  // kMax − 6 ends in 801 and kMin + 6 in 802. Cut to 32 bits they would become −7 and 6, both
  // ДНЕЙ, so these two rows catch a count narrowed before its digits are taken.
  for (const Case& c : cases)
    EXPECT_EQ(S::_daysWord(c.count).toUtf8(), QByteArray(c.word)) << c.count;
}

}  // namespace
}  // namespace qel
