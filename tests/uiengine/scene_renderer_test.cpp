// Which renderer the view's scene gets, from what the process says and what
// the display and the machine answer.
#include <gtest/gtest.h>

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <fstream>

#include "scene_renderer.h"
#include "support/temp_dir/temp_dir.h"

namespace {

using uie::internal::ChooseRenderer;
using uie::internal::RendererFacts;
using uie::internal::RendererProbes;

// What the probes answer; a probe that is not to be asked answers nothing.
struct Answers {
  std::optional<std::optional<bool>> xDirectRendering;
  std::optional<bool> renderDevice;
  std::optional<std::optional<bool>> waylandGlInSoftware;
};

struct Case {
  const char* name;
  RendererFacts facts;
  Answers answers;
  bool software;
  // What the console line names as the reason.
  const char* account;
};

// A case prints as its name, in failures and in the test list.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class ChooseRendererTest : public ::testing::TestWithParam<Case> {};

// Every probe asked at most once, and only where the answer decides.
TEST_P(ChooseRendererTest, DrawsInSoftwareWhereOpenGlWouldRasterizeInSoftware) {
  const Case& c = GetParam();
  int xAsked = 0, deviceAsked = 0, eglAsked = 0;
  RendererProbes probes;
  probes.xDirectRendering = [&] {
    ++xAsked;
    EXPECT_TRUE(c.answers.xDirectRendering) << "the X server was asked";
    return c.answers.xDirectRendering.value_or(std::nullopt);
  };
  probes.renderDevice = [&] {
    ++deviceAsked;
    EXPECT_TRUE(c.answers.renderDevice) << "the render devices were looked up";
    return c.answers.renderDevice.value_or(false);
  };
  probes.waylandGlInSoftware = [&] {
    ++eglAsked;
    EXPECT_TRUE(c.answers.waylandGlInSoftware) << "EGL was asked";
    return c.answers.waylandGlInSoftware.value_or(std::nullopt);
  };
  const auto choice = ChooseRenderer(c.facts, probes);
  EXPECT_EQ(choice.software, c.software);
  EXPECT_NE(choice.account.find(c.account), std::string::npos) << choice.account;
  EXPECT_LE(xAsked, 1);
  EXPECT_LE(deviceAsked, 1);
  EXPECT_LE(eglAsked, 1);
}

const RendererFacts kX11{"", false, "xcb"};
const RendererFacts kWayland{"", false, "wayland"};

INSTANTIATE_TEST_SUITE_P(
    Facts, ChooseRendererTest,
    ::testing::Values(
        Case{"XServerWithoutDirectRendering", kX11, {false, {}, {}}, true, "no direct rendering"},
        Case{"XServerWithDirectRenderingButNoRenderDevice", kX11, {true, false, {}}, true, "no render device"},
        Case{"XServerWithDirectRenderingAndARenderDevice", kX11, {true, true, {}}, false, "OpenGL"},
        Case{"XServerThatCouldNotBeAsked", kX11, {std::optional<bool>{}, {}, {}}, false, "could not be asked"},
        Case{"WaylandWithoutARenderDevice", kWayland, {{}, false, {}}, true, "no render device"},
        Case{"WaylandWhoseOpenGlIsSoftware", kWayland, {{}, true, true}, true, "software rasterizer"},
        Case{"WaylandWhoseOpenGlDrawsOnTheDevice", kWayland, {{}, true, false}, false, "OpenGL"},
        Case{"WaylandWhereEglCannotSay", kWayland, {{}, true, std::optional<bool>{}}, false, "could not say"},
        Case{"WaylandUnderAnotherPluginName", {"", false, "wayland-egl"}, {{}, false, {}}, true, "no render device"},
        Case{"OpenGlAskedForItsSoftwareRasterizer", {"", true, "xcb"}, {}, true, "LIBGL_ALWAYS_SOFTWARE"},
        Case{"TheSameOnWayland", {"", true, "wayland"}, {}, true, "LIBGL_ALWAYS_SOFTWARE"},
        Case{"ARendererNamedByTheUser", {"QSG_RHI_BACKEND=opengl", true, "xcb"}, {}, false,
             "as QSG_RHI_BACKEND=opengl names it"},
        Case{"OffscreenWhichPicksItsOwn", {"", false, "offscreen"}, {}, false, "offscreen platform's own"}),
    [](const auto& info) { return std::string(info.param.name); });

// Only renderD* nodes render; card* nodes are display devices, which a
// machine without 3D still has.
TEST(RenderDeviceTest, OnlyARenderNodeCounts) {
  struct Folder {
    std::vector<const char*> nodes;
    bool renders;
  };
  for (const Folder& folder : {Folder{{}, false}, Folder{{"card0"}, false}, Folder{{"card0", "renderD128"}, true},
                               Folder{{"renderD129"}, true}}) {
    qel::testing::TempDir dir;
    for (const char* node : folder.nodes) std::ofstream(dir.path() / node);
    EXPECT_EQ(uie::internal::HasRenderDevice(dir.path()), folder.renders) << folder.nodes.size() << " nodes";
  }
  EXPECT_FALSE(uie::internal::HasRenderDevice("/nonexistent/dri"));
}

// The EGL question itself, on a display that needs no window system: on a
// machine without a render device its driver is a software rasterizer.
TEST(EglInSoftwareTest, SaysSoftwareWhereNoDeviceRenders) {
  if (uie::internal::HasRenderDevice("/dev/dri")) GTEST_SKIP() << "this machine has a render device";
  EXPECT_EQ(uie::internal::EglInSoftware(EGL_PLATFORM_SURFACELESS_MESA), std::optional<bool>{true});
}

}  // namespace
