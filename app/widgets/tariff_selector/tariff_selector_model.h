// The tariff selector sheet's state: the offers, the user's e-mail for the
// purchase, and the purchase itself, which hands the payment page to the
// browser and ends the sheet with "paid" once the user has seen the
// pending note.
#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <QCoroTask>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/widgets/tariff_selector/tariff_info.h"

namespace qel {

class ApiClient;
class ProfileCacheService;

// The sheets a purchase opens over the selector; each completes when the
// user has closed it.
class PaymentSheets {
 public:
  virtual ~PaymentSheets() = default;
  virtual QCoro::Task<void> showPaymentPending() = 0;
  virtual QCoro::Task<void> showPaymentError(QString title, QString message) = 0;
};

class TariffSelectorModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by its route")
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
  Q_PROPERTY(bool purchasing READ purchasing NOTIFY changed)
  Q_PROPERTY(int daysRemaining READ daysRemaining CONSTANT)
  // "5 ДНЕЙ"
  Q_PROPERTY(QString daysText READ daysText CONSTANT)
  // Two days or fewer: the count is shown in the error colour.
  Q_PROPERTY(bool daysLow READ daysLow CONSTANT)
  // Per card: "durationText", "priceText", "originalPriceText",
  // "discounted", "discountText", "bonusText".
  Q_PROPERTY(QVariantList tariffs READ tariffCards NOTIFY changed)
  Q_PROPERTY(QString supportEmail READ supportEmail CONSTANT)
  // The sheet's own texts and those of the payment sheets after a purchase.
  Q_PROPERTY(QVariantMap texts READ texts CONSTANT)

 public:
  TariffSelectorModel(ApiClient& api, int daysLeft, std::weak_ptr<PaymentSheets> sheets,
                      ProfileCacheService& profiles);
  ~TariffSelectorModel() override;

  // Loads the offers and the e-mail together.
  void start();
  QCoro::Task<void> _loadData();
  QCoro::Task<void> _purchaseTariff(TariffInfo tariff);

  Q_INVOKABLE void purchase(int index);
  // "Назад" and the close button: no result.
  Q_INVOKABLE void close();
  Q_INVOKABLE void openSupportChat();
  Q_INVOKABLE void openSupportMail();

  bool loading() const { return loadingTariffs_; }
  bool purchasing() const { return purchasing_; }
  int daysRemaining() const { return daysRemaining_; }
  QString daysText() const;
  bool daysLow() const { return daysRemaining_ <= 2; }
  QVariantList tariffCards() const;
  QString supportEmail() const;
  static QVariantMap texts();
  const std::vector<TariffInfo>& tariffs() const { return tariffs_; }
  const std::optional<std::string>& email() const { return email_; }

 Q_SIGNALS:
  void changed();
  // Once; paid is true after a payment page was handed out and the pending
  // note was closed.
  void finished(bool paid);

 private:
  QCoro::Task<void> _loadTariffs();
  QCoro::Task<void> _loadUserEmail();
  QCoro::Task<void> showError(QString title, QString message);
  bool shown() const { return !closed_; }
  void finish(bool paid);
  void setPurchasing(bool purchasing);

  ApiClient& api_;
  std::weak_ptr<PaymentSheets> sheets_;
  ProfileCacheService& profiles_;
  const int daysRemaining_;
  std::vector<TariffInfo> tariffs_;
  bool loadingTariffs_ = true;
  bool purchasing_ = false;
  std::optional<std::string> email_;
  bool closed_ = false;
};

}  // namespace qel
