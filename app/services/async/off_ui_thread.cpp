/*
 * The one pool that offUiThread uses, created on first use.
 */
#include "app/services/async/off_ui_thread.h"

namespace qel {

QThreadPool& longWorkPool() {
  static QThreadPool pool;
  return pool;
}

}  // namespace qel
