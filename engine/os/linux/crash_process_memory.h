// Reading the crashing process from the inside, without allocating and
// without faulting: its memory map from /proc/self/maps, its memory through
// the kernel, and the load range and build id of the ELF modules in it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarn::os {

// One line of /proc/self/maps. `path` points into the reader and stays
// valid until the next line is read.
struct Mapping {
  uint64_t start = 0;
  uint64_t end = 0;
  uint64_t offset = 0;
  uint64_t inode = 0;
  bool readable = false;
  const char* path = "";
};

class MapsReader {
 public:
  MapsReader();
  ~MapsReader();
  MapsReader(const MapsReader&) = delete;
  MapsReader& operator=(const MapsReader&) = delete;

  bool is_open() const { return fd_ >= 0; }
  // False at the end of the map or on a read error.
  bool Next(Mapping& mapping);

 private:
  bool ReadLine();

  int fd_ = -1;
  char buffer_[4096];
  size_t buffered_ = 0;
  size_t consumed_ = 0;
  // A longer line is cut; paths are at most PATH_MAX long.
  char line_[4096 + 128];
};

// Copies `size` bytes at `address` of this process into `out`. False when
// any of it is not readable.
bool ReadOwnMemory(uint64_t address, void* out, size_t size);

struct ElfModule {
  uint64_t size = 0;
  uint8_t build_id[64] = {};
  uint32_t build_id_size = 0;
};

// The ELF image whose file starts at `base`: its size in memory and its GNU
// build id (none when it has no note). False when `base` holds no ELF image.
bool ReadElfModule(uint64_t base, ElfModule& module);

}  // namespace tarn::os
