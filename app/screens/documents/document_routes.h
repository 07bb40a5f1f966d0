// The route that shows one of the legal documents.
#pragma once

#include <QString>

#include "app/shell/legal_documents.h"
#include "app/shell/navigator/route.h"

namespace qel {

class RouteTable;

// A page; its back chevron closes it.
RouteSpec documentViewerRoute(const QString& title, const QString& assetPath);
RouteSpec documentViewerRoute(const LegalDocument& document);

// kDocumentRoute, built from its DocumentRouteArguments.
void addDocumentRoute(RouteTable& table);

}  // namespace qel
