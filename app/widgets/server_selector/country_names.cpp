/*
 * Maps lower-case country codes to Russian display names and to flag asset paths. Both tables are
 * function-local statics, built on first call and returned by reference after that. countryLabel
 * falls back to the upper-cased code when it has no name. flagAsset falls back to the placeholder
 * unless the code passes the two-letter check and is in the drawn set.
 */
#include "app/widgets/server_selector/country_names.h"

namespace qel {

const std::map<std::string, QString>& _countryNames() {
  // Keys are lower-case and lookups are exact, so "DE" finds no entry here.
  static const std::map<std::string, QString> names = {
      {"ad", QStringLiteral("Андорра")},       {"ae", QStringLiteral("ОАЭ")},
      {"am", QStringLiteral("Армения")},       {"at", QStringLiteral("Австрия")},
      {"au", QStringLiteral("Австралия")},     {"az", QStringLiteral("Азербайджан")},
      {"be", QStringLiteral("Бельгия")},       {"bg", QStringLiteral("Болгария")},
      {"br", QStringLiteral("Бразилия")},      {"by", QStringLiteral("Беларусь")},
      {"ca", QStringLiteral("Канада")},        {"ch", QStringLiteral("Швейцария")},
      {"cl", QStringLiteral("Чили")},          {"co", QStringLiteral("Колумбия")},
      {"cr", QStringLiteral("Коста-Рика")},    {"cu", QStringLiteral("Куба")},
      {"cy", QStringLiteral("Кипр")},          {"cz", QStringLiteral("Чехия")},
      {"de", QStringLiteral("Германия")},      {"dk", QStringLiteral("Дания")},
      {"ee", QStringLiteral("Эстония")},       {"es", QStringLiteral("Испания")},
      {"fi", QStringLiteral("Финляндия")},     {"fr", QStringLiteral("Франция")},
      {"gb", QStringLiteral("Великобритания")}, {"ge", QStringLiteral("Грузия")},
      {"gr", QStringLiteral("Греция")},        {"gt", QStringLiteral("Гватемала")},
      {"hr", QStringLiteral("Хорватия")},      {"hu", QStringLiteral("Венгрия")},
      {"id", QStringLiteral("Индонезия")},     {"ie", QStringLiteral("Ирландия")},
      {"il", QStringLiteral("Израиль")},       {"in", QStringLiteral("Индия")},
      {"is", QStringLiteral("Исландия")},      {"it", QStringLiteral("Италия")},
      {"jp", QStringLiteral("Япония")},        {"kr", QStringLiteral("Южная Корея")},
      {"kz", QStringLiteral("Казахстан")},     {"lt", QStringLiteral("Литва")},
      {"lv", QStringLiteral("Латвия")},        {"me", QStringLiteral("Черногория")},
      {"my", QStringLiteral("Малайзия")},      {"nl", QStringLiteral("Нидерланды")},
      {"no", QStringLiteral("Норвегия")},      {"nz", QStringLiteral("Новая Зеландия")},
      {"pa", QStringLiteral("Панама")},        {"ph", QStringLiteral("Филиппины")},
      {"pl", QStringLiteral("Польша")},        {"pr", QStringLiteral("Пуэрто-Рико")},
      {"qa", QStringLiteral("Катар")},         {"ro", QStringLiteral("Румыния")},
      {"ru", QStringLiteral("Россия")},        {"se", QStringLiteral("Швеция")},
      {"sg", QStringLiteral("Сингапур")},      {"sl", QStringLiteral("Сьерра-Леоне")},
      {"th", QStringLiteral("Таиланд")},       {"tn", QStringLiteral("Тунис")},
      {"tr", QStringLiteral("Турция")},        {"ua", QStringLiteral("Украина")},
      {"us", QStringLiteral("США")},           {"uz", QStringLiteral("Узбекистан")},
      {"vn", QStringLiteral("Вьетнам")},       {"za", QStringLiteral("ЮАР")},
  };
  return names;
}

QString countryLabel(const std::string& countryCode) {
  const auto& names = _countryNames();
  const auto it = names.find(countryCode);
  // An unknown code shows as itself in capitals: "xk" -> "XK"; "DE" also reads "DE", since it
  // misses the lower-case keys.
  return it != names.end() ? it->second : QString::fromStdString(countryCode).toUpper();
}

const std::set<std::string>& drawnFlags() {
  // Every code here also has a name in the table above; many named countries, e.g. "us", have no
  // drawn flag.
  static const std::set<std::string> codes = {"at", "be", "de", "ee", "fi", "fr", "ie",
                                              "it", "jp", "lt", "nl", "pl", "ru", "se", "ua"};
  return codes;
}

namespace {

bool isTwoLetterCode(const std::string& code) {
  // Only ASCII a-z passes, so upper-case letters, digits, other lengths and path characters all
  // fail.
  return code.size() == 2 && code[0] >= 'a' && code[0] <= 'z' && code[1] >= 'a' && code[1] <= 'z';
}

}  // namespace

QString flagAsset(const std::string& countryCode) {
  // The code is validated before it enters the path: "de" -> "assets/flags/de.svg", while "us" or
  // "../x" -> the placeholder.
  if (!isTwoLetterCode(countryCode) || !drawnFlags().contains(countryCode))
    return QString::fromLatin1(kFlagPlaceholder);
  // fromLatin1 is exact here because the code was checked to be ASCII letters.
  return QStringLiteral("assets/flags/%1.svg").arg(QString::fromLatin1(countryCode.c_str()));
}

}  // namespace qel
