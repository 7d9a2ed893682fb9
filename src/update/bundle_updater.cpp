#include "update/bundle_updater.hpp"

#include <unistd.h>

#include "support/http.hpp"
#include "update/bundle_install.hpp"
#include "update/manifest.hpp"
#include "update/minisign.hpp"
#include "update/semver.hpp"

namespace kavlo::update {

namespace {

using support::fail;
using support::Result;
using support::Status;

constexpr std::size_t kManifestLimit = 1024 * 1024;
constexpr std::size_t kArchiveLimit = 1024 * 1024 * 1024;
constexpr long kMaxRedirects = 5;
// Below this many bytes a second a download is as good as stalled.
constexpr long kMinimumRate = 1024;
constexpr std::chrono::hours kLongestTransfer{2};
// What a check or a download given up as the program ends reports.
constexpr const char* kGivenUp = "Callback aborted";

enum class TimeLimit {
  kWholeRequest,  // the request must be over within the time-out
  // A transfer may take longer, but not stay below kMinimumRate for the time-out, nor take
  // longer than kLongestTransfer in all.
  kStall,
};

bool success(long status) { return status >= 200 && status < 300; }

// A GET over https only: redirects are followed only to https addresses. The whole body is
// kept in memory; one longer than `max_body` fails. Other errors are curl's text.
Result<support::HttpResponse> get(const platform::UpdaterOptions& options, const std::string& url,
                                  const std::string& accept, TimeLimit limit,
                                  std::size_t max_body) {
  support::RequestOptions transfer{.protocols = support::Protocols::kHttpsOnly,
                                   .max_redirects = kMaxRedirects,
                                   .time_limit = options.timeout,
                                   .body_limit = max_body,
                                   .stop = options.stop};
  if (limit == TimeLimit::kStall) {
    transfer.time_limit = kLongestTransfer;
    transfer.stall = support::StallLimit{.bytes_per_second = kMinimumRate, .over = options.timeout};
  }
  auto response = options.client->send(
      {.url = url, .headers = {{"Accept", accept}}, .options = std::move(transfer)});
  if (response) return response;
  switch (response.error_kind()) {
    case support::ErrorKind::kTooLarge:
      return fail(support::ErrorKind::kTooLarge,
                  "The answer is larger than " + std::to_string(max_body) + " bytes");
    case support::ErrorKind::kCancelled:
      return fail(support::ErrorKind::kCancelled, kGivenUp);
    default:
      return response;
  }
}

class BundleUpdater final : public platform::Updater {
 public:
  BundleUpdater(const platform::UpdaterOptions& options, minisign::PublicKey key, Version current,
                Result<std::filesystem::path> bundle)
      : m_options(options),
        m_key(key),
        m_current(std::move(current)),
        m_bundle(std::move(bundle)) {}

  Result<std::optional<platform::Release>> check() override {
    auto response = get(m_options, m_options.endpoint, "application/json", TimeLimit::kWholeRequest,
                        kManifestLimit);
    if (!response) return response.failure();
    if (response->status == 204) return std::optional<platform::Release>();
    if (!success(response->status)) {
      return fail("The update server answered with status " + std::to_string(response->status));
    }
    auto manifest = read_manifest(response->body);
    if (!manifest) return manifest.failure();
    auto offered = parse_version(manifest->version);
    if (!offered) return offered.failure();
    if (compare(*offered, m_current) != std::strong_ordering::greater) {
      return std::optional<platform::Release>();
    }
    return std::optional<platform::Release>(platform::Release{
        .version = std::move(manifest->version),
        .notes = std::move(manifest->notes),
        .pub_date = std::move(manifest->pub_date),
        .url = std::move(manifest->url),
        .signature = std::move(manifest->signature),
    });
  }

  Status install(const platform::Release& release) override {
    if (!m_bundle) return m_bundle.failure();
    auto signature = minisign::read_signature_base64(release.signature);
    if (!signature) return signature.failure();
    // A download may take longer than the time-out, as long as it keeps moving at a useful rate.
    auto response =
        get(m_options, release.url, "application/octet-stream", TimeLimit::kStall, kArchiveLimit);
    if (!response) return response.failure();
    if (!success(response->status)) {
      return fail("Download request failed with status: " + std::to_string(response->status));
    }
    // Nothing of the download is written anywhere before its signature holds.
    Status verified =
        m_options.require_signed_version
            ? minisign::verify_release(m_key, *signature, response->body, release.version)
            : minisign::verify(m_key, *signature, response->body);
    if (!verified) return verified;
    return install_bundle(response->body, *m_bundle);
  }

 private:
  platform::UpdaterOptions m_options;
  minisign::PublicKey m_key;
  Version m_current;
  // An error held here is reported by install alone; check does not look at it.
  Result<std::filesystem::path> m_bundle;
};

}  // namespace

Result<std::unique_ptr<platform::Updater>> make_bundle_updater(
    const platform::UpdaterOptions& options, Result<std::filesystem::path> bundle) {
  auto key = minisign::read_public_key_base64(options.pubkey);
  if (!key) return fail(key.error_kind(), "The update key is not usable: " + key.error());
  auto current = parse_version(options.current_version);
  if (!current) return current.failure();
  if (!options.client) return fail("no update client");
  return std::unique_ptr<platform::Updater>(
      std::make_unique<BundleUpdater>(options, *key, std::move(*current), std::move(bundle)));
}

platform::UpdaterFactory running_bundle_updaters() {
  // The program's path is looked up each time an updater is made, not when the factory is.
  return [](const platform::UpdaterOptions& options) {
    std::error_code error;
    // The kernel's link names the running executable itself, independent of argv[0] and the
    // working directory.
    auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    Result<std::filesystem::path> bundle =
        error ? Result<std::filesystem::path>(fail(error.message())) : bundle_of(exe);
    return make_bundle_updater(options, std::move(bundle));
  };
}

}  // namespace kavlo::update
