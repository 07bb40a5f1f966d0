// The two legal documents and the route that shows one of them.
#pragma once

#include <QString>

#include "app/shell/navigator/route.h"

namespace qel {

struct LegalDocument {
  const char* title;
  const char* assetPath;
};

inline constexpr LegalDocument kTermsOfUse{"Пользовательское соглашение",
                                           "assets/docs/Пользовательское соглашение.txt"};
inline constexpr LegalDocument kPrivacyPolicy{"Политика конфиденциальности",
                                              "assets/docs/Политика конфиденциальности.txt"};

// A page; its back chevron closes it.
RouteSpec documentViewerRoute(const QString& title, const QString& assetPath);
RouteSpec documentViewerRoute(const LegalDocument& document);

}  // namespace qel
