// TBusyCursor: shows the hourglass for as long as it lives.  The data layer
// has no widgets: the program installs the two handlers (the application's
// override cursor); without them nothing is shown.  Nested busy spans show
// it once and restore it when the outermost ends.  Main thread only.
#pragma once

#include <functional>

namespace vl {

class TBusyCursor {
 public:
  TBusyCursor();
  ~TBusyCursor();
  TBusyCursor(const TBusyCursor&) = delete;
  TBusyCursor& operator=(const TBusyCursor&) = delete;

  static void SetHandlers(std::function<void()> Show, std::function<void()> Restore);
};

}  // namespace vl
