// The service's envelope: a JSON header line, then for each item a JSON
// item header line and the item's bytes, each followed by "\n".
#pragma once

#include <QByteArray>

#include <nlohmann/json.hpp>

#include "app/services/errors/dsn.h"
#include "app/services/errors/error_event.h"

namespace qel {

// The event's JSON payload; the scope's parts are merged in by the caller.
QByteArray buildEnvelope(const Dsn& dsn, const std::string& eventId, TimePoint sentAt,
                         const nlohmann::ordered_json& eventPayload,
                         const std::vector<Attachment>& attachments);

}  // namespace qel
