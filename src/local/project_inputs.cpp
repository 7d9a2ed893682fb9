#include "local/project_inputs.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "core/labels.hpp"
#include "local/project_picker.hpp"
#include "local/runtime_process.hpp"
#include "support/files.hpp"
#include "support/json.hpp"
#include "support/process.hpp"
#include "support/runtime_protocol.hpp"
#include "support/utf8.hpp"

namespace kavlo::local {

namespace {

namespace fs = std::filesystem;
namespace protocol = support::runtime_protocol;

// The picker and the two runtime questions word their refusals differently.
constexpr const char* kLauncherWindowRequired = "Launcher window required";
constexpr const char* kLauncherRequired = "Launcher required";
constexpr const char* kDesignspacePanelTitle = "Choose the Designspace to open";
constexpr const char* kUnreadableFont = "Could not read the selected font.";
constexpr const char* kMissingRuntimeDirectory = "Missing runtime directory";
constexpr const char* kInvalidCharsetName = "Invalid charset name";
constexpr const char* kCharsetsFolder = "_internal/charsets";
constexpr const char* kCharsetsMeta = "meta.json";
constexpr const char* kCharsetExtension = ".tsv";

// Asks which of a folder's designspace files to open, starting in that folder.
Result<std::optional<std::string>> choose_designspace(core::App& app, const fs::path& folder) {
  platform::PanelRequest request;
  request.kind = platform::PanelKind::kOpen;
  request.title = kDesignspacePanelTitle;
  request.default_path = folder.string();
  request.filters = {{"Designspace", {"designspace"}}};
  return platform::first_choice(platform::wait_for_panel(app.shell, request));
}

// The folder the runtime executable lies in; none for a root or an empty path.
std::optional<fs::path> runtime_folder(const fs::path& runtime) {
  std::string text = runtime.native();
  while (text.size() > 1 && text.ends_with('/')) text.pop_back();
  const fs::path clean(text);
  if (clean.empty() || clean == clean.root_path()) return std::nullopt;
  return clean.parent_path();
}

// A set's title from the meta document; the id itself wherever the document has none.
std::string charset_title(const nlohmann::json& meta, const std::string& id) {
  if (!meta.is_object()) return id;
  auto entry = meta.find(id);
  if (entry == meta.end() || !entry->is_object()) return id;
  auto title = entry->find("title");
  if (title == entry->end() || !title->is_string()) return id;
  return title->get<std::string>();
}

}  // namespace

Result<std::optional<std::string>> pick_project(core::App& app, const std::string& caller,
                                                const std::optional<std::string>& given) {
  if (!core::is_launcher_label(caller)) return support::fail(kLauncherWindowRequired);
  auto picked = given ? Result<std::optional<fs::path>>(std::optional<fs::path>(*given))
                      : local::choose_project(app);
  if (!picked) return picked.failure();
  if (!*picked) return std::optional<std::string>();
  auto found = local::picked_documents(**picked);
  if (!found) return found.failure();
  std::optional<std::string> path = found->front().string();
  if (found->size() > 1) {
    auto chosen = choose_designspace(app, **picked);
    if (!chosen) return chosen.failure();
    path = std::move(*chosen);
  }
  if (!path) return path;
  if (auto usable = local::is_page_safe_path(*path); !usable) {
    return usable.failure();
  }
  return path;
}

Result<std::string> import_kind(core::App& app, const std::string& caller,
                                const std::string& source) {
  if (!core::is_launcher_label(caller)) return support::fail(kLauncherRequired);
  auto runtime = runtime_path(app);
  if (!runtime) return runtime.failure();
  auto output = support::run_captured({runtime->string(), protocol::kInspectImport, source},
                                      app.exiting.get_token());
  if (!output) return output.failure();
  // Only the two plain words count, so bytes that are not UTF-8 need no decoding: they could
  // never be part of an accepted answer, nor be white space. Standard error does not change
  // the answer.
  const std::string_view kind = support::trim_white_space(output->out);
  if (output->status != 0 || (kind != protocol::kSingleImport && kind != protocol::kFamilyImport)) {
    return support::fail(kUnreadableFont);
  }
  return std::string(kind);
}

Result<std::vector<Charset>> project_charsets(core::App& app, const std::string& caller) {
  if (!core::is_launcher_label(caller)) return support::fail(kLauncherRequired);
  auto runtime = runtime_path(app);
  if (!runtime) return runtime.failure();
  const std::optional<fs::path> folder = runtime_folder(*runtime);
  if (!folder) return support::fail(kMissingRuntimeDirectory);
  const fs::path charsets = *folder / kCharsetsFolder;

  auto meta_text = support::read_file(charsets / kCharsetsMeta);
  if (!meta_text) return meta_text.failure();
  auto meta = support::parse_json(*meta_text);
  if (!meta) return meta.failure();

  std::vector<Charset> found;
  std::error_code error;
  fs::directory_iterator entry(charsets, error);
  for (; !error && entry != fs::directory_iterator(); entry.increment(error)) {
    const fs::path& path = entry->path();
    const std::string extension = path.extension().string();
    // The letter case of the extension counts: "greek.TSV" is no character set.
    if (extension != kCharsetExtension) continue;
    std::string id = path.stem().string();
    if (id.empty() || !support::valid_utf8(id)) return support::fail(kInvalidCharsetName);
    std::string title = charset_title(*meta, id);
    found.emplace_back(std::move(id), std::move(title));
  }
  if (error) return support::fail(error.message());

  // Titles compare by their bytes, not by any locale; equal titles keep the listing's order.
  std::stable_sort(found.begin(), found.end(),
                   [](const Charset& a, const Charset& b) { return a.second < b.second; });
  return found;
}

}  // namespace kavlo::local
