#include "platform/gtk/panels.hpp"

#include <cctype>
#include <filesystem>

#include "platform/gtk/state.hpp"
#include "support/ascii.hpp"

namespace kavlo::platform::gtk {

namespace {

namespace fs = std::filesystem;

// Where a toolkit panel keeps its Panel record, which is freed along with the panel.
constexpr const char* kPanelKey = "shell-panel";
// The answer of the "Select Folder" button of a chooser of files and folders.
constexpr gint kSelectFolderResponse = 1;

struct Panel {
  ShellState* state = nullptr;
  GObject* object = nullptr;
  std::function<void(PanelAnswer)> done;
  std::vector<std::string> package_extensions;  // folders with these extensions are chosen
  std::string start_folder;
};

// "ufo" becomes "*.[uU][fF][oO]": GTK 3 filters compare patterns with case.
std::string any_case_pattern(const std::string& extension) {
  std::string pattern = "*.";
  for (char c : extension) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalpha(u)) {
      pattern += '[';
      pattern += static_cast<char>(std::tolower(u));
      pattern += static_cast<char>(std::toupper(u));
      pattern += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      pattern += '[';
      pattern += c;
      pattern += ']';
    } else {
      pattern += c;
    }
  }
  return pattern;
}

bool has_extension(const std::string& path, const std::vector<std::string>& extensions) {
  std::string extension = fs::path(path).extension().string();
  if (extension.empty()) return false;
  extension = support::ascii_lower(extension.substr(1));
  for (const auto& wanted : extensions) {
    if (support::ascii_lower(wanted) == extension) return true;
  }
  return false;
}

void drop_panel_object(ShellState& state, GObject* object) {
  state.open_panels.erase(object);
  if (GTK_IS_NATIVE_DIALOG(object)) {
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(object));
    g_object_unref(object);
  } else {
    gtk_widget_destroy(GTK_WIDGET(object));
  }
}

// Answers once; the toolkit object goes away after the signal that answered has returned.
void answer(Panel& panel, PanelAnswer chosen) {
  if (!panel.done) return;
  auto done = std::move(panel.done);
  panel.done = nullptr;
  ShellState& state = *panel.state;
  GObject* object = panel.object;
  post_to_main([&state, object] {
    if (state.open_panels.count(object)) drop_panel_object(state, object);
  });
  done(std::move(chosen));
}

void free_panel(gpointer data) {
  auto* panel = static_cast<Panel*>(data);
  guarded_callback([&] { answer(*panel, PanelChoice()); });
  delete panel;
}

// The chosen files as local paths. A choice the system cannot name by a path, such as a file
// on a remote location, fails the panel with that file's address.
PanelAnswer chosen_paths(GtkFileChooser* chooser) {
  std::vector<std::string> paths;
  std::optional<std::string> unusable;
  GSList* files = gtk_file_chooser_get_files(chooser);
  for (GSList* each = files; each; each = each->next) {
    GFile* file = G_FILE(each->data);
    if (OwnedString path{g_file_get_path(file)}) {
      paths.emplace_back(path.get());
    } else if (!unusable) {
      OwnedString uri{g_file_get_uri(file)};
      unusable = std::string(uri ? uri.get() : "") + " is not a local file";
    }
  }
  g_slist_free_full(files, g_object_unref);
  if (unusable) return support::fail(*unusable);
  if (paths.empty()) return PanelChoice();
  return PanelChoice(std::move(paths));
}

// The folder the user points at: the one selected or typed, else the one shown.
PanelAnswer chosen_folder(GtkFileChooser* chooser) {
  std::error_code error;
  OwnedString selected(gtk_file_chooser_get_filename(chooser));
  if (selected && fs::is_directory(selected.get(), error)) {
    return PanelChoice(std::vector<std::string>{selected.get()});
  }
  OwnedString shown(gtk_file_chooser_get_current_folder(chooser));
  if (!shown) return support::fail("the folder shown is not a local folder");
  return PanelChoice(std::vector<std::string>{shown.get()});
}

void on_response(GObject* object, gint response, gpointer) {
  auto* panel = static_cast<Panel*>(g_object_get_data(object, kPanelKey));
  if (!panel) return;
  guarded_callback([&] {
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(object);
    if (response == GTK_RESPONSE_ACCEPT) return answer(*panel, chosen_paths(chooser));
    if (response == kSelectFolderResponse) return answer(*panel, chosen_folder(chooser));
    answer(*panel, PanelChoice());
  });
}

// In a chooser that can only open files, entering a folder with one of the wanted extensions
// (a UFO package, say) chooses that folder.
void on_folder_changed(GtkFileChooser* chooser, gpointer) {
  auto* panel = static_cast<Panel*>(g_object_get_data(G_OBJECT(chooser), kPanelKey));
  if (!panel) return;
  guarded_callback([&] {
    OwnedString folder(gtk_file_chooser_get_current_folder(chooser));
    const std::string path = folder ? folder.get() : "";
    if (path.empty() || path == panel->start_folder) return;
    if (has_extension(path, panel->package_extensions))
      answer(*panel, PanelChoice(std::vector{path}));
  });
}

