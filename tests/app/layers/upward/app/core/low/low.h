/*
 * Declares Low; own is defined in low.cpp, and fromAbove, which returns 1, in high.cpp.
 */
#pragma once

class Low {
 public:
  int own();
  int fromAbove();
};
