// The host's pure pieces: DPI scaling, the minimum window size and the
// arguments handed to the application.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qel::host {

struct PixelSize {
  int width;
  int height;
  bool operator==(const PixelSize&) const = default;
};

constexpr double kBaseDpi = 96.0;

// Logical pixels times the scale, cut towards zero.
int ScaleToPhysical(int logical, double scale);
double ScaleForDpi(uint32_t dpi);
// The smallest the user may drag the window: 420 x 640 logical pixels.
PixelSize MinimumTrackingSize(uint32_t dpi);

// A text that is not valid UTF-8 becomes "".
std::string ToUtf8OrEmpty(const std::string& text);
// The arguments after the program path, each as UTF-8.
std::vector<std::string> CommandLineArgumentsUtf8(int argc, const char* const* argv);

// The folder of the running program; "data" is resolved against it, never
// against the working folder.
std::filesystem::path ProgramFolder();

}  // namespace qel::host
