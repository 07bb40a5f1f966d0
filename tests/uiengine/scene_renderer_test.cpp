// Which renderer the view's scene gets, from what the process and its
// display say.
#include <gtest/gtest.h>

#include "scene_renderer.h"

namespace {

using uie::internal::DrawInSoftware;
using uie::internal::RendererFacts;

struct Case {
  const char* what;
  RendererFacts facts;
  bool software;
};

class SceneRendererTest : public ::testing::TestWithParam<Case> {};

TEST_P(SceneRendererTest, DrawsInSoftwareOnlyWhereOpenGlWouldBeSoftwareToo) {
  EXPECT_EQ(DrawInSoftware(GetParam().facts), GetParam().software) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Facts, SceneRendererTest,
    ::testing::Values(
        Case{"an X server without direct rendering", {false, false, "xcb", false}, true},
        Case{"an X server with direct rendering", {false, false, "xcb", true}, false},
        Case{"an X server that could not be asked", {false, false, "xcb", std::nullopt}, false},
        Case{"OpenGL asked for its software rasterizer", {false, true, "xcb", true}, true},
        Case{"the same on Wayland", {false, true, "wayland", std::nullopt}, true},
        Case{"Wayland", {false, false, "wayland", std::nullopt}, false},
        Case{"a renderer named by the user", {true, true, "xcb", false}, false},
        Case{"offscreen, which picks its own", {false, false, "offscreen", std::nullopt}, false}));

}  // namespace
