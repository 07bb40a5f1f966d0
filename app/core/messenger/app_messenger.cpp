/*
 * Keeps one process-wide messenger together with release callbacks registered against it.
 * Installing a different messenger first runs those releases, newest first, and only then
 * switches. get() wraps whatever messenger is installed at the moment.
 */
#include "app/core/messenger/app_messenger.h"

#include <utility>
#include <vector>

namespace qel::app_messenger {
namespace {

struct Installed {
  UieMessengerRef messenger = nullptr;
  std::vector<std::function<void()>> releases;
};

Installed& installed() {
  static Installed current;
  return current;
}

}  // namespace

void install(UieMessengerRef messenger) {
  Installed& current = installed();
  if (messenger == current.messenger) return;
  // What a release registers belongs to the old messenger as well.
  while (!current.releases.empty()) {
    std::vector<std::function<void()>> releases = std::move(current.releases);
    current.releases.clear();
    for (auto release = releases.rbegin(); release != releases.rend(); ++release) (*release)();
  }
  current.messenger = messenger;
}

std::optional<uie::BinaryMessenger> get() {
  if (!installed().messenger) return std::nullopt;
  return uie::BinaryMessenger(installed().messenger);
}

void onWithdraw(std::function<void()> release) {
  // With nothing installed, the release is dropped and never run.
  if (installed().messenger) installed().releases.push_back(std::move(release));
}

}  // namespace qel::app_messenger
