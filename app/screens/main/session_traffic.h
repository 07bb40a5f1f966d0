// The byte totals of one connected session. The engine reports the tunnel
// adapter's own totals, and a node switch restarts the runtime and its
// adapter inside the session, so the totals start again near 0: what the
// earlier adapters counted is carried and added.
#pragma once

#include <cstdint>

namespace qel {

class SessionTraffic {
 public:
  // The session ended: the next one starts from nothing.
  void reset() { *this = SessionTraffic(); }
  // The runtime restarted inside the session: the current adapter's totals
  // are kept and the next adapter counts from 0.
  void carryOver();
  // One "CONNECTED" status's adapter totals; within one adapter the largest
  // seen count, so a read that failed into zeros loses nothing.
  void sample(int64_t download, int64_t upload);

  int64_t download() const { return carriedDownload_ + adapterDownload_; }
  int64_t upload() const { return carriedUpload_ + adapterUpload_; }

 private:
  int64_t carriedDownload_ = 0;
  int64_t carriedUpload_ = 0;
  int64_t adapterDownload_ = 0;
  int64_t adapterUpload_ = 0;
};

}  // namespace qel
