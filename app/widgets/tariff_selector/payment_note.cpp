/*
 * Builds the two payment sheets' models: pending uses the accent colour, a clock badge and texts
 * from the tariff selector's table; error uses the error colour, an alert badge, the given title
 * and message, and that table's errorOk button.
 */
#include "app/widgets/tariff_selector/payment_note.h"

#include "app/shell/shell_palette.h"
#include "app/widgets/tariff_selector/tariff_selector_model.h"

namespace qel {

PaymentNote::PaymentNote(QColor badgeColor, QString badgeAsset, QString title, QString text,
                         QString buttonText)
    : badgeColor_(badgeColor),
      badgeAsset_(std::move(badgeAsset)),
      title_(std::move(title)),
      text_(std::move(text)),
      buttonText_(std::move(buttonText)) {}

std::unique_ptr<PaymentNote> PaymentNote::pending() {
  const QVariantMap texts = TariffSelectorModel::texts();
  // Plain new because the constructor is private; the pending note has an empty body text.
  return std::unique_ptr<PaymentNote>(
      new PaymentNote(ShellPalette::instance().accent(), QStringLiteral("assets/16x16/time-16.svg"),
                      texts["pendingNote"].toString(), {}, texts["pendingOk"].toString()));
}

std::unique_ptr<PaymentNote> PaymentNote::error(QString title, QString message) {
  return std::unique_ptr<PaymentNote>(new PaymentNote(
      ShellPalette::instance().error(), QStringLiteral("assets/24x24/alert.svg"), std::move(title),
      std::move(message), TariffSelectorModel::texts()["errorOk"].toString()));
}

}  // namespace qel
