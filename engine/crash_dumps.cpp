#include "engine/crash_dumps.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string_view>

#include "engine/os/private_files.h"
#include "engine/state_dir.h"
#include "engine/utf8.h"

namespace tarn {
namespace {

namespace fs = std::filesystem;

constexpr char kTag[] = "crash";
constexpr char kCrashesFolder[] = "crashes";
// "/crash-YYYYMMDD-HHMMSS-4294967295-0xFFFFFFFF.dmp", the longest name.
constexpr std::size_t kLongestDumpName = 48;
// How long a thread that crashes while another writes the dump waits for it.
constexpr int kSecondCrashWaitMs = 5000;
constexpr int kSecondCrashPollMs = 10;

// Process-wide and never reset: the handlers stay installed after the
// engine is gone and read the folder from here.
struct CrashState {
  std::atomic<int> armed{0};
  std::atomic<int> written{0};
  std::atomic<int> finished{0};
  std::atomic<uint32_t> writer{0};
  // The crashes folder, open for the whole process: a dump is made in it by
  // name, so no link at that name or above it can lead the dump elsewhere.
  int folder_fd = -1;
  char folder[kDumpPathCapacity] = {};
};
CrashState g_crash;

void DumpLog(LogBuffer* log, const std::string& message) {
  if (log != nullptr) log->Add(kTag, message);
}

// Appends to a fixed buffer; remembers when something did not fit.
class PathBuilder {
 public:
  PathBuilder(char* out, std::size_t capacity) : out_(out), capacity_(capacity) {}

