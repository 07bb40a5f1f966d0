/*
 * Holds the table of named scenarios, each a function run on a DemoWorld after the demo data is
 * loaded. A scenario may replace the backend's default replies, script one-off replies, store
 * mirror lists in the program's preferences, register files with the outside world, or set
 * onAccountDeleted, and each adds notes for the console. deadHost gives a scenario hosts that
 * refuse connections, which the world keeps alive for the run.
 */
#include "local_backend/scenarios.h"

#include <QCryptographicHash>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <random>

#include "app/services/api/backend_address_store.h"
#include "app/services/storage/preferences.h"
#include "fake_backend/fake_backend.h"
#include "fake_backend/loopback_hosts.h"
#include "local_backend/demo_data.h"
#include "local_backend/outside_world.h"

namespace qel {
namespace {

using testing::FakeBackend;
using testing::ScriptedReply;

// The routes of the sign-in flow, which a blocked primary still serves so
// that a person gets as far as the main screen.
bool signsIn(const std::string& path) {
  // rfind(prefix, 0) == 0 is a prefix test: every path under /v1/auth/email/ or /v1/auth/telegram/
  // counts, but only the exact /v1/auth/refresh.
  return path.rfind("/v1/auth/email/", 0) == 0 || path.rfind("/v1/auth/telegram/", 0) == 0 ||
         path == "/v1/auth/refresh";
}

// Mirrors the program kept from an earlier session; the primary then drops
// every request but the sign-in's halfway through its reply.
void blockPrimary(DemoWorld& world, const MirrorList& regular, const MirrorList& whitelist) {
  // Stored in the program's preferences, so the program starts already knowing these mirrors. The
  // launcher flushes the store before it writes the ready file.
  world.preferences.setString(BackendAddressStore::kRegularMirrors, encodeMirrorList(regular));
  world.preferences.setString(BackendAddressStore::kWhitelistMirrors, encodeMirrorList(whitelist));
  for (const auto& route : FakeBackend::routes())
    if (!signsIn(route.path) && std::string(route.path) != "/v1/health")
      world.backend.setDefault(route.method, route.path, {.body = R"({"blocked":true})", .truncated = true});
  world.notes.push_back("the backend drops every request after the sign-in; every mirror refuses");
  // The spare backend still carries the full demo data, so its address is one that works.
  world.notes.push_back("support's address for \"Изменение подключения\": " + world.spare.url());
}

void offerUpdate(DemoWorld& world) {
  // Bytes of no meaning, enough for the progress bar to move.
  std::string installer(3 * 1024 * 1024, '\0');
  // A fixed seed gives the same bytes, and so the same digest, on every run. Each byte is the
  // engine's output cut to a char.
  std::mt19937 random(2024);
  for (char& byte : installer) byte = static_cast<char>(random());
  // fromRawData does not copy, so the hash reads installer in place. It has to run before the move
  // below hands the bytes to serveFile.
  const QByteArray digest =
      QCryptographicHash::hash(QByteArray::fromRawData(installer.data(), static_cast<qsizetype>(installer.size())),
                               QCryptographicHash::Sha256)
          .toHex();
  world.outside.serveFile("/qel-setup-9.9.9.exe", std::move(installer));
  // The link's path is the one just served, and sha256 matches exactly those bytes, so the
  // download's check passes.
  const nlohmann::json offer = {{"update_available", true},
                                {"update_required", false},
                                {"version", "9.9.9"},
                                {"summary", "Быстрее подключается и реже теряет связь."},
                                {"apk_link", "https://downloads.qel.test/qel-setup-9.9.9.exe"},
                                {"sha256", digest.toStdString()}};
  world.backend.setDefault("POST", "/v1/app/version-check", {.body = offer.dump()});
}

void confirmTelegramLater(DemoWorld& world) {
  using namespace std::chrono_literals;
  // The first long poll waits and answers "still pending"; the renewed
  // session's confirms after a while.
  world.backend.script("POST", "/v1/auth/telegram/session/subscribe",
                       {.body = R"({"status":"SESSION_UPDATE_STATUS_PENDING"})", .delay = 8s});
  // The confirmation hands out the demo pair, which the backend's token rules already accept, and
  // marks the user as new.
  const nlohmann::json confirmed = {
      {"status", "SESSION_UPDATE_STATUS_SUCCESS"},
      {"result",
       {{"token_pair", {{"access_token", kDemoAccessToken}, {"refresh_token", kDemoRefreshToken}}},
        {"is_new_user", true}}}};
  world.backend.setDefault("POST", "/v1/auth/telegram/session/subscribe", {.body = confirmed.dump(), .delay = 8s});
  world.notes.push_back("\"ВОЙТИ ЧЕРЕЗ ТГ\": the sign-in stays pending for about 16 s, then confirms");
}

// Once deleted, the account is gone: the next sign-in makes a new one, with
// the trial's three days.
void forgetTheAccountOnDeletion(DemoWorld& world) {
  // The backend is captured by reference and lives for the whole run. The callback runs on the
  // deletion watcher's thread. It swaps the exchange reply to a new user and the subscription to
  // three days.
  world.onAccountDeleted = [&backend = world.backend] {
    const nlohmann::json pair = {{"access_token", kDemoAccessToken}, {"refresh_token", kDemoRefreshToken}};
    backend.setDefault("POST", "/v1/auth/email/code/exchange",
                       {.body = nlohmann::json{{"token_pair", pair}, {"is_new_user", true}}.dump()});
    backend.setDefault("GET", "/v1/subscription", {.body = demoSubscription(3)});
    std::printf("[LOCAL] the account is deleted; the next sign-in makes a new one\n");
    std::fflush(stdout);
  };
  world.notes.push_back("menu, \"УДАЛИТЬ АККАУНТ\": the e-mail code confirms; the next sign-in is a new account");
}

void subscription(DemoWorld& world, ScriptedReply reply) {
  world.backend.setDefault("GET", "/v1/subscription", std::move(reply));
}

}  // namespace

// Each call opens a new RefusedPort and keeps it in deadHosts, so its address keeps refusing until
// the world is destroyed.
std::string DemoWorld::deadHost() {
  deadHosts.push_back(std::make_unique<testing::RefusedPort>());
  return deadHosts.back()->url();
}

const std::vector<Scenario>& scenarios() {
  // Built once, on the first call. The order matters, since the first entry is the default
  // scenario.
  static const std::vector<Scenario> table = {
      {"normal", "a month left, three tariffs, three regions, a mirror; the connect goes through",
       [](DemoWorld& world) {
         // As demoSubscription(30), plus a mirror block whose only regular mirror is the spare
         // backend and whose whitelist is empty.
         world.backend.setDefault("GET", "/v1/subscription",
                                  {.body = nlohmann::json{{"subscription_id", "local-subscription"},
                                                          {"days_left", 30},
                                                          {"mirrors",
                                                           {{"regular_urls", {world.spare.url()}},
                                                            {"whitelist_urls", nlohmann::json::array()}}}}
                                               .dump()});
       }},
      {"few-days", "two days left: the days figure in red, \"ПРОДЛИТЬ\"",
       [](DemoWorld& world) { subscription(world, {.body = demoSubscription(2)}); }},
      {"ended", "a subscription with no days left: the connect opens \"Подписка закончилась\"",
       [](DemoWorld& world) { subscription(world, {.body = demoSubscription(0)}); }},
      {"no-subscription", "no subscription at all (the backend answers 404)",
       [](DemoWorld& world) {
         // A 404 with a message body, which differs from a subscription with zero days.
         subscription(world, {.status = 404, .body = R"({"message":"Subscription not found"})"});
       }},
      {"blocked", "the backend is blocked after the sign-in, its mirrors too: \"КАЖЕТСЯ НАС БЛОКИРУЮТ\"",
       [](DemoWorld& world) { blockPrimary(world, {world.deadHost(), world.deadHost()}, {}); }},
      {"whitelist-blocked", "as blocked, with whitelist mirrors that fail too: \"РАБОТАЕМ НАД БЛОКИРОВКАМИ\"",
       [](DemoWorld& world) { blockPrimary(world, {world.deadHost()}, {world.deadHost()}); }},
      {"update", "version 9.9.9 is offered with its installer over https: download, check, launch failure",
       offerUpdate},
      {"telegram", "the Telegram sign-in stays pending for a while, then confirms", confirmTelegramLater},
      {"deletion", "the account deletion goes through; signing in again makes a new account",
       forgetTheAccountOnDeletion},
  };
  return table;
}

// An exact, case-sensitive match by linear search. The pointer points into the static table and
// stays valid; an unknown name gives nullptr.
const Scenario* findScenario(const std::string& name) {
  for (const auto& scenario : scenarios())
    if (name == scenario.name) return &scenario;
  return nullptr;
}

}  // namespace qel
