// One line on the debug console, as the application's services print them
// ("[TAG] message").
#pragma once

#include <string>

namespace qel {

void consoleLine(const std::string& line);

}  // namespace qel
