#include "app/auth/code_entry/code_entry.h"

#include <algorithm>

namespace qel {

CodeEntry::CodeEntry(QObject* parent) : QObject(parent) {}

int CodeEntry::activeBox() const { return std::min<int>(text_.size(), kLength - 1); }

QString CodeEntry::clean(const QString& typed) {
  QString digits;
  for (const QChar c : typed) {
    if (digits.size() == kLength) break;
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) digits.append(c);
  }
  return digits;
}

void CodeEntry::edit(const QString& typed) {
  const QString cleaned = clean(typed);
  // The field shows the cleaned text even when the typed one differed, so
  // the view hears of it either way.
  text_ = cleaned;
  Q_EMIT textChanged();
  Q_EMIT edited();
}

void CodeEntry::clear() {
  if (text_.isEmpty()) return;
  text_.clear();
  Q_EMIT textChanged();
}

}  // namespace qel