void configure(GtkFileChooser* chooser, const PanelRequest& request, Panel& panel) {
  gtk_file_chooser_set_local_only(chooser, TRUE);
  const StartingPoint start = starting_point(request.default_path);
  panel.start_folder = start.folder;
  if (request.kind == PanelKind::kSave) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (!start.folder.empty()) gtk_file_chooser_set_current_folder(chooser, start.folder.c_str());
    if (!start.name.empty()) gtk_file_chooser_set_current_name(chooser, start.name.c_str());
  } else {
    gtk_file_chooser_set_select_multiple(chooser, request.multiple);
    const std::string file = (fs::path(start.folder) / start.name).string();
    std::error_code error;
    if (!start.name.empty() && fs::exists(file, error)) {
      gtk_file_chooser_set_filename(chooser, file.c_str());
    } else if (!start.folder.empty()) {
      gtk_file_chooser_set_current_folder(chooser, start.folder.c_str());
    }
  }
  for (const FileFilter& wanted : request.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    std::string patterns;
    for (const auto& extension : wanted.extensions) {
      gtk_file_filter_add_pattern(filter, any_case_pattern(extension).c_str());
      patterns += (patterns.empty() ? "*." : ", *.") + extension;
    }
    gtk_file_filter_set_name(filter, (wanted.name.empty() ? patterns : wanted.name).c_str());
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

GtkWindow* panel_parent(ShellState& state) {
  if (Window* window = focused_window(state)) return window->widget;
  return state.windows.empty() ? nullptr : state.windows.front()->widget;
}

}  // namespace

StartingPoint starting_point(const std::string& default_path) {
  if (default_path.empty()) return {};
  std::error_code error;
  if (fs::is_directory(default_path, error)) return {default_path, ""};
  const fs::path path(default_path);
  if (!path.has_parent_path()) return {"", default_path};
  return {path.parent_path().string(), path.filename().string()};
}

void show_panel(ShellState& state, const PanelRequest& request,
                std::function<void(PanelAnswer)> done) {
  if (state.panel_interceptor && state.panel_interceptor(request, done)) return;
  auto* panel = new Panel{&state, nullptr, std::move(done), {}, {}};
  GtkWindow* parent = panel_parent(state);
  const char* title = request.title.c_str();
  if (request.kind == PanelKind::kOpen && request.files_and_folders) {
    // GTK 3 has no chooser for files and folders at once. The closest is a chooser of files
    // with a button that picks the folder selected or shown, and in which entering a folder of
    // one of the filter's types picks it, so a UFO package, a designspace file and a project
    // folder can all be chosen. Only the in-process dialog has buttons of our own and reports
    // folder changes.
    for (const auto& filter : request.filters) {
      panel->package_extensions.insert(panel->package_extensions.end(), filter.extensions.begin(),
                                       filter.extensions.end());
    }
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        title, parent, GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel", GTK_RESPONSE_CANCEL,
        "_Select Folder", kSelectFolderResponse, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    panel->object = G_OBJECT(dialog);
    g_object_set_data_full(panel->object, kPanelKey, panel, free_panel);
    configure(GTK_FILE_CHOOSER(dialog), request, *panel);
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), nullptr);
    g_signal_connect(dialog, "current-folder-changed", G_CALLBACK(on_folder_changed), nullptr);
    // Escape or the close button would otherwise destroy the dialog after its response, and
    // the panel's own clean-up would then destroy it a second time.
    g_signal_connect(dialog, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete), nullptr);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    state.open_panels.insert(panel->object);
    gtk_widget_show(dialog);
    return;
  }
  const GtkFileChooserAction action = request.kind == PanelKind::kSave
                                          ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : request.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                          : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkFileChooserNative* native =
      gtk_file_chooser_native_new(title, parent, action, nullptr, nullptr);
  panel->object = G_OBJECT(native);
  g_object_set_data_full(panel->object, kPanelKey, panel, free_panel);
  configure(GTK_FILE_CHOOSER(native), request, *panel);
  g_signal_connect(native, "response", G_CALLBACK(on_response), nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
  state.open_panels.insert(panel->object);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

void show_message_dialog(ShellState& state, const std::string& title, const std::string& message) {
  GtkWidget* dialog = gtk_message_dialog_new(panel_parent(state), GTK_DIALOG_DESTROY_WITH_PARENT,
                                             GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s", title.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  gtk_window_set_modal(GTK_WINDOW(dialog), FALSE);
  g_signal_connect_swapped(dialog, "response", G_CALLBACK(gtk_widget_destroy), dialog);
  gtk_widget_show(dialog);
}

void close_all_panels(ShellState& state) {
  while (!state.open_panels.empty()) drop_panel_object(state, *state.open_panels.begin());
}

}  // namespace kavlo::platform::gtk
