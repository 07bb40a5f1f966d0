// Route changes as breadcrumbs of the next error report, read back from a
// loopback collector: which way each change went, by route names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/services/api/app_info.h"
#include "app/shell/navigation_breadcrumbs.h"
#include "app/shell/report_setup.h"
#include "support/event_loop/run_until.h"
#include "support/report_collector/report_collector.h"
#include "support/temp_dir/temp_dir.h"

namespace qel {
namespace {

// The URL is empty because only the route's name appears in the breadcrumbs.
RouteSpec page(const char* name) { return RouteSpec::page(QString::fromLatin1(name), QUrl()); }

TEST(NavigationBreadcrumbs, EachChangeOfTheStackIsRecordedFromWhereToWhere) {
  testing::EnsureApplication();
  testing::ReportCollector collector;
  testing::TempDir dir;
  ErrorReporter reporter;
  // The program's own report options are aimed at the loopback collector, and the queue folder is
  // kept inside the test's temporary folder.
  ReportOptions options = qelReportOptions(stampedVersion(), collector.dsn());
  options.queueFolder = (dir.path() / "queue").string();
  testing::Await(reporter.init(std::move(options)));

  // The observer is added before the first push, so even the push onto an empty stack is recorded,
  // as "didPush - > /login".
  NavigationBreadcrumbs breadcrumbs(reporter);
  Navigator navigator;
  navigator.addObserver(&breadcrumbs);
  navigator.push(page("/login"));
  navigator.push(page("auth-email"));
  navigator.push(page("auth-email-code"));
  navigator.pop();
  // replace returns the new route's id, which lets the route be removed later once it is no longer
  // on top.
  const RouteId success = navigator.replace(page("auth-success"));
  navigator.push(page("document"));
  // Removing a route from below the top records it together with the route beneath it: "didRemove
  // auth-success > /login".
  navigator.remove(success);
  // The stack is now /login and document, so pushRemovingAll records one didRemove for each with
  // no "to", in that order, and then "didPush - > /main" with no "from".
  navigator.pushRemovingAll(page("/main"));

  // The captured error's report carries every breadcrumb gathered so far, and the collector
  // receives it as one body.
  testing::Await(reporter.captureException(std::make_exception_ptr(std::runtime_error("after the routes"))));
  ASSERT_EQ(collector.bodies().size(), 1u);
  const auto event =
      nlohmann::json::parse(testing::parseEnvelope(collector.bodies()[0]).items.at(0).payload);
  std::vector<std::string> steps;
  for (const auto& crumb : event.at("breadcrumbs").at("values")) {
    EXPECT_EQ(crumb.at("category"), "navigation");
    const auto& data = crumb.at("data");
    // A missing "from" or "to" prints as "-", so a push onto an empty stack reads "didPush - >
    // /login".
    steps.push_back(data.at("state").get<std::string>() + " " + data.value("from", "-") + " > " +
                    data.value("to", "-"));
  }
  EXPECT_EQ(steps, (std::vector<std::string>{
                       "didPush - > /login",
                       "didPush /login > auth-email",
                       "didPush auth-email > auth-email-code",
                       "didPop auth-email-code > auth-email",
                       "didReplace auth-email > auth-success",
                       "didPush auth-success > document",
                       "didRemove auth-success > /login",
                       "didRemove /login > -",
                       "didRemove document > -",
                       "didPush - > /main",
                   }));
}

}  // namespace
}  // namespace qel
