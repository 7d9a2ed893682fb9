/*
 * Numbers each change notice and hands pollers those after the number they last saw. One mutex
 * guards the entries, the counter and the closed flag, and add and close wake the waiting polls.
 */
#include "server/changes.hpp"

namespace kavlo_local::changes {

namespace {

// Enough for any page that polls again within seconds; one that falls further behind reloads.
constexpr size_t kKept = 1000;

}  // namespace

void Log::add(const std::vector<store::Notice>& notices, bool external) {
  if (notices.empty()) return;
  std::lock_guard lock(m_mutex);
  for (const auto& notice : notices) {
    m_entries.push_back({++m_seq, notice, external});
    if (m_entries.size() > kKept) m_entries.pop_front();
  }
  m_changed.notify_all();
}

void Log::close() {
  std::lock_guard lock(m_mutex);
  m_closed = true;
  m_changed.notify_all();
}

store::Json Log::poll(std::optional<uint64_t> since, std::chrono::milliseconds wait) {
  std::unique_lock lock(m_mutex);
  uint64_t oldest = m_entries.empty() ? m_seq + 1 : m_entries.front().seq;
  // With entries 5 to 9 kept, a poll since 4 gets them all, but since 3 has missed number 4 and
  // must reset. A number above m_seq was never issued by this log, so it resets too. Without
  // `since` the caller just learns the current number, with "reset" false.
  if (!since || *since + 1 < oldest || *since > m_seq) {
    return {{"seq", m_seq}, {"changes", store::Json::array()}, {"reset", since.has_value()}};
  }
  // The predicate is tested before waiting, so pending notices return at once.
  m_changed.wait_for(lock, wait, [&] { return m_closed || m_seq > *since; });
  store::Json list = store::Json::array();
  for (const auto& entry : m_entries) {
    if (entry.seq <= *since) continue;
    store::Json item = {{"seq", entry.seq}, {"kind", entry.notice.kind}};
    if (!entry.notice.source.empty()) item["source"] = entry.notice.source;
    if (entry.notice.kind == "glyphs") {
      item["layer"] = entry.notice.layer ? store::Json(*entry.notice.layer) : store::Json(nullptr);
      item["names"] = entry.notice.names;
    }
    item["external"] = entry.external;
    list.push_back(std::move(item));
  }
  return {{"seq", m_seq}, {"changes", list}};
}

}  // namespace kavlo_local::changes
