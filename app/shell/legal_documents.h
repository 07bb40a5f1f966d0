// The two legal documents and the named route that shows one: the document
// screens register it, the sign-in flow and the menu open it by name with
// DocumentRouteArguments.
#pragma once

#include <QMetaType>
#include <QString>

namespace qel {

struct LegalDocument {
  const char* title;
  const char* assetPath;
};

inline constexpr LegalDocument kTermsOfUse{"Пользовательское соглашение",
                                           "assets/docs/Пользовательское соглашение.txt"};
inline constexpr LegalDocument kPrivacyPolicy{"Политика конфиденциальности",
                                              "assets/docs/Политика конфиденциальности.txt"};

inline constexpr char kDocumentRoute[] = "document";

struct DocumentRouteArguments {
  QString title;
  QString assetPath;

  static DocumentRouteArguments of(const LegalDocument& document) {
    return {QString::fromUtf8(document.title), QString::fromUtf8(document.assetPath)};
  }
};

}  // namespace qel

Q_DECLARE_METATYPE(qel::DocumentRouteArguments)
