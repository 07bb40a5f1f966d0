// Where the debug screen's copies go: plain text on the application's
// clipboard.
#pragma once

#include <QString>

namespace qel {

class TextClipboard {
 public:
  virtual ~TextClipboard() = default;
  virtual void setText(const QString& text) = 0;

  // The system clipboard of the running application.
  static TextClipboard& application();
};

}  // namespace qel
