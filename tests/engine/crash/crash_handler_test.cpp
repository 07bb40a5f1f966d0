// The crash handler in real processes: the crash helper arms it and fails
// in one of the ways a process can, and the test reads the dump it leaves.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <regex>

#include "crash/helper_process.h"
#include "crash/minidump_reader.h"
#include "support/temp_dir/temp_dir.h"

namespace qel::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Group 1 is the UTC stamp YYYYMMDD-HHMMSS, group 2 the decimal pid and group 3 the code as eight
// uppercase hex digits, as in crash-20250101-120000-1-0xC0000005.dmp.
const std::regex kDumpName(R"(crash-(\d{8}-\d{6})-(\d+)-0x([0-9A-F]{8})\.dmp)");

// The error_code overload turns a missing or unreadable folder into an empty list instead of an
// exception. Sorting makes the result comparable with expected vectors.
std::vector<fs::path> FilesIn(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

// A line that does not match the "[crash]" pattern is kept with a "?" in front: an engine
// "[plugin]" line or a bare "---" separator stays visible in comparisons instead of being dropped.
std::vector<std::string> LogMessages(const std::string& output) {
  static const std::regex kLine(R"(\d{2}:\d{2}:\d{2}\.\d{3} \[crash\] (.*))");
  std::vector<std::string> messages;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    messages.push_back(std::regex_match(line, match, kLine) ? match[1].str() : "?" + line);
  }
  return messages;
}

// tm_year counts from 1900 and tm_mon from 0, so "20250101-120000" becomes year 125 and month 0.
// timegm then reads the fields as UTC, matching the stamp in the name.
int64_t UtcSecondsOf(const std::string& stamp) {  // "YYYYMMDD-HHMMSS"
  std::tm time{};
  std::sscanf(stamp.c_str(), "%4d%2d%2d-%2d%2d%2d", &time.tm_year, &time.tm_mon, &time.tm_mday,
              &time.tm_hour, &time.tm_min, &time.tm_sec);
  time.tm_year -= 1900;
  time.tm_mon -= 1;
  return timegm(&time);
}

// `base` and then folders of made-up names, `length` bytes in all.
fs::path PathOfLength(fs::path path, size_t length) {
  // The +1 counts the separator. While more than 200 bytes are left, a 100-byte folder is added;
  // then one last folder takes the rest. From 50 bytes toward 400, the path grows to 151, then
  // 252, then 400.
  while (path.native().size() + 1 < length) {
    const size_t left = length - path.native().size() - 1;
    path /= std::string(left > 200 ? 100 : left, 'd');
  }
  return path;
}

