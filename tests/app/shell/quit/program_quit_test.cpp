// The program as a person runs it: the real host with the real application
// and tunnel engine, on a loopback backend and a private X server, inside a
// private network namespace. The window is closed the way a window manager
// closes it; signed in, the remembered choice "Выйти из приложения" quits,
// also while the main screen's availability check waits on a name server
// that never answers. Whatever the way, the program ends with 0, nothing
// written to the preferences is lost, and a sanitized build reports
// nothing on the way out.
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/services/storage/preferences.h"
#include "fake_backend/fake_backend.h"
#include "local_backend/demo_data.h"
#include "support/event_loop/run_until.h"
#include "support/netns/netns.h"
#include "support/netns/silent_name_server.h"
#include "support/temp_dir/temp_dir.h"
#include "support/tied_child/tied_child.h"

namespace qel::testing {
namespace {

constexpr int kStartLimitMs = 180000;
constexpr int kQuitLimitMs = 120000;

// A client of the test's X server: finds the program's window and asks it
// to close, as a window manager's close button does.
class XClient {
 public:
  explicit XClient(const std::string& display) : connection_(xcb_connect(display.c_str(), nullptr)) {}
  ~XClient() { xcb_disconnect(connection_); }
  XClient(const XClient&) = delete;
  XClient& operator=(const XClient&) = delete;

  bool connected() const { return xcb_connection_has_error(connection_) == 0; }

  // A shown top-level window with this title.
  std::optional<xcb_window_t> shown(const std::string& title) {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
        xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root), nullptr), &std::free);
    if (!tree) return std::nullopt;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
      if (viewable(children[i]) && name(children[i]) == title) return children[i];
    }
    return std::nullopt;
  }

  void requestClose(xcb_window_t window) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(connection_);
  }

 private:
  bool viewable(xcb_window_t window) {
    std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
        xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window),
                                        nullptr),
        &std::free);
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
  }

  std::string name(xcb_window_t window) {
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> property(
        xcb_get_property_reply(connection_,
                               xcb_get_property(connection_, 0, window, XCB_ATOM_WM_NAME,
                                                XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
                               nullptr),
        &std::free);
    if (!property) return {};
    const auto* text = static_cast<const char*>(xcb_get_property_value(property.get()));
    return std::string(text, xcb_get_property_value_length(property.get()));
  }

  xcb_atom_t atom(const char* name) {
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, strlen(name), name), nullptr),
        &std::free);
    return reply ? reply->atom : XCB_ATOM_NONE;
  }

  xcb_connection_t* connection_;
};

struct QuitCase {
  const char* name;
  bool signedIn;
  // The main screen's name lookups are still waiting when the window closes.
  bool lookupsStalled = false;
};

class ProgramQuitTest : public ::testing::TestWithParam<QuitCase> {
 protected:
  void SetUp() override {
    EnsureApplication();
    if (QStandardPaths::findExecutable("Xvfb").isEmpty()) GTEST_SKIP() << "no Xvfb";
    // The server picks a free display and names it on its output.
    Tie(server_);
    Tie(program_);
    server_.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
    ASSERT_TRUE(server_.waitForStarted());
    ASSERT_TRUE(RunUntil([&] { return server_.canReadLine(); })) << "Xvfb named no display";
    display_ = ":" + server_.readLine().trimmed().toStdString();
    loadDemoData(backend_, "123456");
  }

  void TearDown() override {
    if (program_.state() != QProcess::NotRunning) {
      program_.kill();
      program_.waitForFinished();
    }
    if (server_.state() != QProcess::NotRunning) {
      server_.terminate();
      server_.waitForFinished();
    }
  }

  std::string folder(const char* sub) const { return (home_.path() / sub).string(); }

