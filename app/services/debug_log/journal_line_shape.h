// The shape the journal writes its lines in: a compact JSON object that
// opens with its "ts" text, then keys with texts, integers or nulls. A read
// that needs only each line's stamp finds it by looking at the bytes once,
// without building the entry.
#pragma once

#include <QByteArrayView>

#include <optional>
#include <string_view>

namespace qel {

// The "ts" text of a line in that shape, which is then certain to parse
// whole as an entry with that text as its stamp (the text itself is not
// read as a time here). None for any other line: one with white space,
// escapes or duplicates where the journal writes none, bytes that are not
// UTF-8, other kinds of values, or no JSON at all; a whole parse judges it.
std::optional<std::string_view> journalLineStamp(QByteArrayView line);

}  // namespace qel
