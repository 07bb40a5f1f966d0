/*
 * Fills this program's error-report options and supplies the filter that drops events caused by
 * API exceptions.
 */
#include "app/shell/report_setup.h"

#include "app/services/api/api_exceptions.h"
#include "error_report_settings.h"

namespace qel {

std::string buildErrorReportDsn() { return QEL_ERROR_REPORT_DSN; }

ReportOptions qelReportOptions(const VersionTexts& version, std::string dsn) {
  ReportOptions options;
  options.dsn = std::move(dsn);
  options.release = "qel@" + version.fullVersion;
  options.distribution = version.build;
  options.environment = "production";
  options.sampleRate = 1.0;
  options.diagnosticLevel = ReportLevel::warning;
  options.beforeSend = &dropBackendErrors;
  return options;
}

std::optional<ErrorEvent> dropBackendErrors(ErrorEvent event) {
  if (event.throwable) {
    try {
      // Rethrowing is how the stored exception's type is tested; any other type is swallowed and
      // the event is kept.
      std::rethrow_exception(event.throwable);
    } catch (const ApiException&) {
      return std::nullopt;
    } catch (...) {
    }
  }
  return event;
}

}  // namespace qel