  // The account's tokens in the owner-only file (no credential store
  // answers here), and "Выйти из приложения" remembered as the close choice.
  void signIn() {
    const std::filesystem::path data = folder("data") + "/qel";
    std::filesystem::create_directories(data);
    std::filesystem::permissions(data, std::filesystem::perms::owner_all);
    const std::filesystem::path secrets = data / "secrets.json";
    std::ofstream(secrets) << R"({"access_token":"access-mail","refresh_token":"refresh-mail"})";
    std::filesystem::permissions(secrets,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    Preferences(QString::fromStdString(folder("config") + "/qel/preferences.ini"))
        .setString("win_close_action", "quit");
  }

  void start() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.insert("DISPLAY", QString::fromStdString(display_));
    environment.insert("QEL_BACKEND_URL", QString::fromStdString(backend_.url()));
    environment.insert("HOME", QString::fromStdString(home_.path().string()));
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString(folder("config")));
    environment.insert("XDG_DATA_HOME", QString::fromStdString(folder("data")));
    environment.insert("XDG_CACHE_HOME", QString::fromStdString(folder("cache")));
    environment.insert("QEL_REGISTRY_ROOT", QString::fromStdString(folder("registry")));
    environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/qel-no-bus");
    program_.setProcessEnvironment(environment);
    program_.setProcessChannelMode(QProcess::MergedChannels);
    program_.start(QEL_PROGRAM_PATH, {});
    ASSERT_TRUE(program_.waitForStarted());
  }

  bool running() const { return program_.state() != QProcess::NotRunning; }
  std::string output() { return (output_ += program_.readAll()).toStdString(); }

  TempDir home_;
  std::optional<SilentNameServer> nameServer_;
  FakeBackend backend_;
  QProcess server_;
  QProcess program_;
  std::string display_;
  QByteArray output_;
};

TEST_P(ProgramQuitTest, ClosingTheWindowEndsTheProgramCleanly) {
  if (GetParam().lookupsStalled) {
    if (!InPrivateNetns()) GTEST_SKIP() << "needs root and a private network namespace";
    nameServer_.emplace();
    ASSERT_TRUE(nameServer_->ok());
    ASSERT_TRUE(UseNameServer(SilentNameServer::kAddress));
  }
  if (GetParam().signedIn) signIn();
  start();
  XClient x(display_);
  ASSERT_TRUE(x.connected());
  std::optional<xcb_window_t> window;
  // Signed in, the main screen asks for the profile once it has its tunnel
  // client, its status subscription and its own close handling.
  ASSERT_TRUE(RunUntil(
      [&] {
        if (!running()) return true;
        if (GetParam().signedIn && backend_.count("GET", "/v1/auth/profile") == 0) return false;
        // Printed just before the subscription's days are stored.
        if (GetParam().signedIn && output().find("[MAIN] Subscription data:") == std::string::npos)
          return false;
        if (GetParam().lookupsStalled && !nameServer_->asked()) return false;
        window = x.shown("QEL");
        return window.has_value();
      },
      kStartLimitMs))
      << output();
  ASSERT_TRUE(running()) << output();
  ASSERT_TRUE(window);
  x.requestClose(*window);
  ASSERT_TRUE(RunUntil([&] { return !running(); }, kQuitLimitMs)) << output();
  const std::string said = output();
  EXPECT_EQ(program_.exitStatus(), QProcess::NormalExit) << said;
  EXPECT_EQ(program_.exitCode(), 0) << said;
  for (const char* report : {"Sanitizer", "runtime error:"})
    EXPECT_EQ(said.find(report), std::string::npos) << said;
  // Written a moment before the close, and saved on the way out.
  if (GetParam().signedIn)
    EXPECT_TRUE(Preferences(QString::fromStdString(folder("config") + "/qel/preferences.ini"))
                    .getInt("cached_days_remaining"))
        << said;
}

INSTANTIATE_TEST_SUITE_P(Ways, ProgramQuitTest,
                         ::testing::Values(QuitCase{"SignedOut", false}, QuitCase{"SignedInQuitRemembered", true},
                                           QuitCase{"SignedInWhileNameLookupsWait", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qel::testing
