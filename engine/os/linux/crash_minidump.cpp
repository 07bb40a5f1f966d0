// Writes the minidump of a crash from inside the signal handler. The file is
// written front to back; the header and the stream directory, which point at
// everything else, go in last, so a dump cut short has no valid header.
#include <cpuid.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "engine/os/crash_handler.h"
#include "engine/os/linux/crash_process_memory.h"
#include "engine/os/linux/minidump_format.h"
#include "engine/utf8.h"

namespace tarn::os {
namespace {

namespace md = minidump;

constexpr uint32_t kStreamCount = 7;
constexpr size_t kMaxModules = 1024;
// Enough of the crashing stack for a backtrace of the frames that matter.
constexpr uint64_t kMaxStackBytes = 256 * 1024;
// Below the stack pointer: the red zone that leaf functions use.
constexpr uint64_t kRedZone = 128;

// One dump is written per process (the caller makes sure of it), so the
// module table can live in static storage instead of the small signal stack.
md::Module g_modules[kMaxModules];

class DumpFile {
 public:
  explicit DumpFile(int fd) : fd_(fd) {}

  uint32_t position() const { return position_; }

  // Appends `size` bytes and returns where they start.
  uint32_t Append(const void* data, size_t size) {
    const uint32_t at = position_;
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
      const ssize_t written = write(fd_, bytes, size);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) {
        failed_ = true;
        return at;
      }
      bytes += written;
      size -= static_cast<size_t>(written);
      position_ += static_cast<uint32_t>(written);
    }
    return at;
  }

  void AlignTo8() {
    static const char kZeros[8] = {};
    if (position_ % 8 != 0) Append(kZeros, 8 - position_ % 8);
  }

  // Copies memory of this process; pages that cannot be read become zeros.
  md::LocationDescriptor AppendOwnMemory(uint64_t address, uint64_t size) {
    AlignTo8();
    const uint32_t at = position_;
    char chunk[4096];
    for (uint64_t done = 0; done < size;) {
      const size_t part = size - done < sizeof chunk ? size - done : sizeof chunk;
      if (!ReadOwnMemory(address + done, chunk, part)) std::memset(chunk, 0, part);
      Append(chunk, part);
      done += part;
    }
    return {position_ - at, at};
  }

  // A length-prefixed UTF-16 text converted from UTF-8; bytes that are not
  // UTF-8 become U+FFFD.
  uint32_t AppendString(const char* utf8) {
    AlignTo8();
    const uint32_t at = position_;
    uint32_t length = 0;
    Append(&length, sizeof length);
    char16_t units[256];
    size_t count = 0;
    const char* end = utf8 + std::strlen(utf8);
    for (const char* p = utf8; p != end;) {
      uint32_t code = DecodeUtf8(p, end);
      if (code == kInvalidUtf8) code = 0xFFFD;
      if (count + 2 > sizeof units / sizeof units[0]) {
        Append(units, count * sizeof(char16_t));
        count = 0;
      }
      if (code >= 0x10000) {
        code -= 0x10000;
        units[count++] = static_cast<char16_t>(0xD800 + (code >> 10));
        units[count++] = static_cast<char16_t>(0xDC00 + (code & 0x3FF));
        length += 4;
      } else {
        units[count++] = static_cast<char16_t>(code);
        length += 2;
      }
    }
    units[count++] = 0;
    Append(units, count * sizeof(char16_t));
    WriteAt(at, &length, sizeof length);
    return at;
  }

  void WriteAt(uint32_t at, const void* data, size_t size) {
    if (pwrite(fd_, data, size, at) != static_cast<ssize_t>(size)) failed_ = true;
  }

  bool failed() const { return failed_; }

 private:
  int fd_;
  uint32_t position_ = 0;
  bool failed_ = false;
};

md::Directory SystemInfoStream(DumpFile& file) {
  md::SystemInfo info = {};
  info.processor_architecture = md::kProcessorArchitectureAmd64;
  info.platform_id = md::kPlatformLinux;
  cpu_set_t processors;
  if (sched_getaffinity(0, sizeof processors, &processors) == 0) {
    const int count = CPU_COUNT(&processors);
    info.number_of_processors = static_cast<uint8_t>(count > 255 ? 255 : count);
  }
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(0, &eax, &ebx, &ecx, &edx)) {
    info.vendor_id[0] = ebx;
    info.vendor_id[1] = edx;
    info.vendor_id[2] = ecx;
  }
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
    info.version_information = eax;
    info.feature_information = edx;
    info.processor_level = static_cast<uint16_t>((eax >> 8) & 0xF);
    info.processor_revision = static_cast<uint16_t>((((eax >> 4) & 0xF) << 8) | (eax & 0xF));
  }
  utsname names = {};
  if (uname(&names) == 0) {
    const char* release = names.release;
    uint32_t* parts[] = {&info.major_version, &info.minor_version, &info.build_number};
    for (uint32_t* part : parts) {
      while (*release >= '0' && *release <= '9') *part = *part * 10 + (*release++ - '0');
      if (*release == '.') ++release;
    }
    info.csd_version_rva = file.AppendString(names.version);
  }
  file.AlignTo8();
  return {md::kSystemInfoStream, {sizeof info, file.Append(&info, sizeof info)}};
}

