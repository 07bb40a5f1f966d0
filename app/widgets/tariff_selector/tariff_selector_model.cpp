/*
 * Backs the tariff sheet. start spawns loading of the offers and the user's email; tariffCards
 * formats the loaded offers. purchase spawns a coroutine that opens the payment link and then
 * shows the pending note, or an error sheet, through the weakly held PaymentSheets. The coroutines
 * keep a QPointer to themselves and recheck it and shown() after awaits, dropping results once the
 * sheet is gone. finish reports the outcome at most once.
 */
#include "app/widgets/tariff_selector/tariff_selector_model.h"

#include <QPointer>
#include <QVariantMap>

#include <algorithm>

#include "app/auth/flow/support_site.h"
#include "app/services/api/api_client.h"
#include "app/services/api/api_exceptions.h"
#include "app/services/async/spawn.h"
#include "app/services/console/console_line.h"
#include "app/services/platform/url_opener.h"
#include "app/services/profile/profile_cache_service.h"
#include "app/shell/shell_strings.h"

namespace qel {
namespace {

QString qt(const std::string& text) { return QString::fromStdString(text); }

// The error sheet a refused purchase shows, by the backend's reason.
std::pair<QString, QString> purchaseError(const ApiException& error) {
  // Two known backend reasons get fixed Russian texts; any other reason shows "Ошибка" with the
  // backend's message.
  if (error.reason == "TARIFF_PURCHASE_LIMIT_EXCEEDED")
    return {"Лимит покупок", "Превышено максимальное количество покупок данного тарифа"};
  if (error.reason == "SUBSCRIPTION_DAYS_LIMIT_EXCEEDED")
    return {"Лимит дней подписки", "В подписке уже накоплено слишком много дней"};
  return {"Ошибка", qt(error.message)};
}

}  // namespace

TariffSelectorModel::TariffSelectorModel(ApiClient& api, int daysLeft,
                                         std::weak_ptr<PaymentSheets> sheets,
                                         ProfileCacheService& profiles)
    : api_(api),
      sheets_(std::move(sheets)),
      profiles_(profiles),
      daysRemaining_(daysLeft) {}

TariffSelectorModel::~TariffSelectorModel() = default;

QVariantMap TariffSelectorModel::texts() {
  return {{"back", "Назад"},
          {"title", "Выбор тарифа"},
          {"close", "Закрыть"},
          {"available", "Тебе доступно"},
          {"choose", "ВЫБЕРИ ПАКЕТ"},
          {"buy", "КУПИТЬ"},
          {"questions", "Есть вопросы?"},
          {"chat", "Свяжись с нами в чате"},
          {"mail", "Поддержка по почте"},
          {"write", "НАПИСАТЬ"},
          {"pendingNote", "Оплата зачислится\nв течение пары минут"},
          {"pendingOk", "ХОРОШО, ЖДУ"},
          {"errorOk", "ПОНЯТНО"}};
}

// Nothing loads until start is called; the constructor sends no request.
void TariffSelectorModel::start() { spawn(_loadData(), "TARIFF load"); }

QString TariffSelectorModel::daysText() const {
  return QString::number(daysRemaining_) + " " + ShellStrings::_daysWord(daysRemaining_);
}

QVariantList TariffSelectorModel::tariffCards() const {
  QVariantList cards;
  for (const TariffInfo& tariff : tariffs_) {
    QVariantMap card;
    card["durationText"] = qt(_formatDuration(tariff.durationDays));
    card["priceText"] = qt(_formatPrice(tariff.price));
    card["originalPriceText"] = qt(_formatPrice(tariff.originalPrice));
    card["discounted"] = tariff.isDiscounted();
    // Built for every card, reading "0%" when not discounted; the discounted flag tells the two
    // apart.
    card["discountText"] = "СКИДКА " + QString::number(tariff.discountPercent()) + "%";
    card["bonusText"] = "Плюсанём " + QString::number(tariff.durationDays) + " " +
                        ShellStrings::_daysWord(tariff.durationDays).toLower() + " к тарифу";
    cards.push_back(card);
  }
  return cards;
}

QCoro::Task<void> TariffSelectorModel::_loadData() {
  QPointer<TariffSelectorModel> self(this);
  // Both tasks are created before either is awaited, so the two requests run together.
  auto tariffs = _loadTariffs();
  auto email = _loadUserEmail();
  co_await std::move(tariffs);
  // If the model died while tariffs loaded, the email task is not awaited.
  if (!self) co_return;
  co_await std::move(email);
}

QCoro::Task<void> TariffSelectorModel::_loadTariffs() {
  QPointer<TariffSelectorModel> self(this);
  try {
    auto asking = api_.getTariffs();
    const Json reply = co_await std::move(asking);
    if (!self) co_return;
    std::vector<TariffInfo> offers;
    if (reply.is_array()) {
      for (const Json& item : reply) {
        const auto tariff = TariffInfo::fromJson(item);
        // Offers priced under 1 rouble or shorter than 1 day are dropped; a non-array reply gives
        // an empty list.
        if (tariff && tariff->price >= 1 && tariff->durationDays >= 1) offers.push_back(*tariff);
      }
    }
    // Stable, so offers of equal duration keep the backend's order.
    std::stable_sort(offers.begin(), offers.end(), [](const TariffInfo& a, const TariffInfo& b) {
      return a.durationDays < b.durationDays;
    });
    if (!shown()) co_return;
    tariffs_ = std::move(offers);
  } catch (const std::exception& error) {
    // A failed load is only logged; the code below still clears loadingTariffs_, leaving the list
    // as it was.
    consoleLine(std::string("[TARIFF] Failed to load tariffs: ") + error.what());
    if (!self) co_return;
  }
  if (!shown()) co_return;
  loadingTariffs_ = false;
  Q_EMIT changed();
}

QCoro::Task<void> TariffSelectorModel::_loadUserEmail() {
  QPointer<TariffSelectorModel> self(this);
  const auto known = [this]() -> std::optional<std::string> {
    const auto& profile = profiles_.profile();
    return profile ? profile->email() : std::nullopt;
  };
  // A cached profile email is used without a refresh request.
  if (auto email = known()) {
    email_ = email;
    co_return;
  }
  try {
    auto refreshing = profiles_.refreshIfStale();
    co_await std::move(refreshing);
  } catch (const std::exception& error) {
    // A failed refresh leaves email_ unset, and a purchase then sends an empty email.
    consoleLine(std::string("[TARIFF] Failed to refresh profile for email: ") + error.what());
  }
  if (!self || !shown()) co_return;
  if (auto email = known()) email_ = email;
}

void TariffSelectorModel::setPurchasing(bool purchasing) {
  purchasing_ = purchasing;
  Q_EMIT changed();
}

void TariffSelectorModel::purchase(int index) {
  // Ignored while a purchase runs or for an out-of-range index.
  if (purchasing_ || index < 0 || index >= static_cast<int>(tariffs_.size())) return;
  // The offer is copied into the coroutine, so a later change of tariffs_ does not affect it.
  spawn(_purchaseTariff(tariffs_[static_cast<size_t>(index)]), "TARIFF purchase");
}

QCoro::Task<void> TariffSelectorModel::showError(QString title, QString message) {
  auto sheets = sheets_.lock();
  // With the sheets gone, no error sheet is shown.
  if (!sheets) co_return;
  auto showing = sheets->showPaymentError(std::move(title), std::move(message));
  co_await std::move(showing);
}

QCoro::Task<void> TariffSelectorModel::_purchaseTariff(TariffInfo tariff) {
  if (!shown()) co_return;
  QPointer<TariffSelectorModel> self(this);
  setPurchasing(true);
  std::optional<std::pair<QString, QString>> failure;
  try {
    auto buying = api_.purchaseSubscription(email_.value_or(""), tariff.id);
    const Json reply = co_await std::move(buying);
    if (!self) co_return;
    const auto url = reply.is_object() ? reply.find("paymentUrl") : reply.end();
    // Only a non-empty string paymentUrl counts as a payment link.
    if (url != reply.end() && url->is_string() && !url->get<std::string>().empty()) {
      // Only a web page goes to the browser; any other link is skipped and
      // the pending note still follows.
      UrlOpener().open(qt(url->get<std::string>()), UrlKind::web);
      if (shown()) {
        if (auto sheets = sheets_.lock()) {
          auto pending = sheets->showPaymentPending();
          co_await std::move(pending);
        }
        // The sheet finishes as paid only after the pending note is dismissed.
        if (self && shown()) finish(true);
      }
    } else if (!(reply.is_object() && reply.contains("tariff") && reply["tariff"].is_object())) {
      failure = std::make_pair(QString("Ошибка"), QString("Не удалось получить данные для оплаты"));
    }
  } catch (const ApiException& error) {
    consoleLine("[TARIFF] Purchase failed: " + error.message + " reason=" + error.reason.value_or("null"));
    failure = purchaseError(error);
  } catch (const std::exception& error) {
    // Other exceptions are only logged; no error sheet follows.
    consoleLine(std::string("[TARIFF] Purchase error: ") + error.what());
  }
  if (!self) co_return;
  if (failure && shown()) {
    auto showing = showError(failure->first, failure->second);
    co_await std::move(showing);
    if (!self) co_return;
  }
  // Purchasing is reset on every path that reaches here while the sheet is shown.
  if (shown()) setPurchasing(false);
}

void TariffSelectorModel::finish(bool paid) {
  // finished fires once; later calls, paid or not, are ignored.
  if (closed_) return;
  closed_ = true;
  Q_EMIT finished(paid);
}

// Closing reports that nothing was paid.
void TariffSelectorModel::close() { finish(false); }

void TariffSelectorModel::openSupportChat() { openSupportSite(); }

void TariffSelectorModel::openSupportMail() { qel::openSupportMail(); }

QString TariffSelectorModel::supportEmail() const { return supportEmailAddress(); }

}  // namespace qel
