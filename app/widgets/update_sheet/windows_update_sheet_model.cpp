/*
 * Derives every shown value from the shared updater's state each time it is read, with nothing
 * cached. The updater's stateChanged is forwarded as changed, so all properties refresh together.
 * Each phase maps to a primary and a ghost Action; label gives a button's text and act performs
 * it, so a button's text and its effect come from the same choice. A run is spawned as a coroutine
 * that owns a reference to the updater, and a cancel made during that run defers the updater's
 * reset until the run returns.
 */
#include "app/widgets/update_sheet/windows_update_sheet_model.h"

#include <QPointer>
#include <QStringList>

#include "app/services/async/spawn.h"
#include "app/shell/shell_strings.h"

namespace qel {

using Phase = WindowsUpdatePhase;

WindowsUpdateSheetModel::WindowsUpdateSheetModel(Setup setup) : setup_(std::move(setup)) {
  // The connection is dropped when either object is destroyed, so a late state change never
  // reaches a deleted sheet.
  connect(setup_.updater.get(), &WindowsUpdater::stateChanged, this, &WindowsUpdateSheetModel::changed);
}

// Only cancels. A run still in progress keeps its own shared_ptr to the updater, so the updater
// can outlive the sheet.
WindowsUpdateSheetModel::~WindowsUpdateSheetModel() { setup_.updater->cancel(); }

QString WindowsUpdateSheetModel::phase() const {
  switch (state().phase) {
    case Phase::available: return QStringLiteral("available");
    case Phase::downloading: return QStringLiteral("downloading");
    case Phase::verifying: return QStringLiteral("verifying");
    case Phase::launching: return QStringLiteral("launching");
    case Phase::failed: return QStringLiteral("failed");
  }
  // Reached only for a value outside the enum.
  return {};
}

QString WindowsUpdateSheetModel::title() const {
  switch (state().phase) {
    case Phase::available: return ShellStrings::winUpdateAvailableTitle();
    case Phase::downloading: return ShellStrings::winUpdateDownloadingTitle();
    case Phase::verifying: return ShellStrings::winUpdateVerifyingTitle();
    case Phase::launching: return ShellStrings::winUpdateLaunchingTitle();
    case Phase::failed: return ShellStrings::winUpdateFailedTitle();
  }
  return {};
}

QString WindowsUpdateSheetModel::body() const {
  switch (state().phase) {
    case Phase::available: {
      QStringList lines;
      // Empty strings count as absent. Example: version set and summary empty gives the single
      // version line; with neither, the install text is shown.
      if (setup_.version && !setup_.version->isEmpty()) lines << ShellStrings::winUpdateVersionLine(*setup_.version);
      if (setup_.summary && !setup_.summary->isEmpty()) lines << *setup_.summary;
      return lines.isEmpty() ? ShellStrings::winUpdateInstallText() : lines.join(QLatin1Char('\n'));
    }
    case Phase::downloading:
    case Phase::verifying: return ShellStrings::winUpdateChecksumText();
    case Phase::launching: return ShellStrings::winUpdateInstallText();
    case Phase::failed:
      // A failed state without a failure kind is shown as a network failure.
      switch (state().failure.value_or(WindowsUpdateFailure::network)) {
        case WindowsUpdateFailure::launch: return ShellStrings::winUpdateLaunchFailedText();
        case WindowsUpdateFailure::checksum: return ShellStrings::winUpdateChecksumFailedText();
        case WindowsUpdateFailure::storage: return ShellStrings::winUpdateStorageFailedText();
        case WindowsUpdateFailure::network: return ShellStrings::winUpdateNetworkFailedText();
      }
  }
  return {};
}

bool WindowsUpdateSheetModel::closeShown() const {
  // A mandatory sheet never shows the close button; otherwise it appears only in the available and
  // failed phases.
  return !setup_.mandatory && (state().phase == Phase::available || state().phase == Phase::failed);
}

bool WindowsUpdateSheetModel::failed() const { return state().phase == Phase::failed; }

double WindowsUpdateSheetModel::plateFill() const {
  switch (state().phase) {
    // An empty fraction shows an empty plate. Verifying and launching show it full.
    case Phase::downloading: return state().fraction().value_or(0.0);
    case Phase::verifying:
    case Phase::launching: return 1.0;
    default: return 0.0;
  }
}

QString WindowsUpdateSheetModel::byteReadout() const {
  if (state().phase != Phase::downloading) return {};
  const QString received = _megabytes(state().receivedBytes);
  // With no known total, only the received amount is shown, e.g. "3.5 MB".
  if (!state().totalBytes) return received + QStringLiteral(" MB");
  return ShellStrings::winUpdateBytes(received, _megabytes(*state().totalBytes));
}

QString WindowsUpdateSheetModel::_megabytes(qint64 bytes) {
  // Example: 1572864 bytes / 1048576 = 1.5, shown as "1.5".
  return QString::number(double(bytes) / 1048576.0, 'f', 1);
}

WindowsUpdateSheetModel::Action WindowsUpdateSheetModel::primaryAction() const {
  switch (state().phase) {
    case Phase::available: return Action::start;
    case Phase::failed:
      // A failed launch offers the browser as the main way out; every other failure offers a
      // retry.
      return state().failure == WindowsUpdateFailure::launch ? Action::openInBrowser : Action::retry;
    default: return Action::none;
  }
}

WindowsUpdateSheetModel::Action WindowsUpdateSheetModel::ghostAction() const {
  switch (state().phase) {
    case Phase::available: return setup_.mandatory ? Action::none : Action::later;
    case Phase::downloading:
    case Phase::verifying: return Action::cancel;
    case Phase::launching: return Action::none;
    case Phase::failed:
      // After a failed launch even a mandatory update lets the user go on.
      return state().failure == WindowsUpdateFailure::launch ? Action::later : Action::openInBrowser;
  }
  return Action::none;
}

QString WindowsUpdateSheetModel::label(Action action) {
  switch (action) {
    case Action::none: return {};
    case Action::start: return ShellStrings::winUpdateUpdate();
    case Action::later: return ShellStrings::winUpdateLater();
    case Action::cancel: return ShellStrings::winUpdateCancel();
    case Action::retry: return ShellStrings::winUpdateRetry();
    case Action::openInBrowser: return ShellStrings::winUpdateOpenInBrowser();
  }
  return {};
}

QString WindowsUpdateSheetModel::primaryText() const { return label(primaryAction()); }
QString WindowsUpdateSheetModel::ghostText() const { return label(ghostAction()); }
void WindowsUpdateSheetModel::primaryTapped() { act(primaryAction()); }
void WindowsUpdateSheetModel::ghostTapped() { act(ghostAction()); }

void WindowsUpdateSheetModel::act(Action action) {
  switch (action) {
    case Action::none: return;
    case Action::start: return _start();
    // The model only asks; the view closes the route.
    case Action::later: Q_EMIT closeRequested(); return;
    case Action::cancel: return _cancel();
    case Action::retry:
      // The updater is reset before starting again, the same reset that _cancel applies.
      setup_.updater->reset();
      return _start();
    case Action::openInBrowser:
      // A setup without a browser action makes this button do nothing.
      if (setup_.onOpenInBrowser) setup_.onOpenInBrowser();
      return;
  }
}

void WindowsUpdateSheetModel::_start() {
  // Every outcome reaches the sheet through the updater's state; the run
  // only tells us when it is over.
  auto run = [](QPointer<WindowsUpdateSheetModel> sheet, std::shared_ptr<WindowsUpdater> updater,
                QCoro::Task<bool> running) -> QCoro::Task<void> {
    co_await std::move(running);
    // The exchange clears the flag, so each deferred cancel causes exactly one reset, and a run
    // that was not cancelled leaves the state as it is.
    if (sheet && std::exchange(sheet->resetAfterRun_, false)) updater->reset();
  };
  spawn(run(QPointer(this), setup_.updater,
            setup_.updater->run(setup_.beforeLaunch, setup_.expectedSha256, setup_.downloadUrl, setup_.version)),
        "WindowsUpdateSheet._start");
}

void WindowsUpdateSheetModel::_cancel() {
  setup_.updater->cancel();
  // While the run has not yet returned, the reset is left to the run's end in _start; otherwise it
  // happens at once.
  if (setup_.updater->running()) resetAfterRun_ = true;
  else setup_.updater->reset();
}

}  // namespace qel
