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

struct SignInContext {
  AuthService& authService;
  ApiClient& apiClient;
  Navigator& navigator;
};

// The flow's first page, the welcome page.
RouteSpec welcomeRoute(const SignInContext& context);

}  // namespace qel
