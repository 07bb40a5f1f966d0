// One v2ray runtime started on a config file, stopped with the object.
#pragma once

#include <QProcess>

#include <filesystem>
#include <string>

namespace qel::testing {

inline constexpr const char* kV2rayProgram = "/usr/bin/v2ray";

class V2rayProcess {
 public:
  // `certificateFile`, when given, is the only root the runtime trusts.
  V2rayProcess(const std::filesystem::path& config, const std::string& certificateFile = {});
  ~V2rayProcess();
  V2rayProcess(const V2rayProcess&) = delete;
  V2rayProcess& operator=(const V2rayProcess&) = delete;

  bool running() const { return process_.state() == QProcess::Running; }
  // Everything it printed so far.
  std::string output();

 private:
  QProcess process_;
  std::string output_;
};

// True once a TCP connect to 127.0.0.1:port succeeds, within the bound.
bool WaitForTcpPort(int port, int timeoutMs);

}  // namespace qel::testing