template <typename Case>
std::string TestNameOfMode(const ::testing::TestParamInfo<Case>& info) {
  // Parameter names may not contain '-', so "worker-segv" becomes "worker_segv".
  std::string name = info.param.mode;
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

class CrashHelper : public ::testing::Test {
 protected:
  fs::path data_home() const { return temp_.path() / "data"; }
  fs::path crashes() const { return data_home() / "QEL" / "tunnel" / "crashes"; }
  // The helper is given data_home, and the crashes folder is expected at QEL/tunnel/crashes
  // beneath it.
  HelperRun Run(std::vector<std::string> arguments) {
    return RunCrashHelper(data_home(), arguments);
  }
  // Each level gets owner-only permissions that replace whatever the umask gave, so the helper
  // finds folders that are private to the user.
  void MakeCrashesFolder() {
    fs::create_directories(crashes());
    for (const fs::path& folder : {data_home() / "QEL", crashes().parent_path(), crashes()})
      fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
  }
  // Each file holds its own name as content, so none is empty.
  void Touch(const std::string& name) { std::ofstream(crashes() / name) << name; }

  TempDir temp_;
};

// mode is the helper argument and signal is how the process should end. code must appear both in
// the name and in the exception information. on_main_thread tells whether the crashing thread's id
// should equal the pid.
struct CrashCase {
  const char* mode;
  int signal;
  uint32_t code;
  bool on_main_thread;
};

const CrashCase kCrashCases[] = {
    {"segv", SIGSEGV, 0xC0000005, true},
    {"worker-segv", SIGSEGV, 0xC0000005, false},
    {"stack-overflow", SIGSEGV, 0xC0000005, true},
    {"worker-stack-overflow", SIGSEGV, 0xC0000005, false},
    {"two-threads", SIGSEGV, 0xC0000005, false},
    {"bus", SIGBUS, 0xC0000006, true},
    {"ill", SIGILL, 0xC000001D, true},
    {"fpe", SIGFPE, 0xC0000094, true},
    {"abort", SIGABRT, 0xC0000409, true},
    {"trap", SIGTRAP, 0x80000003, true},
    {"pure-virtual", SIGABRT, 0xE0514C03, true},
    {"uncaught", SIGABRT, 0xE06D7363, true},
    {"terminate", SIGABRT, 0xE0514C01, true},
};

void PrintTo(const CrashCase& crash, std::ostream* out) { *out << crash.mode; }

class EachCrash : public CrashHelper, public ::testing::WithParamInterface<CrashCase> {};

TEST_P(EachCrash, LeavesOneCompleteDumpNamedForTheProcessAndCode) {
  const CrashCase& crash = GetParam();
  // The times taken just before and after the run bound the stamp in the dump's name.
  const int64_t before = std::time(nullptr);
  const HelperRun run = Run({crash.mode});
  const int64_t after = std::time(nullptr);
  EXPECT_TRUE(run.SignalledWith(crash.signal)) << "status " << run.status;

  const auto files = FilesIn(crashes());
  ASSERT_EQ(files.size(), 1u);
  const std::string name = files[0].filename().string();
  std::smatch match;
  ASSERT_TRUE(std::regex_match(name, match, kDumpName)) << name;
  EXPECT_EQ(std::stoul(match[2].str()), static_cast<unsigned long>(run.pid));
  EXPECT_EQ(std::stoul(match[3].str(), nullptr, 16), crash.code) << name;
  EXPECT_GE(UtcSecondsOf(match[1].str()), before);
  EXPECT_LE(UtcSecondsOf(match[1].str()), after);
  struct stat info {};
  ASSERT_EQ(lstat(files[0].c_str(), &info), 0);
  // The mask keeps only the permission bits, so the file must be exactly owner read and write.
  EXPECT_EQ(info.st_mode & 07777, 0600u);

  const auto dump = MinidumpReader::Read(files[0]);
  ASSERT_TRUE(dump) << "not a complete minidump";
  EXPECT_EQ(dump->process_id, static_cast<uint32_t>(run.pid));
  // The dump's exception_code carries the signal number, and the first information word carries
  // the code that also appears in the name.
  EXPECT_EQ(dump->exception.exception_record.exception_code, static_cast<uint32_t>(crash.signal));
  EXPECT_EQ(dump->exception.exception_record.exception_information[0], crash.code);
  // Only the crashing thread is written, and the only memory range is its stack.
  ASSERT_EQ(dump->threads.size(), 1u);
  EXPECT_EQ(dump->threads[0].thread_id, dump->exception.thread_id);
  EXPECT_EQ(dump->threads[0].thread_id == static_cast<uint32_t>(run.pid), crash.on_main_thread);
  EXPECT_GT(dump->threads[0].stack.memory.data_size, 0u);
  ASSERT_EQ(dump->memory.size(), 1u);
  EXPECT_EQ(dump->memory[0].start_of_memory_range, dump->threads[0].stack.start_of_memory_range);
  // The helper's own module must be listed with a nonzero size and a build id longer than 4 bytes,
  // and the text of the maps must name it too.
  const auto helper = std::find_if(dump->modules.begin(), dump->modules.end(), [](const DumpModule& m) {
    return m.path == QEL_CRASH_HELPER_PATH;
  });
  ASSERT_NE(helper, dump->modules.end());
  EXPECT_GT(helper->size, 0u);
  EXPECT_GT(helper->build_id_size, 4u);
  EXPECT_THAT(dump->maps, HasSubstr(QEL_CRASH_HELPER_PATH));
}

TEST_F(CrashHelper, RegisteringTheEngineArmsTheHandler) {
  const HelperRun run = Run({"register-segv"});
  EXPECT_TRUE(run.SignalledWith(SIGSEGV));
  const auto files = FilesIn(crashes());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(files[0].filename().string().ends_with("-0xC0000005.dmp")) << files[0];
}

TEST_F(CrashHelper, DumpCutShortByAFailedWriteHasNoValidHeader) {
  const HelperRun run = Run({"segv-file-limit"});
  EXPECT_TRUE(run.SignalledWith(SIGSEGV));
  const auto files = FilesIn(crashes());
  ASSERT_EQ(files.size(), 1u);
  // With the write cut short, the file stays at 8192 bytes or less, and its first four bytes are
  // not the minidump signature.
  EXPECT_LE(fs::file_size(files[0]), 8192u);
  uint32_t signature = 0;
  std::ifstream(files[0], std::ios::binary).read(reinterpret_cast<char*>(&signature), 4);
  EXPECT_NE(signature, md::kSignature);
}

TEST_F(CrashHelper, RaisedFatalExceptionCarriesItsCode) {
  // %08X pads the code to the eight uppercase digits of the name. Files from the first round stay
  // in the folder, so each round counts only the names ending with its own pid and code.
  for (const uint32_t code : {0xE0514C02u, 0x00001234u}) {
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08X", code);
    const HelperRun run = Run({"raise", hex});
    EXPECT_TRUE(run.SignalledWith(SIGABRT));
    const std::string expected = "-" + std::to_string(run.pid) + "-0x" + hex + ".dmp";
    const auto files = FilesIn(crashes());
    EXPECT_EQ(std::count_if(files.begin(), files.end(),
                            [&](const fs::path& file) {
                              return file.filename().string().ends_with(expected);
                            }),
              1)
        << expected;
  }
}

INSTANTIATE_TEST_SUITE_P(Crashes, EachCrash, ::testing::ValuesIn(kCrashCases),
                         TestNameOfMode<CrashCase>);

// lldb reads the dump as a core file: registers, stack and modules together
// give the crashing function back.
struct LldbCase {
  const char* mode;
  // A text that must appear in lldb's backtrace, plus the signal named in the stop reason.
  const char* frame;
  const char* stop_reason;
};

void PrintTo(const LldbCase& crash, std::ostream* out) { *out << crash.mode; }

class LldbBacktrace : public CrashHelper, public ::testing::WithParamInterface<LldbCase> {};

TEST_P(LldbBacktrace, ShowsTheCrashingFunction) {
  Run({GetParam().mode});
  const auto files = FilesIn(crashes());
  ASSERT_EQ(files.size(), 1u);
  // -c loads the dump as a core file. --no-lldbinit keeps the user's lldb settings from changing
  // the output.
  const auto lldb = RunTied({"lldb", "--batch", "--no-lldbinit", "-c", files[0].string(), "-o", "thread backtrace"});
  ASSERT_GT(lldb.pid, 0);
  const std::string& output = lldb.output;
  EXPECT_THAT(output, HasSubstr("was loaded"));
  EXPECT_THAT(output, HasSubstr(std::string("stop reason = signal ") + GetParam().stop_reason));
  EXPECT_THAT(output, HasSubstr(GetParam().frame)) << output;
}

INSTANTIATE_TEST_SUITE_P(Dumps, LldbBacktrace,
                         ::testing::Values(LldbCase{"segv", "CrashBySegv", "SIGSEGV"},
                                           LldbCase{"worker-segv", "CrashBySegv", "SIGSEGV"},
                                           LldbCase{"stack-overflow", "Recurse", "SIGSEGV"},
                                           LldbCase{"worker-stack-overflow", "Recurse", "SIGSEGV"},
                                           LldbCase{"pure-virtual", "tarn::PureCallHandler", "SIGABRT"}),
                         TestNameOfMode<LldbCase>);

TEST_F(CrashHelper, StartUpPruneKeepsTheNewestFiveAndLogsBeforeArming) {
  MakeCrashesFolder();
  // Seven dumps whose names sort by their stamps; the two oldest are expected to go.
  const std::vector<std::string> dumps = {
      "crash-20250101-120000-1-0xC0000005.dmp", "crash-20250101-120001-1-0xC0000005.dmp",
      "crash-20250101-120002-1-0xC0000005.dmp", "crash-20250101-120003-1-0xC0000005.dmp",
      "crash-20250101-120004-1-0xC0000005.dmp", "crash-20250101-120005-1-0xC0000005.dmp",
      "crash-20250101-120006-1-0xC0000005.dmp"};
  for (const std::string& dump : dumps) Touch(dump);
  // Not dumps: they are neither counted nor pruned.
  Touch("a-upper.DMP");
  Touch(".dmp");
  fs::create_directory(crashes() / "a-folder.dmp");

  const HelperRun run = Run({});
  ASSERT_TRUE(run.ExitedCleanly());
  EXPECT_THAT(LogMessages(run.output),
              ElementsAre("pruned 2 old dump(s)", "native dump handler armed"));
  std::vector<fs::path> expected = {crashes() / ".dmp", crashes() / "a-folder.dmp",
                                    crashes() / "a-upper.DMP"};
  // Index 2 onward keeps the five newest dumps.
  for (size_t i = 2; i < dumps.size(); ++i) expected.push_back(crashes() / dumps[i]);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(FilesIn(crashes()), expected);
}

// With five dumps nothing is pruned, and no prune line is logged.
TEST_F(CrashHelper, FiveDumpsOrFewerAreNotPrunedAndNotLogged) {
  MakeCrashesFolder();
  for (int i = 0; i < 5; ++i) Touch("crash-20250101-12000" + std::to_string(i) + "-1-0x00000000.dmp");
  const HelperRun run = Run({});
  EXPECT_THAT(LogMessages(run.output), ElementsAre("native dump handler armed"));
  EXPECT_EQ(FilesIn(crashes()).size(), 5u);
}

TEST_F(CrashHelper, SecondInstallDoesNothingAndLogsNothing) {
  MakeCrashesFolder();
  for (int i = 0; i < 6; ++i) Touch("crash-20250101-12000" + std::to_string(i) + "-1-0x00000000.dmp");
  const HelperRun run = Run({"reinstall"});
  ASSERT_TRUE(run.ExitedCleanly());
  // The "---" line from the helper does not match the log pattern and so reads "?---". The prune
  // and armed lines are expected both before and after it, and five files remain.
  EXPECT_THAT(LogMessages(run.output),
              ElementsAre("pruned 1 old dump(s)", "native dump handler armed", "?---",
                          "pruned 1 old dump(s)", "native dump handler armed"));
  EXPECT_EQ(FilesIn(crashes()).size(), 5u);
}

// Without a usable folder the handler stays off: one line says why, and a
// crash ends the process the default way without a dump.
TEST_F(CrashHelper, NoStateFolderDisablesDumps) {
  // A regular file stands where the data folder would be made.
  std::ofstream(data_home()) << "a file where the data folder should be";
  const HelperRun run = Run({"segv"});
  // The state folder's refusal names the path; it is the engine's line, not the handler's.
  EXPECT_THAT(LogMessages(run.output),
              ElementsAre(HasSubstr("[plugin] state dir: refused: " + data_home().string() + " is not a folder"),
                          "no state dir \xE2\x80\x94 native dumps disabled"));
  EXPECT_TRUE(run.SignalledWith(SIGSEGV));
}

// What stands at "crashes" and is no private folder of ours is set aside,
// and the crash's dump goes into a folder made anew, never through a link.
TEST_F(CrashHelper, DamagedCrashesFolderIsSetAsideAndDumpsAreWrittenAgain) {
  // Three kinds of damage: a regular file, a link to another folder, and a folder chowned to uid
  // 65534.
  const struct {
    const char* name;
    std::function<void(const fs::path& crashes, const fs::path& elsewhere)> damage;
  } cases[] = {
      {"a file", [](const fs::path& crashes, const fs::path&) { std::ofstream(crashes) << "not a folder"; }},
      {"a link elsewhere",
       [](const fs::path& crashes, const fs::path& elsewhere) { fs::create_directory_symlink(elsewhere, crashes); }},
      {"another user's folder",
       [](const fs::path& crashes, const fs::path&) {
         fs::create_directory(crashes);
         ASSERT_EQ(chown(crashes.c_str(), 65534, 65534), 0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Builds a clean tree each round, then removes the crashes folder so the damage takes its
    // place.
    fs::remove_all(data_home());
    MakeCrashesFolder();
    fs::remove(crashes());
    const fs::path elsewhere = temp_.path() / "elsewhere";
    fs::remove_all(elsewhere);
    fs::create_directory(elsewhere);
    c.damage(crashes(), elsewhere);
    const HelperRun run = Run({"segv"});
    EXPECT_TRUE(run.SignalledWith(SIGSEGV));
    EXPECT_THAT(LogMessages(run.output),
                ElementsAre(HasSubstr("[plugin] state dir: " + crashes().string() + " was "), "native dump handler armed"));
    // symlink_status does not follow links, so a link left at the path would fail this check.
    ASSERT_TRUE(fs::is_directory(fs::symlink_status(crashes())));
    const auto dumps = FilesIn(crashes());
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_TRUE(std::regex_match(dumps[0].filename().string(), kDumpName)) << dumps[0];
    // Nothing was written through the link into the other folder.
    EXPECT_TRUE(FilesIn(elsewhere).empty());
    // Beside it the damage, kept for a person to look at.
    EXPECT_EQ(FilesIn(crashes().parent_path()).size(), 2u);
  }
}

// The folder check leaves room for the longest dump name, so a folder that
// passes always gets its dump.
TEST_F(CrashHelper, FolderPathLengthLeavesRoomForTheDumpName) {
  // The longest name has the widest pid and code plus its leading slash. The two folder lengths
  // put folder plus name at 4095 and at 4096 bytes.
  const size_t longest_name = std::string("/crash-20250101-120000-4294967295-0xC0000005.dmp").size();
  const size_t suffix = std::string("/QEL/tunnel/crashes").size();
  for (const size_t folder_length : {4095 - longest_name, 4096 - longest_name}) {
    SCOPED_TRACE(folder_length);
    const fs::path home =
        PathOfLength(temp_.path() / std::to_string(folder_length), folder_length - suffix);
    ASSERT_EQ(home.native().size() + suffix, folder_length);
    fs::create_directories(home);
    const fs::path folder = home / "QEL" / "tunnel" / "crashes";
    const HelperRun run = RunCrashHelper(home, {"segv"});
    EXPECT_TRUE(run.SignalledWith(SIGSEGV));
    // Dumps are expected only while folder plus longest name stays below 4096 bytes; at 4096 the
    // handler logs its refusal and writes nothing.
    if (folder_length + longest_name < 4096) {
      EXPECT_THAT(LogMessages(run.output), ElementsAre("native dump handler armed"));
      EXPECT_EQ(FilesIn(folder).size(), 1u);
    } else {
      EXPECT_THAT(LogMessages(run.output),
                  ElementsAre("crashes dir path too long \xE2\x80\x94 dumps disabled"));
      EXPECT_TRUE(FilesIn(folder).empty());
    }
  }
}

}  // namespace
}  // namespace qel::testing
