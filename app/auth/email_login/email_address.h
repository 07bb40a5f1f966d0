// Whether a typed address looks like an e-mail address the backend can
// send a code to.
#pragma once

#include <QString>

namespace qel {

// The whole text against ^[a-zA-Z0-9._%+-]+@[a-zA-Z0-9.-]+\.[a-zA-Z]{2,}$,
// ASCII only.
bool isValidEmail(const QString& address);

}  // namespace qel
