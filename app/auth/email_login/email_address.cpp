/*
 * Matches the whole address through \A and \z; the pattern is compiled once, on the first call.
 */
#include "app/auth/email_login/email_address.h"

#include <QRegularExpression>

namespace qel {

bool isValidEmail(const QString& address) {
  static const QRegularExpression pattern(
      QStringLiteral(R"(\A[a-zA-Z0-9._%+-]+@[a-zA-Z0-9.-]+\.[a-zA-Z]{2,}\z)"));
  return pattern.match(address).hasMatch();
}

}  // namespace qel
