// The named routes of the root view: a builder for each name. Each screen
// registers its own; a name without a builder opens "/login".
#pragma once

#include <QString>
#include <QVariant>

#include <functional>
#include <map>

#include "app/shell/navigator/route.h"

namespace qel {

class RouteTable {
 public:
  static constexpr char kHome[] = "/";
  static constexpr char kMain[] = "/main";
  static constexpr char kLogin[] = "/login";
  static constexpr char kNotificationsPermission[] = "/notifications-permission";

  using Builder = std::function<RouteSpec(const QVariant& arguments)>;

  // A second builder for a name replaces the first.
  void add(const QString& name, Builder builder);
  bool has(const QString& name) const;
  // The route of that name, named so; an unknown name is built by the
  // "/login" builder. Throws std::out_of_range when that one is missing too.
  RouteSpec build(const QString& name, const QVariant& arguments = {}) const;

 private:
  std::map<QString, Builder> builders_;
};

}  // namespace qel
