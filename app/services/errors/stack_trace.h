// The call stack at the point of capture, for error reports.
#pragma once

#include <string>
#include <vector>

namespace qel {

struct StackFrame {
  std::string function;        // demangled when known, else ""
  std::string module;          // the binary the address lies in
  std::string instructionAddr;  // "0x..." hexadecimal
};

struct StackTrace {
  std::vector<StackFrame> frames;  // innermost first

  // The stack of the caller, without the capturing frames themselves.
  static StackTrace current(int skip = 0);
  // One line per frame, innermost first.
  std::string toString() const;
};

}  // namespace qel
