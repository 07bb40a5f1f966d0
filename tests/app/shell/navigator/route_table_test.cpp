// The named routes: each name its own builder, any other name "/login".
#include <gtest/gtest.h>

#include <stdexcept>

#include "app/shell/navigator/route_table.h"

namespace qel {
namespace {

// Each builder made here ignores its arguments and names no route; its page carries only the view,
// so a check that the built spec has the asked-for name shows that the table, not the builder,
// sets that name.
RouteTable::Builder builderOf(const char* view) {
  return [view](const QVariant&) { return RouteSpec::page({}, QUrl(QString::fromLatin1(view))); };
}

TEST(RouteTable, EachNameIsBuiltByItsBuilderAndAnyOtherByTheLoginOne) {
  RouteTable table;
  table.add("/", builderOf("home.qml"));
  table.add("/main", builderOf("main.qml"));
  table.add("/login", builderOf("login.qml"));
  table.add("/notifications-permission", builderOf("notifications.qml"));
  const struct {
    const char* name;
    const char* view;
  } cases[] = {
      {"/", "home.qml"},
      {"/main", "main.qml"},
      {"/login", "login.qml"},
      {"/notifications-permission", "notifications.qml"},
      {"/connectivity_overlay", "login.qml"},
      {"", "login.qml"},
      {"/main/", "login.qml"},
  };
  // Lookup is by exact name. "/main/" differs from "/main" by its slash, and "" matches nothing,
  // so both fall to the "/login" builder, as does any unregistered name.
  for (const auto& c : cases) {
    const RouteSpec spec = table.build(QString::fromLatin1(c.name));
    EXPECT_EQ(spec.view.toString(), c.view) << c.name;
    EXPECT_EQ(spec.name, c.name) << "the route keeps the name it was asked for";
    EXPECT_EQ(spec.kind, Route::Page) << c.name;
  }
}

TEST(RouteTable, ArgumentsReachTheBuilderAndALaterBuilderReplacesTheFirst) {
  RouteTable table;
  QVariant seen;
  table.add("/main", builderOf("first.qml"));
  // A second add under "/main" replaces the first builder; build hands this one the argument 7,
  // which it records in seen.
  table.add("/main", [&seen](const QVariant& arguments) {
    seen = arguments;
    return RouteSpec::page({}, QUrl("second.qml"));
  });
  EXPECT_EQ(table.build("/main", 7).view.toString(), "second.qml");
  EXPECT_EQ(seen, QVariant(7));
}

// With no "/login" builder there is nothing to fall back to, so building an unknown name throws
// std::out_of_range.
TEST(RouteTable, WithoutALoginBuilderAnUnknownNameThrows) {
  RouteTable table;
  table.add("/main", builderOf("main.qml"));
  EXPECT_FALSE(table.has("/login"));
  EXPECT_THROW(table.build("/elsewhere"), std::out_of_range);
}

}  // namespace
}  // namespace qel
