/*
 * Holds files in memory under random tokens, each good for one download within its lifetime.
 * Expired entries are cleared whenever a file is added or taken, so no timer is needed, but they
 * stay in memory until the next such call.
 */
#include "server/downloads.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>

#include "support/base64.hpp"
#include "support/fd.hpp"

namespace kavlo_local::downloads {

namespace {

constexpr auto kTokenLifetime = std::chrono::minutes(10);
constexpr size_t kTokenBytes = 20;

support::Result<std::string> new_token() {
  std::array<unsigned char, kTokenBytes> random{};
  size_t filled = 0;
  while (filled < random.size()) {
    // getrandom may be interrupted or return fewer bytes than asked, so the loop continues from
    // `filled` until the whole array is random.
    ssize_t got = ::getrandom(random.data() + filled, random.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return support::fail(std::string("Could not make a download token: ") +
                           support::os_error_text(errno));
    }
    filled += static_cast<size_t>(got);
  }
  // Base64url without padding: 160 bits give 27 characters.
  return support::base64::encode_url(
      std::string_view(reinterpret_cast<const char*>(random.data()), random.size()));
}

}  // namespace

support::Result<std::string> Store::add(File file) {
  auto token = new_token();
  if (!token) return token;
  // The token is made before locking, so other threads do not wait on the system call.
  auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(m_mutex);
  drop_expired(now);
  m_entries[*token] = Entry{std::move(file), now + kTokenLifetime};
  return token;
}

std::optional<File> Store::take(const std::string& token) {
  std::lock_guard lock(m_mutex);
  drop_expired(std::chrono::steady_clock::now());
  auto found = m_entries.find(token);
  if (found == m_entries.end()) return std::nullopt;
  File file = std::move(found->second.file);
  // Erasing the entry under the same lock as the lookup means two requests with one token cannot
  // both get the file.
  m_entries.erase(found);
  return file;
}

void Store::drop_expired(std::chrono::steady_clock::time_point now) {
  // A token is gone at exactly ten minutes, not just after. The steady clock keeps that span
  // unaffected by changes to the system time.
  std::erase_if(m_entries, [now](const auto& entry) { return entry.second.expiry <= now; });
}

}  // namespace kavlo_local::downloads