md::Directory MiscInfoStream(DumpFile& file) {
  md::MiscInfo info = {};
  info.size_of_info = sizeof info;
  info.flags1 = md::kMiscProcessId;
  info.process_id = CurrentProcessId();
  file.AlignTo8();
  return {md::kMiscInfoStream, {sizeof info, file.Append(&info, sizeof info)}};
}

md::ContextAmd64 ThreadContext(const ucontext_t& context) {
  const greg_t* r = context.uc_mcontext.gregs;
  md::ContextAmd64 out = {};
  out.context_flags =
      md::kContextControl | md::kContextInteger | md::kContextSegments | md::kContextFloatingPoint;
  const uint64_t segments = static_cast<uint64_t>(r[REG_CSGSFS]);
  out.seg_cs = static_cast<uint16_t>(segments);
  out.seg_gs = static_cast<uint16_t>(segments >> 16);
  out.seg_fs = static_cast<uint16_t>(segments >> 32);
  out.seg_ss = static_cast<uint16_t>(segments >> 48);
  out.e_flags = static_cast<uint32_t>(r[REG_EFL]);
  out.rax = static_cast<uint64_t>(r[REG_RAX]);
  out.rcx = static_cast<uint64_t>(r[REG_RCX]);
  out.rdx = static_cast<uint64_t>(r[REG_RDX]);
  out.rbx = static_cast<uint64_t>(r[REG_RBX]);
  out.rsp = static_cast<uint64_t>(r[REG_RSP]);
  out.rbp = static_cast<uint64_t>(r[REG_RBP]);
  out.rsi = static_cast<uint64_t>(r[REG_RSI]);
  out.rdi = static_cast<uint64_t>(r[REG_RDI]);
  out.r8 = static_cast<uint64_t>(r[REG_R8]);
  out.r9 = static_cast<uint64_t>(r[REG_R9]);
  out.r10 = static_cast<uint64_t>(r[REG_R10]);
  out.r11 = static_cast<uint64_t>(r[REG_R11]);
  out.r12 = static_cast<uint64_t>(r[REG_R12]);
  out.r13 = static_cast<uint64_t>(r[REG_R13]);
  out.r14 = static_cast<uint64_t>(r[REG_R14]);
  out.r15 = static_cast<uint64_t>(r[REG_R15]);
  out.rip = static_cast<uint64_t>(r[REG_RIP]);
  if (context.uc_mcontext.fpregs != nullptr) {
    static_assert(sizeof(*context.uc_mcontext.fpregs) == sizeof out.flt_save);
    std::memcpy(out.flt_save, context.uc_mcontext.fpregs, sizeof out.flt_save);
    out.mx_csr = context.uc_mcontext.fpregs->mxcsr;
  }
  return out;
}

// The readable part of the crashing thread's stack from its stack pointer
// up. After a stack overflow the pointer lies in the guard page or below the
// stack, so the nearest readable mapping above it is taken.
md::MemoryDescriptor StackMemory(DumpFile& file, uint64_t stack_pointer) {
  const uint64_t from = stack_pointer > kRedZone ? stack_pointer - kRedZone : 0;
  MapsReader maps;
  Mapping mapping;
  while (maps.Next(mapping)) {
    if (mapping.end <= from || !mapping.readable) continue;
    if (mapping.start > stack_pointer + kMaxStackBytes) break;
    const uint64_t start = mapping.start > from ? mapping.start : from;
    const uint64_t size = mapping.end - start < kMaxStackBytes ? mapping.end - start : kMaxStackBytes;
    return {start, file.AppendOwnMemory(start, size)};
  }
  return {};
}

// Every ELF image mapped from a file, with its path and build id.
md::Directory ModuleListStream(DumpFile& file) {
  uint32_t count = 0;
  MapsReader maps;
  Mapping mapping;
  while (count < kMaxModules && maps.Next(mapping)) {
    ElfModule elf;
    if (mapping.offset != 0 || mapping.inode == 0 || mapping.path[0] != '/' || !mapping.readable ||
        !ReadElfModule(mapping.start, elf))
      continue;
    md::Module& module = g_modules[count++];
    module = {};
    module.base_of_image = mapping.start;
    module.size_of_image = static_cast<uint32_t>(elf.size);
    module.module_name_rva = file.AppendString(mapping.path);
    if (elf.build_id_size > 0) {
      file.AlignTo8();
      const uint32_t signature = md::kCvSignatureElfBuildId;
      const uint32_t at = file.Append(&signature, sizeof signature);
      file.Append(elf.build_id, elf.build_id_size);
      module.cv_record = {static_cast<uint32_t>(sizeof signature + elf.build_id_size), at};
    }
  }
  file.AlignTo8();
  const uint32_t at = file.Append(&count, sizeof count);
  file.Append(g_modules, count * sizeof(md::Module));
  return {md::kModuleListStream, {file.position() - at, at}};
}

