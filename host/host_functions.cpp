/*
 * Pure helpers: DPI scaling relative to 96, the minimum window size, a UTF-8 filter for arguments
 * and the running program's folder.
 */
#include "host/host_functions.h"

#include <QString>
#include <QStringConverter>

#include <system_error>

namespace qel::host {

int ScaleToPhysical(int logical, double scale) { return static_cast<int>(logical * scale); }

double ScaleForDpi(uint32_t dpi) { return dpi / kBaseDpi; }

// At 144 DPI the scale is 1.5, which gives 630 x 960.
PixelSize MinimumTrackingSize(uint32_t dpi) {
  return {static_cast<int>(420 * ScaleForDpi(dpi)), static_cast<int>(640 * ScaleForDpi(dpi))};
}

std::string ToUtf8OrEmpty(const std::string& text) {
  // Stateless decoding judges the whole text at once. The decoded copy is used only for its error
  // flag, and the original bytes are what is returned.
  auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString decoded = decoder.decode(QByteArrayView(text.data(), qsizetype(text.size())));
  if (decoder.hasError()) return {};
  return text;
}

std::vector<std::string> CommandLineArgumentsUtf8(int argc, const char* const* argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(ToUtf8OrEmpty(argv[i] ? argv[i] : ""));
  return arguments;
}

std::filesystem::path ProgramFolder() {
  std::error_code error;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::current_path() : program.parent_path();
}

}  // namespace qel::host
