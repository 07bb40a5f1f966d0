/*
 * Maps route names to builders; build falls back to the "/login" builder for an unknown name and
 * throws when that builder is absent too.
 */
#include "app/shell/navigator/route_table.h"

#include <stdexcept>

namespace qel {

void RouteTable::add(const QString& name, Builder builder) {
  builders_.insert_or_assign(name, std::move(builder));
}

bool RouteTable::has(const QString& name) const { return builders_.contains(name); }

RouteSpec RouteTable::build(const QString& name, const QVariant& arguments) const {
  auto found = builders_.find(name);
  if (found == builders_.end()) found = builders_.find(QString::fromLatin1(kLogin));
  if (found == builders_.end())
    throw std::out_of_range("no route builder for " + name.toStdString() + " nor for /login");
  RouteSpec spec = found->second(arguments);
  // The spec keeps the requested name even when the login builder made it.
  spec.name = name;
  return spec;
}

}  // namespace qel