  void Text(const char* text) {
    while (*text != '\0') Char(*text++);
  }
  void Decimal(uint64_t value, int min_digits) {
    char digits[20];
    int count = 0;
    do {
      digits[count++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    while (count < min_digits) digits[count++] = '0';
    while (count > 0) Char(digits[--count]);
  }
  void Hex8(uint32_t value) {
    for (int shift = 28; shift >= 0; shift -= 4) Char("0123456789ABCDEF"[(value >> shift) & 0xF]);
  }
  bool Finish() {
    if (length_ >= capacity_) return false;
    out_[length_] = '\0';
    return true;
  }

 private:
  void Char(char c) {
    if (length_ < capacity_) out_[length_] = c;
    ++length_;
  }

  char* out_;
  std::size_t capacity_;
  std::size_t length_ = 0;
};

struct CivilTime {
  int64_t year;
  unsigned month, day, hour, minute, second;
};

// The proleptic Gregorian calendar date of a day count since 1970-01-01
// (H. Hinnant's days-to-civil), without the C library's locks.
CivilTime ToCivil(int64_t seconds) {
  int64_t days = seconds / 86400;
  int64_t rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto day_of_era = static_cast<unsigned>(days - era * 146097);
  const unsigned year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const unsigned day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const unsigned mp = (5 * day_of_year + 2) / 153;
  const unsigned day = day_of_year - (153 * mp + 2) / 5 + 1;
  const unsigned month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = static_cast<int64_t>(year_of_era) + era * 400 + (month <= 2 ? 1 : 0);
  return {year,
          month,
          day,
          static_cast<unsigned>(rest / 3600),
          static_cast<unsigned>(rest % 3600 / 60),
          static_cast<unsigned>(rest % 60)};
}

void WaitForFirstDump() {
  for (int waited = 0; waited < kSecondCrashWaitMs && g_crash.finished.load() == 0;
       waited += kSecondCrashPollMs)
    os::SleepMilliseconds(kSecondCrashPollMs);
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// A path's folder part as components: "/" and "\" alike, runs of them as
// one, nothing resolved. The first entry says whether it starts at a root.
std::vector<std::string_view> FolderComponents(std::string_view folder) {
  std::vector<std::string_view> components;
  components.push_back(!folder.empty() && IsSeparator(folder.front()) ? "/" : "");
  std::size_t at = 0;
  while (at < folder.size()) {
    while (at < folder.size() && IsSeparator(folder[at])) ++at;
    std::size_t end = at;
    while (end < folder.size() && !IsSeparator(folder[end])) ++end;
    if (end > at) components.push_back(folder.substr(at, end - at));
    at = end;
  }
  return components;
}

// ".dmp" exactly; a name whose only dot is its first character has none.
bool HasDumpExtension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  return dot != std::string_view::npos && dot > 0 && name.substr(dot) == ".dmp";
}

}  // namespace

bool FormatDumpPath(char* out, std::size_t capacity, const char* folder, int64_t utc_seconds,
                    uint32_t process_id, uint32_t code) {
  const CivilTime time = ToCivil(utc_seconds);
  PathBuilder path(out, capacity);
  path.Text(folder);
  path.Text("/crash-");
  path.Decimal(static_cast<uint64_t>(time.year), 4);
  path.Decimal(time.month, 2);
  path.Decimal(time.day, 2);
  path.Text("-");
  path.Decimal(time.hour, 2);
  path.Decimal(time.minute, 2);
  path.Decimal(time.second, 2);
  path.Text("-");
  path.Decimal(process_id, 1);
  path.Text("-0x");
  path.Hex8(code);
  path.Text(".dmp");
  return path.Finish();
}

void WriteCrashDump(const os::FatalSignal& crash) {
  int expected = 0;
  if (!g_crash.written.compare_exchange_strong(expected, 1)) {
    // Another thread writes the dump: ending the process now would cut it
    // short. A crash inside the writer itself must not wait for itself.
    if (g_crash.writer.load() != crash.thread_id) WaitForFirstDump();
    return;
  }
  g_crash.writer.store(crash.thread_id);
  char path[kDumpPathCapacity];
  if (g_crash.folder[0] != '\0' &&
      FormatDumpPath(path, sizeof path, g_crash.folder, os::UtcNowSeconds(),
                     os::CurrentProcessId(), crash.code))
    os::WriteMinidumpFile(g_crash.folder_fd, path + std::strlen(g_crash.folder) + 1, crash);
  g_crash.finished.store(1);
}

void RaiseFatalException(uint32_t code) {
  os::RaiseFatalSignal(code);
  os::ExitProcessWithCode(code);
}

void PureCallHandler() { RaiseFatalException(kPureCallCode); }

void TerminateHandler() {
  RaiseFatalException(os::TerminatingOnUncaughtException() ? kCppExceptionCode
                                                           : kStdTerminateCode);
}

void InstallCrashHandler(LogBuffer* log) {
  int expected = 0;
  if (!g_crash.armed.compare_exchange_strong(expected, 1)) return;
  const os::OpenedFolder state = StateDir(log);
  if (!state.folder.ok()) {
    DumpLog(log, "no state dir \xE2\x80\x94 native dumps disabled");
    return;
  }
  os::OwnFolder crashes = OpenEngineFolder(state.folder, kCrashesFolder, os::ForeignFolder::kSetAside, log);
  if (!crashes.folder.ok()) {
    DumpLog(log, "cannot create crashes dir \xE2\x80\x94 dumps disabled");
    return;
  }
  const fs::path& folder = crashes.folder.path();
  // The dump's own name must fit behind the folder.
  if (folder.native().size() + kLongestDumpName >= kDumpPathCapacity) {
    DumpLog(log, "crashes dir path too long \xE2\x80\x94 dumps disabled");
    return;
  }
  std::memcpy(g_crash.folder, folder.c_str(), folder.native().size() + 1);
  g_crash.folder_fd = crashes.folder.release();
  os::InstallFatalSignalHandlers(WriteCrashDump);
  os::InstallRuntimeFailureHandlers(PureCallHandler, TerminateHandler);
  PruneDumps(log);
  DumpLog(log, "native dump handler armed");
}

os::OwnFolder OpenCrashesDir(LogBuffer* log) {
  const os::OpenedFolder state = StateDir(log);
  if (!state.folder.ok()) return {{}, {}, {}, state.fault};
  return OpenEngineFolder(state.folder, kCrashesFolder, os::ForeignFolder::kSetAside, log);
}

namespace {

std::vector<fs::path> DumpsIn(const os::Folder& folder) {
  std::vector<fs::path> dumps;
  if (!folder.ok()) return dumps;
  for (const std::string& name : folder.RegularFiles())
    if (HasDumpExtension(name)) dumps.push_back(folder.path() / name);
  std::sort(dumps.begin(), dumps.end(),
            [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
  return dumps;
}

}  // namespace

std::vector<fs::path> ListDumps(LogBuffer* log) { return DumpsIn(OpenCrashesDir(log).folder); }

std::vector<std::string> ListDumpPaths(LogBuffer* log) {
  std::vector<std::string> paths;
  for (const fs::path& dump : ListDumps(log))
    paths.push_back(IsValidUtf8(dump.native()) ? dump.native() : std::string());
  return paths;
}

void PruneDumps(LogBuffer* log) {
  const os::OwnFolder crashes = OpenCrashesDir(log);
  const std::vector<fs::path> dumps = DumpsIn(crashes.folder);
  if (dumps.size() <= kMaxDumpsKept) return;
  const std::size_t excess = dumps.size() - kMaxDumpsKept;
  for (std::size_t i = 0; i < excess; ++i) crashes.folder.RemoveFile(dumps[i].filename().string());
  DumpLog(log, "pruned " + std::to_string(excess) + " old dump(s)");
}

void DeleteDumps(const std::vector<std::string>& paths, LogBuffer* log) {
  const os::OwnFolder crashes = OpenCrashesDir(log);
  if (!crashes.folder.ok()) return;
  const std::vector<std::string_view> expected = FolderComponents(crashes.folder.path().native());
  for (const std::string& text : paths) {
    if (text.empty() || !IsValidUtf8(text)) continue;
    const std::string_view path = text;
    const std::size_t last = path.find_last_of("/\\");
    if (last == std::string_view::npos) continue;
    const std::string_view name = path.substr(last + 1);
    if (!HasDumpExtension(name) || FolderComponents(path.substr(0, last)) != expected) continue;
    // The entry itself, never what a link points to; folders stay.
    crashes.folder.RemoveFile(std::string(name));
  }
}

}  // namespace tarn
