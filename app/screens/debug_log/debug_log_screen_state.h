// The hidden debug screen's state: the request log, the engine's lines,
// what is known of the running config and a status table refreshed every
// 2 s, with the header menu's copies, clears and reloads, and the override
// gesture and sheet. It stores nothing itself.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/v2ray/vantle_v2ray.h"
#include "app/screens/debug_log/http_log_list_model.h"
#include "app/services/async/scheduler.h"
#include "app/services/debug_log/debug_log_entry.h"
#include "app/services/diagnostics/test_status_service.h"
#include "app/shell/kit/tap_burst.h"
#include "app/shell/navigator/route.h"
#include "app/widgets/menu_drawer/menu_routes.h"

namespace qel {

class Navigator;
class RouteTable;
class TextClipboard;

class DebugLogScreenState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the debug screen's opener")
  Q_PROPERTY(int currentTab READ currentTab WRITE setCurrentTab NOTIFY currentTabChanged)
  Q_PROPERTY(QVariantList menuEntries READ menuEntries NOTIFY currentTabChanged)
  Q_PROPERTY(bool httpLoading READ httpLoading NOTIFY httpChanged)
  Q_PROPERTY(bool httpCopying READ httpCopying NOTIFY httpChanged)
  Q_PROPERTY(QString httpFilter READ httpFilter WRITE setHttpFilter NOTIFY httpChanged)
  Q_PROPERTY(HttpLogListModel* httpModel READ httpModel CONSTANT)
  Q_PROPERTY(QString httpCountText READ httpCountText NOTIFY httpChanged)
  Q_PROPERTY(bool xrayLoading READ xrayLoading NOTIFY xrayChanged)
  Q_PROPERTY(QString xrayFilter READ xrayFilter WRITE setXrayFilter NOTIFY xrayChanged)
  Q_PROPERTY(QVariantList xrayItems READ xrayItems NOTIFY xrayChanged)
  Q_PROPERTY(QString xrayCountText READ xrayCountText NOTIFY xrayChanged)
  Q_PROPERTY(bool configLoading READ configLoading NOTIFY configChanged)
  Q_PROPERTY(bool overrideActive READ overrideActive NOTIFY configChanged)
  Q_PROPERTY(QString activeNodeId READ activeNodeId NOTIFY configChanged)
  Q_PROPERTY(bool testLoaded READ testLoaded NOTIFY testChanged)
  Q_PROPERTY(QVariantList testRows READ testRows NOTIFY testChanged)
  Q_PROPERTY(QVariantMap texts READ texts CONSTANT)

 public:
  static constexpr Millis kTestRefresh{2000};
  static constexpr Millis kSecretTapWindow{600};
  static constexpr size_t kCopyLast = 500;
  enum Tab { Http, XrayCore, XrayJson, Test };
  Q_ENUM(Tab)

  // The loads and the 2 s refresh start at once; results are kept only
  // while the screen's route stands. `onConfigOverrideChanged` is the main
  // screen's reconnect.
  DebugLogScreenState(Navigator& navigator, AsyncAction onConfigOverrideChanged, TextClipboard& clipboard);
  ~DebugLogScreenState() override;

  int currentTab() const { return currentTab_; }
  void setCurrentTab(int tab);
  QVariantList menuEntries() const;

  bool httpLoading() const { return httpLoading_; }
  // A copy of the request log is being written.
  bool httpCopying() const { return httpCopies_ > 0; }
  QString httpFilter() const { return httpFilter_; }
  void setHttpFilter(const QString& filter);
  HttpLogListModel* httpModel() { return &httpModel_; }
  QString httpCountText() const;

  bool xrayLoading() const { return xrayLoading_; }
  QString xrayFilter() const { return xrayFilter_; }
  void setXrayFilter(const QString& filter);
  QVariantList xrayItems() const;
  QString xrayCountText() const;

  bool configLoading() const { return configLoading_; }
  bool overrideActive() const { return overrideActive_; }
  QString activeNodeId() const { return QString::fromStdString(activeNodeId_.value_or("")); }

  bool testLoaded() const { return testSnapshot_.has_value(); }
  QVariantList testRows() const;

  static QVariantMap texts();

  // The header menu's choice on the current tab.
  Q_INVOKABLE void select(const QString& value);
  // Expansion follows the position in the shown list.
  Q_INVOKABLE void toggleHttp(int position);
  Q_INVOKABLE void _onConfigSecretTap();
  Q_INVOKABLE void _copyNodeId();
  Q_INVOKABLE void _clearOverrideFromBanner();

  // From the override sheet, which has closed itself first.
  void _applyOverride(std::string text);
  void _clearOverride();

 Q_SIGNALS:
  void currentTabChanged();
  void httpChanged();
  void xrayChanged();
  void configChanged();
  void testChanged();

 private:
  bool mounted() const;
  size_t shownHttpCount() const { return static_cast<size_t>(httpModel_.rowCount()); }
  std::vector<std::string> shownXray() const;

  QCoro::Task<void> _loadHttpLogs();
  QCoro::Task<void> _filterHttpLogs();
  QCoro::Task<void> _loadXrayLogs();
  QCoro::Task<void> _loadXrayConfig();
  QCoro::Task<void> _loadTestStatus();
  QCoro::Task<void> _clearHttpLogs();
  QCoro::Task<void> _clearXrayLogs();
  QCoro::Task<void> applyOverride(std::string text);
  QCoro::Task<void> clearOverride();
  // After the service took the change: the banner, the reconnect, the
  // notice, then the tab reads the service again.
  static QCoro::Task<void> overrideChanged(QPointer<DebugLogScreenState> self, AsyncAction reconnect, bool active,
                                           QString notice);
  QCoro::Task<void> _copyHttpLogs(std::optional<size_t> lastN);
  void _copyXrayLogs(std::optional<size_t> lastN);
  void _copyXrayConfig();
  void _showCopiedSnack(std::optional<size_t> count);
  void _showOverrideSheet();

  QPointer<Navigator> navigator_;
  AsyncAction onConfigOverrideChanged_;
  TextClipboard& clipboard_;
  mutable bool routeSeen_ = false;

  int currentTab_ = Http;
  HttpLogListModel httpModel_;
  bool httpLoading_ = true;
  int httpCopies_ = 0;
  QString httpFilter_;
  // Counts the filter's runs; a run whose number is no longer the last
  // stops and is dropped.
  std::shared_ptr<std::atomic<int>> httpFilterRuns_ = std::make_shared<std::atomic<int>>(0);
  V2ray v2ray_;
  std::vector<std::string> xrayLogs_;
  bool xrayLoading_ = true;
  QString xrayFilter_;
  std::optional<std::string> xrayConfigJson_;
  bool configLoading_ = true;
  std::optional<std::string> activeNodeId_;
  bool overrideActive_ = false;
  TapBurst secretTaps_;
  std::optional<TestStatusSnapshot> testSnapshot_;
  std::unique_ptr<Timer> testTimer_;
};

// The screen as a page.
RouteSpec debugLogRoute(Navigator& navigator, AsyncAction onConfigOverrideChanged, TextClipboard& clipboard);

// kDebugLogRoute, built from the menu's MenuRouteArguments; copies go to
// the application's clipboard.
void addDebugLogRoute(RouteTable& table, Navigator& navigator);

}  // namespace qel
