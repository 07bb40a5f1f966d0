// Which renderer the view's scene gets, from what the process and its
// display say.
#include <gtest/gtest.h>

#include "scene_renderer.h"

namespace {

using uie::internal::DrawInSoftware;
using uie::internal::RendererFacts;

struct Case {
  const char* name;
  RendererFacts facts;
  bool software;
};

class SceneRendererTest : public ::testing::TestWithParam<Case> {};

TEST_P(SceneRendererTest, DrawsInSoftwareOnlyWhereOpenGlWouldBeSoftwareToo) {
  EXPECT_EQ(DrawInSoftware(GetParam().facts), GetParam().software);
}

INSTANTIATE_TEST_SUITE_P(
    Facts, SceneRendererTest,
    ::testing::Values(
        Case{"XServerWithoutDirectRendering", {false, false, "xcb", false}, true},
        Case{"XServerWithDirectRendering", {false, false, "xcb", true}, false},
        Case{"XServerThatCouldNotBeAsked", {false, false, "xcb", std::nullopt}, false},
        Case{"OpenGlAskedForItsSoftwareRasterizer", {false, true, "xcb", true}, true},
        Case{"TheSameOnWayland", {false, true, "wayland", std::nullopt}, true},
        Case{"Wayland", {false, false, "wayland", std::nullopt}, false},
        Case{"ARendererNamedByTheUser", {true, true, "xcb", false}, false},
        Case{"OffscreenWhichPicksItsOwn", {false, false, "offscreen", std::nullopt}, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