// /proc/self/maps as it stands, for the debugger's view of memory regions.
md::Directory LinuxMapsStream(DumpFile& file) {
  file.AlignTo8();
  const uint32_t at = file.position();
  const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    char chunk[4096];
    ssize_t got;
    while ((got = read(fd, chunk, sizeof chunk)) > 0 || (got < 0 && errno == EINTR))
      if (got > 0) file.Append(chunk, static_cast<size_t>(got));
    close(fd);
  }
  return {md::kLinuxMapsStream, {file.position() - at, at}};
}

// Where a memory fault hit; the instruction for every other signal.
uint64_t FaultAddress(const FatalSignal& crash, uint64_t instruction) {
  const auto* info = static_cast<const siginfo_t*>(crash.info);
  if (info == nullptr || (crash.signal != SIGSEGV && crash.signal != SIGBUS)) return instruction;
  return reinterpret_cast<uint64_t>(info->si_addr);
}

void WriteDump(DumpFile& file, const FatalSignal& crash) {
  md::Header header = {};
  md::Directory directory[kStreamCount] = {};
  file.Append(&header, sizeof header);
  file.Append(directory, sizeof directory);

  uint32_t stream = 0;
  directory[stream++] = SystemInfoStream(file);
  directory[stream++] = MiscInfoStream(file);

  const auto& context = *static_cast<const ucontext_t*>(crash.context);
  const md::ContextAmd64 registers = ThreadContext(context);
  file.AlignTo8();
  const md::LocationDescriptor context_location = {sizeof registers,
                                                   file.Append(&registers, sizeof registers)};
  const md::MemoryDescriptor stack = StackMemory(file, registers.rsp);

  md::Thread thread = {};
  thread.thread_id = crash.thread_id;
  thread.stack = stack;
  thread.thread_context = context_location;
  const uint32_t thread_count = 1;
  file.AlignTo8();
  const uint32_t threads_at = file.Append(&thread_count, sizeof thread_count);
  file.Append(&thread, sizeof thread);
  directory[stream++] = {md::kThreadListStream, {file.position() - threads_at, threads_at}};

  // The record follows the convention that debuggers read in dumps of
  // Linux processes: the signal as the code, si_code as the flags and the
  // faulting address; our exception code is its one parameter.
  const auto* info = static_cast<const siginfo_t*>(crash.info);
  md::ExceptionStream exception = {};
  exception.thread_id = crash.thread_id;
  exception.exception_record.exception_code = static_cast<uint32_t>(crash.signal);
  exception.exception_record.exception_flags =
      info != nullptr ? static_cast<uint32_t>(info->si_code) : 0;
  exception.exception_record.exception_address = FaultAddress(crash, registers.rip);
  exception.exception_record.number_parameters = 1;
  exception.exception_record.exception_information[0] = crash.code;
  exception.thread_context = context_location;
  file.AlignTo8();
  directory[stream++] = {md::kExceptionStream,
                         {sizeof exception, file.Append(&exception, sizeof exception)}};

  directory[stream++] = ModuleListStream(file);

  const uint32_t ranges = stack.memory.data_size > 0 ? 1 : 0;
  file.AlignTo8();
  const uint32_t memory_at = file.Append(&ranges, sizeof ranges);
  file.Append(&stack, ranges * sizeof stack);
  directory[stream++] = {md::kMemoryListStream, {file.position() - memory_at, memory_at}};

  directory[stream++] = LinuxMapsStream(file);
  static_assert(kStreamCount == 7);

  header.signature = md::kSignature;
  header.version = md::kVersion;
  header.number_of_streams = stream;
  header.stream_directory_rva = sizeof header;
  header.time_date_stamp = static_cast<uint32_t>(UtcNowSeconds());
  // After a failed write the offsets no longer match the file: better no
  // header than one pointing at the wrong bytes.
  if (file.failed()) return;
  file.WriteAt(sizeof header, directory, sizeof directory);
  file.WriteAt(0, &header, sizeof header);
}

}  // namespace

bool WriteMinidumpFile(int folder, const char* name, const FatalSignal& crash) {
  const int fd = openat(folder, name, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // A file that existed keeps its mode through O_CREAT.
  fchmod(fd, 0600);
  DumpFile file(fd);
  WriteDump(file, crash);
  close(fd);
  return true;
}

}  // namespace tarn::os
