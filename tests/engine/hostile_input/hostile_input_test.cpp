// Input from outside never ends the process: each hostile message goes
// through the real messenger to an engine in a child process, and must come
// back as an error reply.
#include <sys/wait.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir/temp_dir.h"
#include "support/tied_child/tied_child.h"

namespace {

struct HostileCase {
  const char* name;
  bool bounded;  // with the address space limited
  const char* reply;
};

void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.name; }

class HostileInput : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileInput, GetsAnErrorReplyAndTheProgramLives) {
  // The engine's state folder and registry stay in the test's own place.
  qel::testing::TempDir temp;
  std::vector<std::string> argv = {QEL_HOSTILE_INPUT_HELPER_PATH, GetParam().name};
  if (GetParam().bounded) argv.emplace_back("bounded");
  const auto helper = qel::testing::RunTied(argv, {"XDG_DATA_HOME=" + (temp.path() / "share").string(),
                                                   "QEL_REGISTRY_ROOT=" + (temp.path() / "registry").string()});
  ASSERT_GT(helper.pid, 0);
  const int status = helper.status;
  const std::string& output = helper.output;
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(output, std::string(GetParam().reply) + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Messages, HostileInput,
    ::testing::Values(HostileCase{"deep_config", false, "bad_config"},
                      HostileCase{"list_header_bomb", true, "bad_call"},
                      // The key after 60 000 others is found: "{}" has no outbound.
                      HostileCase{"wide_map", false, "bad_config"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
