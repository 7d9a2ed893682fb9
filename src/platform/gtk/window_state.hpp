#pragma once

// The window-state store: each window's size, position and maximized state, by label, in one
// JSON file that survives restarts: {"<label>": {"width", "height", "x", "y", "maximized"}}.

#include <map>
#include <optional>
#include <string>

#include "support/result.hpp"

namespace platform::gtk {

// Logical pixels; the size and position are those of the window when it was last neither
// maximized nor full screen, so that unmaximizing a restored window gives its old size back.
struct WindowGeometry {
  int width = 0;
  int height = 0;
  int x = 0;
  int y = 0;
  bool maximized = false;
};

class WindowStateStore {
 public:
  // Reads what an earlier run saved; a missing or unreadable file starts empty.
  explicit WindowStateStore(std::string file);

  std::optional<WindowGeometry> find(const std::string& label) const;
  void put(const std::string& label, const WindowGeometry& geometry);

  // Replaces the file in one step (a temporary file renamed over it).
  support::Status save() const;

  const std::string& file() const { return m_file; }

 private:
  std::string m_file;
  std::map<std::string, WindowGeometry> m_entries;
};

}  // namespace platform::gtk
