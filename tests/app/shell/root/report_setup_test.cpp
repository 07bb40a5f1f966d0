// The program's error-report options against a loopback collector.
#include <gtest/gtest.h>

#include "app/services/api/api_exceptions.h"
#include "app/services/api/app_info.h"
#include "app/shell/report_setup.h"
#include "app_version.h"
#include "support/event_loop/run_until.h"
#include "support/report_collector/report_collector.h"
#include "support/temp_dir/temp_dir.h"

namespace qel {
namespace {

// Members are built before SetUp runs, so collector.dsn() and dir already exist when the reporter
// is initialised. The reporter is declared last and is therefore destroyed first.
class ReportSetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::EnsureApplication();
    ReportOptions options = qelReportOptions(stampedVersion(), collector.dsn());
    options.queueFolder = (dir.path() / "queue").string();
    testing::Await(reporter.init(std::move(options)));
  }
  // Reads the index-th body the collector received and parses the payload of its first envelope
  // item; at() throws if that body does not exist.
  nlohmann::json event(size_t index) const {
    return nlohmann::json::parse(
        testing::parseEnvelope(collector.bodies().at(index)).items.at(0).payload);
  }

  testing::ReportCollector collector;
  testing::TempDir dir;
  ErrorReporter reporter;
};

TEST_F(ReportSetupTest, APlainErrorArrivesUnderTheProgramsReleaseWithoutAttachments) {
  testing::Await(reporter.captureException(std::make_exception_ptr(std::logic_error("bad state"))));
  ASSERT_EQ(collector.bodies().size(), 1u);
  // A single envelope item means the report carries the event and no attachment.
  EXPECT_EQ(testing::parseEnvelope(collector.bodies()[0]).items.size(), 1u);
  const nlohmann::json sent = event(0);
  EXPECT_EQ(sent.at("release"), std::string("qel@") + QEL_APP_VERSION + "+" + QEL_APP_BUILD_NUMBER);
  EXPECT_EQ(sent.at("dist"), QEL_APP_BUILD_NUMBER);
  EXPECT_EQ(sent.at("environment"), "production");
  EXPECT_EQ(sent.at("exception").at("values").at(0).at("value"), "bad state");
}

// ApiExceptions with status 500 and 401 send nothing. Twenty ordinary errors in a row all arrive,
// which shows that none is dropped by sampling.
TEST_F(ReportSetupTest, BackendFailuresNeverArriveAndNoErrorIsSampledOut) {
  testing::Await(reporter.captureException(std::make_exception_ptr(ApiException(500, "backend down"))));
  EXPECT_TRUE(collector.bodies().empty());
  for (int i = 0; i < 20; ++i) {
    testing::Await(reporter.captureException(
        std::make_exception_ptr(std::runtime_error("error " + std::to_string(i)))));
  }
  testing::Await(reporter.captureException(std::make_exception_ptr(ApiException(401, "expired"))));
  EXPECT_EQ(collector.bodies().size(), 20u);
  // received() counts 20 as well, matching the bodies.
  EXPECT_EQ(collector.received(), 20);
}

// An empty DSN means a default build names no collector.
TEST(ReportSetup, ADefaultBuildNamesNoCollector) { EXPECT_EQ(buildErrorReportDsn(), ""); }

}  // namespace
}  // namespace qel
