#include "platform/gtk/window_state.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "support/fd.hpp"
#include "support/files.hpp"
#include "support/json.hpp"

namespace platform::gtk {

namespace {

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

support::Status write_whole(int fd, const std::string& text) {
  std::size_t written = 0;
  while (written < text.size()) {
    ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return support::fail(support::os_error_text(errno));
    written += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace

WindowStateStore::WindowStateStore(std::string file) : m_file(std::move(file)) {
  // Another program may have put anything there; a pipe must not hold up start-up.
  auto text = support::read_own_file(m_file);
  if (!text) return;
  auto json = support::parse_json(*text);
  if (!json || !json->is_object()) return;
  for (const auto& [label, entry] : json->items()) {
    if (auto geometry = geometry_from_json(entry)) m_entries[label] = *geometry;
  }
}

std::optional<WindowGeometry> WindowStateStore::find(const std::string& label) const {
  auto entry = m_entries.find(label);
  if (entry == m_entries.end()) return std::nullopt;
  return entry->second;
}

void WindowStateStore::put(const std::string& label, const WindowGeometry& geometry) {
  m_entries[label] = geometry;
}

support::Status WindowStateStore::save() const {
  nlohmann::json json = nlohmann::json::object();
  for (const auto& [label, g] : m_entries) {
    json[label] = {{"width", g.width},
                   {"height", g.height},
                   {"x", g.x},
                   {"y", g.y},
                   {"maximized", g.maximized}};
  }
  const std::filesystem::path target(m_file);
  std::string hidden_name = target.filename().string();
  hidden_name.insert(0, 1, '.');
  hidden_name.append(1, '.').append(support::random_name(8));
  const std::filesystem::path temporary = target.parent_path() / hidden_name;
  support::UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!fd) return support::fail(support::os_error_text(errno));
  support::Status written = write_whole(fd.get(), support::to_json_text(json));
  if (written && ::fsync(fd.get()) != 0) written = support::fail(support::os_error_text(errno));
  fd.reset();
  if (written && std::rename(temporary.c_str(), target.c_str()) != 0) {
    written = support::fail(support::os_error_text(errno));
  }
  if (!written) ::unlink(temporary.c_str());
  return written;
}

}  // namespace platform::gtk
