// The root state and its view, started as the program starts them: the
// bootstrap reads what the store holds now.
#pragma once

#include <QStringList>

#include <memory>
#include <utility>

#include "app/services/api/api_client.h"
#include "app/services/auth/qel_auth_provider.h"
#include "app/shell/product_qel.h"
#include "app/shell/shell_app_state.h"
#include "app/wiring/shell_routes.h"
#include "support/event_loop/run_until.h"
#include "support/view_harness/view_harness.h"

namespace qel::testing {

struct RunningRoot {
  explicit RunningRoot(ApiSettings signIn, bool bootstrap = true, QString suite = QStringLiteral("root_view"))
      : product(std::make_unique<QelAuthProvider>(std::move(signIn))), harness(std::move(suite)) {
    addShellRoutes(shell);
    harness.load(QStringLiteral("shell/RootView.qml"), {{"shell", QVariant::fromValue(&shell)}});
    if (!bootstrap) return;
    shell.build();
    EXPECT_TRUE(RunUntil([&] { return !shell.waiting(); }));
    harness.settle();
  }
  QStringList names() {
    QStringList out;
    for (const Route* route : shell.navigator().routes()) out << route->name();
    return out;
  }
  QString top() { return shell.navigator().top()->name(); }
  // Turns the loop until `name` is on top and drawn.
  bool waitForTop(const QString& name) {
    const bool there = RunUntil([&] { return top() == name; });
    harness.settle();
    return there;
  }
  ProductQel product;
  ShellAppState shell{product};
  // Goes first: the view binds to the state.
  ViewHarness harness;
};

}  // namespace qel::testing
