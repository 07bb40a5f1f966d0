/*
 * Adds the totals of restarted adapters to the carried sums, and keeps only the largest totals
 * each adapter reports.
 */
#include "app/screens/main/session_traffic.h"

#include <algorithm>
#include <utility>

namespace qel {

void SessionTraffic::carryOver() {
  carriedDownload_ += std::exchange(adapterDownload_, 0);
  carriedUpload_ += std::exchange(adapterUpload_, 0);
}

void SessionTraffic::sample(int64_t download, int64_t upload) {
  // A lower sample leaves the total alone: 500 followed by 0 stays at 500.
  adapterDownload_ = std::max(adapterDownload_, download);
  adapterUpload_ = std::max(adapterUpload_, upload);
}

}  // namespace qel
