/*
 * Serialises one event and its attachments into the service's line-based envelope format.
 */
#include "app/services/errors/envelope.h"

#include "app/services/debug_log/iso_time.h"

namespace qel {
namespace {

void appendLine(QByteArray& out, const nlohmann::ordered_json& json) {
  // Compact dump without ASCII escaping; invalid UTF-8 is replaced instead of throwing, so one bad
  // string cannot abort the envelope.
  out += QByteArray::fromStdString(json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  out += '\n';
}

}  // namespace

QByteArray buildEnvelope(const Dsn& dsn, const std::string& eventId, TimePoint sentAt,
                         const nlohmann::ordered_json& eventPayload,
                         const std::vector<Attachment>& attachments) {
  QByteArray out;
  appendLine(out, {{"event_id", eventId},
                   {"dsn", dsn.text.toStdString()},
                   {"sent_at", formatIsoUtc(sentAt)}});
  const QByteArray event = QByteArray::fromStdString(
      eventPayload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  // The length is the byte count of the dumped payload, so a reader takes exactly that many bytes
  // even when the payload holds newlines.
  appendLine(out, {{"type", "event"}, {"length", event.size()}});
  out += event;
  out += '\n';
  for (const Attachment& attachment : attachments) {
    appendLine(out, {{"type", "attachment"},
                     {"length", attachment.content.size()},
                     {"filename", attachment.fileName},
                     {"content_type", attachment.contentType},
                     {"attachment_type", attachment.attachmentType}});
    // The raw bytes follow their header unescaped; the declared length, not the trailing newline,
    // marks where they end.
    out += attachment.content;
    out += '\n';
  }
  return out;
}

}  // namespace qel
