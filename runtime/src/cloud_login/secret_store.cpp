#include "cloud_login/secret_store.hpp"

#include <libsecret/secret.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

namespace kavlo_local::secret_store {

namespace {

// A keyring may ask the user to unlock it, which takes a person a while; one that has not
// answered by then is not going to.
constexpr auto kOperationLimit = std::chrono::seconds(60);
constexpr const char* kTimedOut = "The keyring did not answer.";
constexpr const char* kLabel = "Kavlo cloud sign-in";

const SecretSchema& schema() {
  static const SecretSchema kSessionSchema = [] {
    SecretSchema schema{};  // the attribute list ends with the zeroed entry after "site"
    schema.name = kSchema;
    schema.flags = SECRET_SCHEMA_NONE;
    schema.attributes[0] = {"site", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return schema;
  }();
  return kSessionSchema;
}

struct ErrorDeleter {
  void operator()(GError* error) const { g_error_free(error); }
};

struct CancellableDeleter {
  void operator()(GCancellable* cancellable) const { g_object_unref(cancellable); }
};

// Runs one blocking libsecret call on its own thread and cancels it when it outlasts `limit`.
// The call receives the cancellable and fills the error; what it returns is passed on.
template <typename Call>
auto limited(std::chrono::milliseconds limit, Call call)
    -> std::pair<decltype(call(nullptr, nullptr)), std::unique_ptr<GError, ErrorDeleter>> {
  std::unique_ptr<GCancellable, CancellableDeleter> cancellable(g_cancellable_new());
  GError* error = nullptr;
  auto task = std::async(std::launch::async, [&] { return call(cancellable.get(), &error); });
  if (task.wait_for(limit) != std::future_status::ready) g_cancellable_cancel(cancellable.get());
  // A cancelled D-Bus call returns at once, so this wait is short.
  auto value = task.get();
  return {std::move(value), std::unique_ptr<GError, ErrorDeleter>(error)};
}

std::string error_text(const std::unique_ptr<GError, ErrorDeleter>& error) {
  if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return kTimedOut;
  return std::string("Keyring: ") + (error ? error->message : "unknown error");
}

// GLib would start a session bus of its own ("autolaunch") when it finds none, leaving a
// daemon behind for nothing: without a bus there is no keyring to talk to.
bool has_session_bus() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return true;
  const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime_dir || !*runtime_dir) return false;
  struct stat info {};
  return ::stat((std::filesystem::path(runtime_dir) / "bus").c_str(), &info) == 0 &&
         S_ISSOCK(info.st_mode);
}

class Keyring final : public token_store::Store {
 public:
  support::Result<std::optional<std::string>> load(const std::string& site) override {
    auto [password, error] = limited(kOperationLimit, [&](GCancellable* cancel, GError** out) {
      return secret_password_lookup_sync(&schema(), cancel, out, "site", site.c_str(), nullptr);
    });
    if (error) return support::fail(error_text(error));
    if (!password) return std::optional<std::string>();
    std::string token(password);
    secret_password_free(password);
    return std::optional<std::string>(std::move(token));
  }

  support::Status save(const std::string& site, const std::string& refresh_token) override {
    auto [stored, error] = limited(kOperationLimit, [&](GCancellable* cancel, GError** out) {
      return secret_password_store_sync(&schema(), SECRET_COLLECTION_DEFAULT, kLabel,
                                        refresh_token.c_str(), cancel, out, "site", site.c_str(),
                                        nullptr);
    });
    if (error || !stored) return support::fail(error_text(error));
    return {};
  }

  support::Status forget(const std::string& site) override {
    auto [cleared, error] = limited(kOperationLimit, [&](GCancellable* cancel, GError** out) {
      return secret_password_clear_sync(&schema(), cancel, out, "site", site.c_str(), nullptr);
    });
    (void)cleared;  // false only says that nothing was kept
    if (error) return support::fail(error_text(error));
    return {};
  }
};

}  // namespace

std::unique_ptr<token_store::Store> connect(std::chrono::milliseconds limit) {
  if (!has_session_bus()) return nullptr;
  // Opening a session asks the service itself, not only the bus, whether it is there. A
  // keyring without an unlocked default collection would make every store ask the user to
  // create or unlock one, from a run nobody watches; such a keyring is left alone.
  auto [usable, error] = limited(limit, [](GCancellable* cancel, GError** out) {
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, cancel, out);
    if (!service) return false;
    SecretCollection* collection = secret_collection_for_alias_sync(
        service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, cancel, out);
    g_object_unref(service);
    if (!collection) return false;
    const bool unlocked = !secret_collection_get_locked(collection);
    g_object_unref(collection);
    return unlocked;
  });
  if (!usable) return nullptr;
  return std::make_unique<Keyring>();
}

}  // namespace kavlo_local::secret_store
