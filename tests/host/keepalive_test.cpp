/*
 * Tests the keepalive method channel and the machine GUID reader. The KeepAlive fixture creates an
 * engine and registers the channel on its messenger, with a callback that returns the fixture's
 * guid_. Call then invokes a method through the app-side messenger and awaits the reply, so each
 * test drives the channel end to end. The MachineGuid fixture points ReadMachineGuid at a registry
 * and a machine-id file inside a temporary folder, so tests control both sources without touching
 * the system's own.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QTemporaryDir>

#include <fstream>
#include <regex>

#include "host/keepalive_channel.h"
#include "host/machine_guid.h"
#include "support/event_loop/run_until.h"
#include "uiengine/app_channels.h"

namespace qel::host {
namespace {

using qel::testing::Await;
using uie::EncodableValue;

class KeepAlive : public ::testing::Test {
 protected:
  void SetUp() override {
    qel::testing::EnsureApplication<QGuiApplication>();
    engine_ = UieEngineCreate();
    // The lambda reads guid_ on every call, so a test that changes guid_ changes the answer.
    SetUpKeepAliveChannel(UieEngineGetMessenger(engine_), [this] { return guid_; });
  }
  void TearDown() override {
    qel::testing::Settle();
    UieEngineDestroy(engine_);
  }
  EncodableValue Call(const std::string& method, EncodableValue arguments = {}) {
    return Await(uie::AppMethodChannel(uie::BinaryMessenger(UieEngineGetAppMessenger(engine_)),
                                       kKeepAliveChannel)
                     .invokeMethod(method, arguments));
  }

  UieEngineRef engine_ = nullptr;
  std::string guid_ = "2f8d9c1e-0b7a-4c55-9d3e-6a1f2b3c4d5e";
};

// The argument is ignored. The fingerprint call returns guid_, and the six other names answer with
// null.
TEST_F(KeepAlive, KnownNamesAnswerWhateverTheArguments) {
  const std::vector<EncodableValue> arguments = {
      EncodableValue(), EncodableValue(7), EncodableValue("text"),
      EncodableValue(uie::EncodableMap{{"access_token", "a"}, {"refresh_token", "r"}}),
      EncodableValue(uie::EncodableList{1, 2})};
  for (const auto& argument : arguments) {
    EXPECT_EQ(Call("getDeviceFingerprint", argument), EncodableValue(guid_));
    for (const char* name : {"getLastDisconnectReason", "saveUserId", "saveAuth", "clearAuth",
                             "saveMirrors", "disconnect"}) {
      EXPECT_TRUE(Call(name, argument).IsNull()) << name;
    }
  }
}

// Names match exactly: case, a trailing space or an empty name all miss, and an earlier saveAuth
// does not make getAuth answer.
TEST_F(KeepAlive, OtherNamesAreNotImplemented) {
  Call("saveAuth", uie::EncodableMap{{"access_token", "a"}, {"refresh_token", "r"}});
  for (const char* name : {"getAuth", "getSession", "hasTunnelUtun", "SaveAuth", "saveAuth ",
                           "getdevicefingerprint", ""}) {
    EXPECT_THROW(Call(name), uie::MissingPluginException) << '"' << name << '"';
  }
}

// An empty GUID answers with null, not with an empty string.
TEST_F(KeepAlive, EmptyMachineGuidIsANullSuccess) {
  guid_.clear();
  EXPECT_TRUE(Call("getDeviceFingerprint").IsNull());
}

class MachineGuid : public ::testing::Test {
 protected:
  std::filesystem::path Path(const char* name) const {
    return std::filesystem::path(folder_.path().toStdString()) / name;
  }
  void WriteMachineId(const std::string& text) const {
    std::ofstream(Path("machine-id")) << text;
  }
  std::string Read() const {
    return ReadMachineGuid(tarn::os::Registry(Path("registry")), Path("machine-id"));
  }
  void Store(const tarn::os::RegistryValue& value) const {
    ASSERT_TRUE(tarn::os::Registry(Path("registry"))
                    .Write(tarn::os::Hive::kLocalMachine, kCryptographyKey, kMachineGuidValue,
                           value));
  }
  QTemporaryDir folder_;
};

TEST_F(MachineGuid, RegistryStringIsTakenAsItIs) {
  WriteMachineId("0123456789abcdef0123456789abcdef\n");
  Store(std::string("a1b2c3d4-0000-1111-2222-333344445555"));
  EXPECT_EQ(Read(), "a1b2c3d4-0000-1111-2222-333344445555");
}

// A registry value of another type, or one of 128 characters, gives empty without falling back to
// the machine-id file that exists; 127 characters are still accepted.
TEST_F(MachineGuid, ValueOfAnotherTypeOrTooLongGivesEmpty) {
  WriteMachineId("0123456789abcdef0123456789abcdef\n");
  Store(uint32_t{5});
  EXPECT_EQ(Read(), "");
  Store(std::string(128, 'g'));
  EXPECT_EQ(Read(), "");
  Store(std::string(127, 'g'));
  EXPECT_EQ(Read(), std::string(127, 'g'));
}

// The derived form matches a version-4 UUID (a 4 opens the third group, and 8, 9, a or b opens the
// fourth). It repeats across reads, differs from the raw id with the dashes removed, and changes
// with the id.
TEST_F(MachineGuid, MissingValueIsDerivedFromTheMachineIdWithoutRevealingIt) {
  const std::string machine_id = "0123456789abcdef0123456789abcdef";
  WriteMachineId(machine_id + "\n");
  const std::string guid = Read();
  EXPECT_TRUE(std::regex_match(
      guid, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << guid;
  EXPECT_EQ(guid, Read()) << "stable across reads";
  std::string bare = guid;
  bare.erase(std::remove(bare.begin(), bare.end(), '-'), bare.end());
  EXPECT_NE(bare, machine_id);
  EXPECT_NE(DeriveMachineGuid("fedcba9876543210fedcba9876543210"), guid);
}

// A missing file and a file that is not hex both give empty.
TEST_F(MachineGuid, NoValueAndNoUsableMachineIdGivesEmpty) {
  EXPECT_EQ(Read(), "");
  WriteMachineId("not-hex\n");
  EXPECT_EQ(Read(), "");
}

}  // namespace
}  // namespace qel::host
