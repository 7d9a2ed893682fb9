/*
 * Turns a shortcut such as "Alt+PageUp" into GTK's "<Alt>Page_Up". gtk_accelerator splits off the
 * key, translates the modifiers one by one, appends the key's GTK name and lets GTK parse the
 * result before returning it. An unknown modifier or key gives a failure that quotes the whole
 * shortcut.
 */
#include "platform/gtk/accelerators.hpp"

#include <gtk/gtk.h>

#include <array>
#include <cctype>
#include <utility>

#include "support/ascii.hpp"

namespace kavlo::platform::gtk {

namespace {

// Case does not matter. An empty result means the name is unknown, which the caller turns into a
// failure.
std::string_view modifier(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kModifiers{{
      {"cmdorctrl", "<Primary>"},
      {"commandorcontrol", "<Primary>"},
      {"cmd", "<Primary>"},
      {"command", "<Primary>"},
      {"ctrl", "<Primary>"},
      {"control", "<Primary>"},
      {"alt", "<Alt>"},
      {"option", "<Alt>"},
      {"shift", "<Shift>"},
      {"super", "<Super>"},
  }};
  const std::string key = support::ascii_lower(name);
  for (const auto& [written, gtk] : kModifiers) {
    if (key == written) return gtk;
  }
  return {};
}

// GTK's key name for the key part: a single character by its keysym, else a named key.
std::string key_name(std::string_view key) {
  // Letters and digits name themselves, in lower case because Shift is a modifier of its own;
  // punctuation needs its keysym name, so "=" becomes "equal". The size is in bytes, so a
  // non-ASCII character takes the path for named keys.
  if (key.size() == 1) {
    const auto c = static_cast<unsigned char>(key[0]);
    if (std::isalnum(c)) return support::ascii_lower(key);
    const char* name = gdk_keyval_name(gdk_unicode_to_keyval(c));
    return name ? name : "";
  }
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 13> kNamed{{
      {"enter", "Return"},
      {"return", "Return"},
      {"esc", "Escape"},
      {"escape", "Escape"},
      {"backspace", "BackSpace"},
      {"space", "space"},
      {"plus", "plus"},
      {"pageup", "Page_Up"},
      {"pagedown", "Page_Down"},
      {"arrowup", "Up"},
      {"arrowdown", "Down"},
      {"arrowleft", "Left"},
      {"arrowright", "Right"},
  }};
  const std::string wanted = support::ascii_lower(key);
  for (const auto& [written, gtk] : kNamed) {
    if (wanted == written) return std::string(gtk);
  }
  return std::string(key);  // F1, Tab, Delete, Home, Up … are GTK's names already
}

}  // namespace

support::Result<std::string> gtk_accelerator(std::string_view text) {
  // The key is what follows the last "+", unless the key itself is "+".
  std::string_view modifiers;
  std::string_view key = text;
  // "Cmd++" splits into the modifier "Cmd" and the key "+", and ends as "<Primary>plus".
  if (text.size() >= 2 && text.substr(text.size() - 2) == "++") {
    modifiers = text.substr(0, text.size() - 2);
    key = "+";
  } else if (auto plus = text.rfind('+'); plus != std::string_view::npos) {
    modifiers = text.substr(0, plus);
    key = text.substr(plus + 1);
  }
  std::string out;
  while (!modifiers.empty()) {
    const auto plus = modifiers.find('+');
    const std::string_view part = modifiers.substr(0, plus);
    const std::string_view gtk = modifier(part);
    if (gtk.empty()) return support::fail("unknown modifier in shortcut: " + std::string(text));
    out += gtk;
    // Without another "+", this was the last modifier, and the empty rest ends the loop.
    modifiers = plus == std::string_view::npos ? std::string_view() : modifiers.substr(plus + 1);
  }
  out += key_name(key);
  guint keyval = 0;
  GdkModifierType mods{};
  // Parsing serves only as a check: GTK sets the key value to zero when it cannot read the string,
  // and the modifiers it reports are not used.
  gtk_accelerator_parse(out.c_str(), &keyval, &mods);
  if (key.empty() || keyval == 0)
    return support::fail("unknown key in shortcut: " + std::string(text));
  return out;
}

}  // namespace kavlo::platform::gtk
