/*
 * Tests the host's DPI scaling and command-line helpers. ScaleForDpi gives a factor that
 * ScaleToPhysical applies to logical pixels, cutting toward zero, and MinimumTrackingSize gives
 * the minimum window size for a DPI. CommandLineArgumentsUtf8 drops the program path and empties
 * any argument that is not UTF-8.
 */
#include <gtest/gtest.h>

#include "host/host_functions.h"

namespace qel::host {
namespace {

struct ScaleCase {
  uint32_t dpi;
  int x, y, width, height;
  PixelSize minimum;
};

class WindowScaling : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(WindowScaling, LogicalPixelsAreScaledAndCutTowardsZero) {
  const ScaleCase& c = GetParam();
  const double scale = ScaleForDpi(c.dpi);
  EXPECT_EQ(ScaleToPhysical(10, scale), c.x);
  EXPECT_EQ(ScaleToPhysical(10, scale), c.y);
  EXPECT_EQ(ScaleToPhysical(472, scale), c.width);
  EXPECT_EQ(ScaleToPhysical(844, scale), c.height);
  EXPECT_EQ(MinimumTrackingSize(c.dpi), c.minimum);
}

// The expected values follow a factor of dpi/96. At 120 the factor is 1.25, so 10 gives 12.5 and
// is cut to 12, and 420x640 becomes 525x800. At 72 the factor is 0.75, so 844 gives 633.
INSTANTIATE_TEST_SUITE_P(Dpi, WindowScaling,
                         ::testing::Values(ScaleCase{96, 10, 10, 472, 844, {420, 640}},
                                           ScaleCase{120, 12, 12, 590, 1055, {525, 800}},
                                           ScaleCase{144, 15, 15, 708, 1266, {630, 960}},
                                           ScaleCase{72, 7, 7, 354, 633, {315, 480}}));

TEST(CommandLine, ArgumentsAfterTheProgramPathInOrder) {
  const char* argv[] = {"/opt/qel/qel", "--first", "two words", nullptr};
  EXPECT_EQ(CommandLineArgumentsUtf8(3, argv),
            (std::vector<std::string>{"--first", "two words"}));
  EXPECT_TRUE(CommandLineArgumentsUtf8(1, argv).empty());
}

TEST(CommandLine, ArgumentThatIsNotUtf8BecomesEmpty) {
  // 0xE9 on its own is not valid UTF-8, so that argument becomes "" but keeps its position.
  const char* argv[] = {"qel", "caf\xE9", "кириллица", nullptr};
  EXPECT_EQ(CommandLineArgumentsUtf8(3, argv), (std::vector<std::string>{"", "кириллица"}));
}

}  // namespace
}  // namespace qel::host
