/*
 * Reads the process's own memory map and loaded ELF images from inside a crash handler, with fixed
 * buffers and no allocation. MapsReader pulls /proc/self/maps through a read buffer and assembles
 * one line at a time; Next parses that line into a Mapping whose path points into the reader's
 * line buffer, so it is valid only until the next call. ReadOwnMemory copies through
 * process_vm_readv, so an unmapped address gives false instead of a fault. ReadElfModule uses it
 * to read an image's headers, measure its extent and find its GNU build id.
 */
#include "engine/os/linux/crash_process_memory.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tarn::os {
namespace {

// Parses a hexadecimal or decimal field and moves past it.
uint64_t ParseNumber(const char*& text, unsigned base) {
  uint64_t value = 0;
  // Stops at the first non-digit and leaves `text` there: "7f3a-..." in base 16 gives 0x7f3a with
  // `text` at '-'.
  for (;; ++text) {
    const char c = *text;
    unsigned digit;
    if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
    else if (base == 16 && c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
    else break;
    value = value * base + digit;
  }
  return value;
}

void SkipField(const char*& text) {
  while (*text != '\0' && *text != ' ') ++text;
  while (*text == ' ') ++text;
}

// Assumes 4096-byte pages: PageDown(0x1234) is 0x1000, PageUp(0x1001) is 0x2000, and
// PageUp(0x1000) stays 0x1000.
uint64_t PageDown(uint64_t address) { return address & ~uint64_t{0xFFF}; }
uint64_t PageUp(uint64_t address) { return PageDown(address + 0xFFF); }

void ReadBuildId(uint64_t notes, uint64_t size, ElfModule& module) {
  uint8_t data[1024];
  // Only the first 1024 bytes of notes are searched; a note running past them ends the search.
  if (size > sizeof data) size = sizeof data;
  if (!ReadOwnMemory(notes, data, size)) return;
  uint64_t at = 0;
  while (at + sizeof(Elf64_Nhdr) <= size) {
    Elf64_Nhdr note;
    std::memcpy(&note, data + at, sizeof note);
    const uint64_t name_at = at + sizeof note;
    // Name and description are each padded to 4 bytes: with n_namesz 4 the description starts 16
    // bytes after the note.
    const uint64_t desc_at = name_at + ((note.n_namesz + 3u) & ~3u);
    const uint64_t next = desc_at + ((note.n_descsz + 3u) & ~3u);
    if (next > size) return;
    if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 &&
        std::memcmp(data + name_at, "GNU", 4) == 0 && note.n_descsz <= sizeof module.build_id) {
      std::memcpy(module.build_id, data + desc_at, note.n_descsz);
      module.build_id_size = note.n_descsz;
      return;
    }
    at = next;
  }
}

}  // namespace

MapsReader::MapsReader() { fd_ = open("/proc/self/maps", O_RDONLY | O_CLOEXEC); }

MapsReader::~MapsReader() {
  if (fd_ >= 0) close(fd_);
}

// A line longer than line_ is cut short but still consumed up to its newline; a last line without
// a newline counts when it is not empty.
bool MapsReader::ReadLine() {
  size_t length = 0;
  for (;;) {
    if (consumed_ == buffered_) {
      ssize_t got;
      do {
        got = read(fd_, buffer_, sizeof buffer_);
      } while (got < 0 && errno == EINTR);
      if (got <= 0) {
        line_[length] = '\0';
        return length > 0;
      }
      buffered_ = static_cast<size_t>(got);
      consumed_ = 0;
    }
    const char c = buffer_[consumed_++];
    if (c == '\n') {
      line_[length] = '\0';
      return true;
    }
    if (length + 1 < sizeof line_) line_[length++] = c;
  }
}

bool MapsReader::Next(Mapping& mapping) {
  if (fd_ < 0 || !ReadLine()) return false;
  // "start-end perms offset dev inode   path"
  const char* text = line_;
  mapping.start = ParseNumber(text, 16);
  if (*text == '-') ++text;
  mapping.end = ParseNumber(text, 16);
  while (*text == ' ') ++text;
  mapping.readable = *text == 'r';
  SkipField(text);
  mapping.offset = ParseNumber(text, 16);
  while (*text == ' ') ++text;
  SkipField(text);
  mapping.inode = ParseNumber(text, 10);
  while (*text == ' ') ++text;
  // Points into line_, overwritten by the next call.
  mapping.path = text;
  return true;
}

bool ReadOwnMemory(uint64_t address, void* out, size_t size) {
  iovec local = {out, size};
  iovec remote = {reinterpret_cast<void*>(address), size};
  // A partial copy counts as a failure.
  return process_vm_readv(getpid(), &local, 1, &remote, 1, 0) == static_cast<ssize_t>(size);
}

bool ReadElfModule(uint64_t base, ElfModule& module) {
  Elf64_Ehdr header;
  if (!ReadOwnMemory(base, &header, sizeof header) ||
      std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
      header.e_phentsize != sizeof(Elf64_Phdr))
    return false;
  Elf64_Phdr headers[64];
  // At most 64 program headers are looked at.
  const size_t count = header.e_phnum < 64 ? header.e_phnum : 64;
  if (!ReadOwnMemory(base + header.e_phoff, headers, count * sizeof(Elf64_Phdr))) return false;

  // The file's first page is loaded at `base`; every address of the image
  // is shifted by the same bias.
  bool have_load = false;
  uint64_t bias = 0;
  uint64_t end = base;
  for (size_t i = 0; i < count; ++i) {
    if (headers[i].p_type != PT_LOAD) continue;
    if (!have_load) {
      // A position-independent image with its first segment at vaddr 0 loaded at 0x7f0000000000
      // gets that as its bias; an image linked at its load address gets 0.
      bias = base - PageDown(headers[i].p_vaddr);
      have_load = true;
    }
    const uint64_t segment_end = PageUp(bias + headers[i].p_vaddr + headers[i].p_memsz);
    if (segment_end > end) end = segment_end;
  }
  if (!have_load) return false;
  // From the base to the end of the highest loadable segment, rounded up to a page.
  module.size = end - base;
  module.build_id_size = 0;
  for (size_t i = 0; i < count && module.build_id_size == 0; ++i)
    if (headers[i].p_type == PT_NOTE)
      ReadBuildId(bias + headers[i].p_vaddr, headers[i].p_memsz, module);
  return true;
}

}  // namespace tarn::os
