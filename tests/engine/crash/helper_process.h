// Runs the crash-helper program with a local data folder of the test's
// choosing and collects what it printed and how it ended.
#pragma once

#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/tied_child/tied_child.h"

namespace qel::testing {

struct HelperRun : TiedRun {
  bool SignalledWith(int signal) const { return WIFSIGNALED(status) && WTERMSIG(status) == signal; }
  bool ExitedCleanly() const { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }
};

inline HelperRun RunCrashHelper(const std::filesystem::path& data_home,
                                const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {QEL_CRASH_HELPER_PATH};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return {RunTied(argv, {"XDG_DATA_HOME=" + data_home.string()})};
}

}  // namespace qel::testing
