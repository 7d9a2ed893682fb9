/*
 * Keeps window geometries in memory by label and writes them to a JSON file from a thread of its
 * own. The constructor loads the file into m_entries; put changes an entry, and save turns the
 * whole map into text and leaves it in m_waiting for the writer. Only that text and the ending
 * flag are shared under m_mutex. The entries have no lock, so find, put and save belong on one
 * thread.
 */
#include "platform/gtk/window_state.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "support/atomic_file.hpp"
#include "support/files.hpp"
#include "support/json.hpp"

namespace kavlo::platform::gtk {

namespace {

// An entry counts only if complete: a missing key, a width of 800.5 or a size of zero rejects it
// whole. Negative positions are accepted, as a monitor may lie left of or above the origin.
std::optional<WindowGeometry> geometry_from_json(const nlohmann::json& entry) {
  if (!entry.is_object()) return std::nullopt;
  WindowGeometry geometry;
  for (auto [key, field] :
       {std::pair{"width", &geometry.width}, std::pair{"height", &geometry.height},
        std::pair{"x", &geometry.x}, std::pair{"y", &geometry.y}}) {
    auto value = entry.find(key);
    if (value == entry.end() || !value->is_number_integer()) return std::nullopt;
    *field = value->get<int>();
  }
  auto maximized = entry.find("maximized");
  if (maximized == entry.end() || !maximized->is_boolean()) return std::nullopt;
  geometry.maximized = maximized->get<bool>();
  if (geometry.width <= 0 || geometry.height <= 0) return std::nullopt;
  return geometry;
}

}  // namespace

WindowGeometry fitted(WindowGeometry geometry, const ScreenArea& area) {
  // An area without size means that no monitor was found; the geometry then stays as it was.
  if (area.width <= 0 || area.height <= 0) return geometry;
  geometry.width = std::min(geometry.width, area.width);
  geometry.height = std::min(geometry.height, area.height);
  // The size is cut first, so the upper bound cannot fall below the lower one, as std::clamp
  // requires. In a 1920x1040 area at 0,0, a saved 2400x800 at 100,500 becomes 1920 wide at x 0,
  // and y drops to 240.
  geometry.x = std::clamp(geometry.x, area.x, area.x + area.width - geometry.width);
  geometry.y = std::clamp(geometry.y, area.y, area.y + area.height - geometry.height);
  return geometry;
}

WindowStateStore::WindowStateStore(std::string file)
    : m_file(std::move(file)), m_writer([this] { write_when_due(); }) {
  // Another program may have put anything there; a pipe must not hold up start-up.
  auto text = support::read_own_file(m_file);
  if (!text) return;
  auto json = support::parse_json(*text);
  if (!json || !json->is_object()) return;
  for (const auto& [label, entry] : json->items()) {
    // A bad entry is skipped on its own; the others still load.
    if (auto geometry = geometry_from_json(entry)) m_entries[label] = *geometry;
  }
}

WindowStateStore::~WindowStateStore() {
  {
    std::lock_guard lock(m_mutex);
    // Set under the lock so that the writer cannot miss it between testing its condition and going
    // to sleep. The lock is released before the join, since the writer needs it to finish.
    m_ending = true;
    m_wake.notify_one();
  }
  m_writer.join();
}

std::optional<WindowGeometry> WindowStateStore::find(const std::string& label) const {
  auto entry = m_entries.find(label);
  if (entry == m_entries.end()) return std::nullopt;
  return entry->second;
}

void WindowStateStore::put(const std::string& label, const WindowGeometry& geometry) {
  m_entries[label] = geometry;
}

void WindowStateStore::save() {
  nlohmann::json json = nlohmann::json::object();
  for (const auto& [label, g] : m_entries) {
    json[label] = {{"width", g.width},
                   {"height", g.height},
                   {"x", g.x},
                   {"y", g.y},
                   {"maximized", g.maximized}};
  }
  std::lock_guard lock(m_mutex);
  m_waiting = support::to_json_text(json);
  m_wake.notify_one();
}

void WindowStateStore::write_when_due() {
  std::unique_lock lock(m_mutex);
  for (;;) {
    m_wake.wait(lock, [this] { return m_ending || m_waiting; });
    // Nothing waiting here means the store is ending. Text still waiting is written first, even
    // then.
    if (!m_waiting) return;
    const std::string text = std::move(*m_waiting);
    // Moving the string out leaves the optional engaged, so it must be reset or the same round
    // would run again.
    m_waiting.reset();
    // Unlocked during the write so that save never waits for the disk; text that arrives meanwhile
    // is picked up on the next round.
    lock.unlock();
    const std::filesystem::path target(m_file);
    // Nobody waits for this write and no window is left to show it in, so its failure goes
    // where an administrator looks.
    if (auto written = support::replace_file(target.parent_path(), target, text); !written) {
      std::fprintf(stderr, "kavlo: the window positions were not saved: %s: %s\n", target.c_str(),
                   written.error().c_str());
    }
    lock.lock();
  }
}

}  // namespace kavlo::platform::gtk
