// The shape the journal writes its lines in: a compact JSON object that
// opens with its "ts" text, then keys with texts, integers or nulls. A read
// that needs only each line's stamp finds it by looking at the bytes once,
// without building the entry.
#pragma once

#include <QByteArrayView>

#include <optional>
#include <string_view>

namespace qel {

// A text of the line as its bytes lie between the quotes.
struct JournalText {
  std::string_view bytes;
  bool escaped = false;  // holds escapes: the bytes are not yet the text
};

// What a line in that shape says without its entry: the "ts" text (not
// read as a time here), and the texts a filter looks at; none where the
// key is absent or null. The line is then certain to parse whole as an
// entry with these values.
struct JournalLineFields {
  std::string_view stamp;
  std::optional<JournalText> method;
  std::optional<JournalText> url;
  std::optional<JournalText> err;
};

// None for any line not in that shape: one with white space, escapes or
// duplicates where the journal writes none, bytes that are not UTF-8,
// other kinds of values, or no JSON at all; a whole parse judges it.
std::optional<JournalLineFields> journalLineFields(QByteArrayView line);

}  // namespace qel
