// Counts the rewrites of one file from outside, as a safe save makes them:
// each whole new file that takes its name (linked there when the name was
// free, moved over the old file otherwise). The folder must exist; the
// file need not.
#pragma once

#include <filesystem>
#include <string>

namespace qel::testing {

class FileRewrites {
 public:
  explicit FileRewrites(const std::filesystem::path& file);
  ~FileRewrites();
  FileRewrites(const FileRewrites&) = delete;
  FileRewrites& operator=(const FileRewrites&) = delete;

  bool watching() const { return watch_ >= 0; }
  // The rewrites seen since the start.
  int count();

 private:
  int fd_;
  int watch_ = -1;
  std::string name_;
  int count_ = 0;
};

}  // namespace qel::testing
