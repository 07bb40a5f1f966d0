// The availability check page: which of the outside services answer from
// this machine. It starts with the main screen's results, or runs a check
// at once without them; every finished check is stored in the availability
// cache and handed back to the main screen.
#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <QCoroTask>

#include <functional>
#include <optional>
#include <vector>

#include "app/services/probe/probe_result.h"
#include "app/services/probe/service_probe.h"
#include "app/shell/navigator/route.h"

namespace qel {

class Navigator;
class Preferences;

// What a check probes, and where its results are kept.
struct AvailabilityCheckSetup {
  std::vector<ProbeTarget> targets = probeTargets();
  Millis timeout = ServiceProbe::kTimeout;
  // The process's store unless a test gives another.
  Preferences* preferences = nullptr;
};

class AvailabilityCheckScreenState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by its route")
  Q_PROPERTY(bool running READ running NOTIFY changed)
  // The summary card: colour, its 14 % tint, texts, and the badge's icon
  // ("" while loading: a spinner); the all-ok badge glows over a pattern.
  Q_PROPERTY(QColor heroColor READ heroColor NOTIFY changed)
  Q_PROPERTY(QColor heroTint READ heroTint NOTIFY changed)
  Q_PROPERTY(QString heroTitle READ heroTitle NOTIFY changed)
  Q_PROPERTY(QString heroText READ heroText NOTIFY changed)
  Q_PROPERTY(QString heroIcon READ heroIcon NOTIFY changed)
  Q_PROPERTY(bool heroGlow READ heroGlow NOTIFY changed)
  // "5 из 7 доступны"; empty while the summary is loading.
  Q_PROPERTY(QString countText READ countText NOTIFY changed)
  // Grey rows while there are no results (one per target).
  Q_PROPERTY(int placeholderCount READ placeholderCount NOTIFY changed)
  // Per result: "name", "ok", "status" ("Доступен"/"Недоступен"),
  // "detail" (" · 120 мс" or " · Нет ответа").
  Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)

 public:
  using Refreshed = std::function<void(const std::vector<ProbeResult>&)>;

  using Setup = AvailabilityCheckSetup;

  AvailabilityCheckScreenState(std::optional<std::vector<ProbeResult>> results, Refreshed onResultsRefreshed,
                               Setup setup = {});
  // Disposes the probe: a check under way ends without effect.
  ~AvailabilityCheckScreenState() override;

  // Without results from the main screen, a check starts at once.
  void start();
  // "ПРОВЕРИТЬ СНОВА": one check unless one runs.
  Q_INVOKABLE void _run();

  bool running() const { return running_; }
  const std::optional<std::vector<ProbeResult>>& results() const { return results_; }
  AvailabilitySummary summary() const { return summarize(results_); }
  QColor heroColor() const;
  QColor heroTint() const;
  QString heroTitle() const;
  QString heroText() const;
  QString heroIcon() const;
  bool heroGlow() const { return summary() == AvailabilitySummary::allOk; }
  QString countText() const;
  int placeholderCount() const;
  QVariantList rows() const;

 Q_SIGNALS:
  void changed();

 private:
  QCoro::Task<void> check();
  void show(std::optional<std::vector<ProbeResult>> results, bool running);

  const size_t targetCount_;
  Preferences& preferences_;
  ServiceProbe probe_;
  Refreshed onResultsRefreshed_;
  std::optional<std::vector<ProbeResult>> results_;
  bool running_ = false;
  bool shown_ = true;
};

inline constexpr const char* kAvailabilityRouteName = "availability";

// The page over the main screen's latest results (none while it has none);
// every refreshed list goes to `onResultsRefreshed`.
RouteSpec availabilityCheckRoute(std::optional<std::vector<ProbeResult>> results,
                                 AvailabilityCheckScreenState::Refreshed onResultsRefreshed,
                                 AvailabilityCheckScreenState::Setup setup = {});

// The main screen's availability card: pushes the page on `navigator`.
RouteId openAvailabilityCheck(Navigator& navigator, std::optional<std::vector<ProbeResult>> results,
                              AvailabilityCheckScreenState::Refreshed onResultsRefreshed);

}  // namespace qel
