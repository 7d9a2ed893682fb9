#pragma once

// The window-state store: each window's size, position and maximized state, by label, in one
// JSON file that survives restarts: {"<label>": {"width", "height", "x", "y", "maximized"}}.

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace kavlo::platform::gtk {

// Logical pixels; the size and position are those of the window when it was last neither
// maximized nor full screen, so that unmaximizing a restored window gives its old size back.
struct WindowGeometry {
  int width = 0;
  int height = 0;
  int x = 0;
  int y = 0;
  bool maximized = false;
};

// A screen's area for windows, in logical pixels.
struct ScreenArea {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// A saved geometry made to fit the area: no larger than it (the screen, or its scale, may have
// changed since it was saved) and moved as little as needed to lie within it.
WindowGeometry fitted(WindowGeometry geometry, const ScreenArea& area);

class WindowStateStore {
 public:
  // Reads what an earlier run saved; a missing or unreadable file starts empty.
  explicit WindowStateStore(std::string file);
  // Writes what is still waiting, then lets the writer go.
  ~WindowStateStore();

  WindowStateStore(const WindowStateStore&) = delete;
  WindowStateStore& operator=(const WindowStateStore&) = delete;

  std::optional<WindowGeometry> find(const std::string& label) const;
  void put(const std::string& label, const WindowGeometry& geometry);

  // Hands the entries to the store's own thread, which replaces the file in one step, so a
  // slow disk never holds up the windows. A newer state replaces one not yet written; a failed
  // write only loses the geometry.
  void save();

  const std::string& file() const { return m_file; }

 private:
  void write_when_due();

  std::string m_file;
  std::map<std::string, WindowGeometry> m_entries;

  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::optional<std::string> m_waiting;  // the text not yet written
  bool m_ending = false;
  std::thread m_writer;  // last, so that it starts once everything above exists
};

}  // namespace kavlo::platform::gtk
