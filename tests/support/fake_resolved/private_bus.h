// A D-Bus bus of the test's own (a dbus-daemon it starts), optionally with
// the resolver stand-in on it, handed to the engine through the variable
// that names the resolver's bus. The machine's own buses and resolver are
// never touched. Both processes end with the object.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qel::testing {

class PrivateResolverBus {
 public:
  enum class Resolver { kRunning, kAbsent };

  // `folder` holds the bus socket and the record of calls. A running
  // resolver refuses the calls whose numbers (counted from 1) are in
  // `refused_calls`, as the real one refuses a caller without the rights.
  PrivateResolverBus(const std::filesystem::path& folder, Resolver resolver,
                     const std::vector<int>& refused_calls = {});
  PrivateResolverBus(const PrivateResolverBus&) = delete;
  PrivateResolverBus& operator=(const PrivateResolverBus&) = delete;
  ~PrivateResolverBus();

  bool ok() const { return ok_; }
  const std::string& address() const { return address_; }
  // The bus daemon's process, for a test that stalls the bus.
  pid_t daemon() const { return daemon_; }
  // The resolver stand-in's process, for a test that stalls the resolver.
  pid_t resolver() const { return resolver_; }
  // The calls the stand-in received, oldest first, one line each.
  std::vector<std::string> Calls() const;

 private:
  std::filesystem::path record_;
  std::string address_;
  std::optional<std::string> earlier_;
  pid_t daemon_ = -1;
  pid_t resolver_ = -1;
  bool ok_ = false;
};

}  // namespace qel::testing
