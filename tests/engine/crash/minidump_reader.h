// Reads back the parts of a minidump file that the tests check, with every
// offset bounds-checked so that a cut or garbled file reads as invalid.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "engine/os/linux/minidump_format.h"

namespace qel::testing {

namespace md = tarn::os::minidump;

// One module of the dump. build_id_size is the data size of the module's cv record.
struct DumpModule {
  uint64_t base = 0;
  uint32_t size = 0;
  std::string path;  // ASCII paths only, as the tests use
  uint32_t build_id_size = 0;
};

// process_id stays 0 without a misc info stream, and maps stays empty without a maps stream.
struct Minidump {
  md::ExceptionStream exception{};
  std::vector<md::Thread> threads;
  std::vector<DumpModule> modules;
  std::vector<md::MemoryDescriptor> memory;
  uint32_t process_id = 0;
  std::string maps;
};

class MinidumpReader {
 public:
  // A file that cannot be read gives an empty byte string, which fails the header check and yields
  // nullopt.
  static std::optional<Minidump> Read(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    MinidumpReader reader{std::string(std::istreambuf_iterator<char>(in), {})};
    return reader.Parse();
  }

 private:
  explicit MinidumpReader(std::string bytes) : bytes_(std::move(bytes)) {}

  template <typename T>
  bool At(uint64_t offset, T& out) const {
    // The sum is computed in 64 bits, so an offset near 4 GiB cannot wrap around into range.
    if (offset + sizeof(T) > bytes_.size()) return false;
    std::memcpy(&out, bytes_.data() + offset, sizeof(T));
    return true;
  }

  std::optional<std::string> String(uint32_t rva) const {
    uint32_t length = 0;
    // The stored length counts the bytes of the UTF-16 text after the 4-byte length. Every second
    // byte is taken, the low byte of each little-endian unit, so 61 00 62 00 with length 4 reads
    // as "ab".
    if (!At(rva, length) || rva + 4ull + length > bytes_.size()) return std::nullopt;
    std::string text;
    for (uint32_t i = 0; i < length; i += 2) text += bytes_[rva + 4 + i];
    return text;
  }

  template <typename T>
  bool List(const md::LocationDescriptor& where, std::vector<T>& out) const {
    uint32_t count = 0;
    // The stream must hold the 4-byte count plus all the records within its declared size. For
    // example, two 48-byte records need a data_size of at least 100.
    if (!At(where.rva, count) || 4ull + count * sizeof(T) > where.data_size) return false;
    out.resize(count);
    for (uint32_t i = 0; i < count; ++i)
      if (!At(where.rva + 4ull + i * sizeof(T), out[i])) return false;
    return true;
  }

  std::optional<Minidump> Parse() const {
    md::Header header{};
    // Only the low 16 bits of the version are compared.
    if (!At(0, header) || header.signature != md::kSignature ||
        (header.version & 0xFFFF) != md::kVersion)
      return std::nullopt;
    Minidump dump;
    bool have_exception = false, have_threads = false, have_modules = false;
    for (uint32_t i = 0; i < header.number_of_streams; ++i) {
      md::Directory entry{};
      if (!At(header.stream_directory_rva + i * uint64_t{sizeof entry}, entry)) return std::nullopt;
      // Every stream must lie inside the file, even one of a type that is never read.
      if (entry.location.rva + uint64_t{entry.location.data_size} > bytes_.size())
        return std::nullopt;
      switch (entry.stream_type) {
        case md::kExceptionStream:
          have_exception = At(entry.location.rva, dump.exception);
          break;
        case md::kThreadListStream:
          have_threads = List(entry.location, dump.threads);
          break;
        case md::kMemoryListStream:
          // A broken memory list fails the whole read, whereas a broken exception or thread stream
          // only leaves its flag false for the check below.
          if (!List(entry.location, dump.memory)) return std::nullopt;
          break;
        case md::kMiscInfoStream: {
          md::MiscInfo misc{};
          if (At(entry.location.rva, misc)) dump.process_id = misc.process_id;
          break;
        }
        case md::kModuleListStream: {
          std::vector<md::Module> modules;
          have_modules = List(entry.location, modules);
          for (const md::Module& module : modules) {
            const auto path = String(module.module_name_rva);
            if (!path) return std::nullopt;
            dump.modules.push_back({module.base_of_image, module.size_of_image, *path,
                                    module.cv_record.data_size});
          }
          break;
        }
        case md::kLinuxMapsStream:
          dump.maps = bytes_.substr(entry.location.rva, entry.location.data_size);
          break;
      }
    }
    // The exception, thread list and module list streams are required, and a later stream of the
    // same type overwrites the flag. Memory, misc info and maps are optional.
    if (!have_exception || !have_threads || !have_modules) return std::nullopt;
    return dump;
  }

  std::string bytes_;
};

}  // namespace qel::testing
