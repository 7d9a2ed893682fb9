/*
 * Keeps the refresh tokens of all sites in one JSON file and holds none of them in memory between
 * calls. load, save and forget each begin by reading the whole file into a map; save and forget
 * change one entry and write the whole map back, so the entries of other sites survive. Nothing
 * here takes a lock, so a caller must keep other runs out from the read to the write.
 */
#include "cloud_login/session_file.hpp"

#include <map>
#include <nlohmann/json.hpp>

#include "support/atomic_file.hpp"
#include "support/files.hpp"
#include "support/json.hpp"

namespace kavlo_local::session_file {

namespace {

namespace fs = std::filesystem;
using Sites = std::map<std::string, std::string>;

constexpr mode_t kPrivate = 0600;

class File final : public token_store::Store {
 public:
  File(fs::path folder, std::function<void(const fs::path&)> created)
      : m_folder(std::move(folder)), m_created(std::move(created)) {}

  support::Result<std::optional<std::string>> load(const std::string& site) override {
    auto sites = read();
    if (!sites) return sites.failure();
    auto found = sites->find(site);
    if (found == sites->end()) return std::optional<std::string>();
    return std::optional<std::string>(found->second);
  }

  support::Status save(const std::string& site, const std::string& refresh_token) override {
    auto sites = read();
    if (!sites) return sites.failure();
    // Asked before the write, because afterwards the file exists and m_created would never be
    // called.
    const bool is_new = missing();
    (*sites)[site] = refresh_token;
    if (auto written = write(*sites); !written) return written;
    if (is_new && m_created) m_created(path());
    return {};
  }

  support::Status forget(const std::string& site) override {
    auto sites = read();
    if (!sites) return sites.failure();
    if (sites->erase(site) == 0) return {};
    // Forgetting the last site removes the file too, so the next save counts as new and calls
    // m_created again.
    if (!sites->empty()) return write(*sites);
    std::error_code error;
    fs::remove(path(), error);
    if (error) return support::fail(path().string() + ": " + error.message());
    return {};
  }

 private:
  fs::path path() const { return m_folder / kFileName; }

  bool missing() const {
    std::error_code error;
    return fs::symlink_status(path(), error).type() == fs::file_type::not_found;
  }

  // A file that is not what this store writes holds no session: it is replaced at the next
  // save, which costs the user one sign-in at most.
  support::Result<Sites> read() const {
    Sites sites;
    auto text = support::read_own_file(path());
    if (!text) {
      // When the read fails, only an absent file counts as empty; any other failure is returned,
      // so save does not replace sessions it could not see.
      if (missing()) return sites;
      return support::fail(text.error_kind(), path().string() + ": " + text.error());
    }
    auto json = support::parse_json(*text);
    if (!json || !json->is_object() || !json->contains("sites") || !(*json)["sites"].is_object()) {
      return sites;
    }
    for (const auto& [key, value] : (*json)["sites"].items()) {
      // An entry whose value is not a string is skipped, and so is gone from the file after the
      // next write.
      if (value.is_string()) sites[key] = value.get<std::string>();
    }
    return sites;
  }

  support::Status write(const Sites& sites) const {
    nlohmann::json json = {{"sites", sites}};
    auto written = support::replace_file(m_folder, path(), json.dump(2) + "\n", kPrivate);
    if (!written)
      return support::fail(written.error_kind(), path().string() + ": " + written.error());
    return {};
  }

  fs::path m_folder;
  std::function<void(const fs::path&)> m_created;
};

}  // namespace

std::unique_ptr<token_store::Store> open(fs::path folder,
                                         std::function<void(const fs::path&)> created) {
  return std::make_unique<File>(std::move(folder), std::move(created));
}

}  // namespace kavlo_local::session_file
