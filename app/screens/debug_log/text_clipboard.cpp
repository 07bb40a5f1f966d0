/*
 * Gives TextClipboard its application-wide implementation: one function-local static whose setText
 * writes to the QGuiApplication clipboard.
 */
#include "app/screens/debug_log/text_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace qel {
namespace {

class ApplicationClipboard : public TextClipboard {
 public:
  void setText(const QString& text) override { QGuiApplication::clipboard()->setText(text); }
};

}  // namespace

TextClipboard& TextClipboard::application() {
  static ApplicationClipboard clipboard;
  return clipboard;
}

}  // namespace qel
