// The pages of the sign-in flow as routes: each builder makes a page's
// controller and its route, and turns what the page asks for into route
// changes. Connections live as long as the page's controller, so a page
// that is gone asks for nothing.
#pragma once

#include "app/shell/navigator/route.h"

namespace qel {

class ApiClient;
class AuthService;
class Navigator;
class QelAuthProvider;

struct SignInContext {
  AuthService& authService;
  ApiClient& apiClient;
  Navigator& navigator;
};

// The flow's first page, the welcome page.
RouteSpec welcomeRoute(const SignInContext& context);

// The sign-in flow's first page, bound to the provider's token store and its
// own backend client; the root view shows it as "/login". It lives with the
// flow rather than on the provider, which sits in a layer below the pages.
RouteSpec buildAuthFlow(QelAuthProvider& provider, Navigator& navigator);

}  // namespace qel
