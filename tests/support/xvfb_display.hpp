#pragma once
// A private X server (Xvfb) for the window tests: started on a free display
// number, stopped with its process group when the object goes.
#include <optional>
#include <string>

#include "platform/process.hpp"

namespace korvex::test {

class XvfbDisplay {
 public:
  // Screen large enough for the 1280×800 window; throws when Xvfb cannot start.
  XvfbDisplay();
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;

  // ":N", for DISPLAY.
  const std::string& name() const { return name_; }

 private:
  std::optional<platform::ChildProcess> server_;
  std::string name_;
};

}  // namespace korvex::test
