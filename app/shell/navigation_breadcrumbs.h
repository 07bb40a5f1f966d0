// Records every change of the root navigator's stack as a breadcrumb of the
// error reports, so a report tells which screens led up to it.
#pragma once

#include "app/shell/navigator/navigator.h"

namespace qel {

class ErrorReporter;

class NavigationBreadcrumbs : public NavigatorObserver {
 public:
  explicit NavigationBreadcrumbs(ErrorReporter& reporter);

  void didPush(const Route& route, const Route* previous) override;
  void didPop(const Route& route, const Route* previous) override;
  void didRemove(const Route& route, const Route* previous) override;
  void didReplace(const Route& route, const Route& old) override;

 private:
  // Only route names go in: a route's model may hold an address or a code.
  void record(const char* state, const Route* from, const Route* to);

  ErrorReporter& reporter_;
};

}  // namespace qel
