#pragma once

// What the shell and its local runtime (kavlo-local) agree on: the runtime's command lines, the
// environment a session starts with, the line a session announces itself by and the files of
// the session folder they share. Both programs take every one of these names from here.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace support::runtime_protocol {

// A project session:
//   [--open-existing] [--destination TOKEN] [--charset ID] [--import-file PATH]
//   --project PATH --port PORT [--parent-stdin]
inline constexpr const char* kOpenExisting = "--open-existing";
inline constexpr const char* kDestination = "--destination";
inline constexpr const char* kCharset = "--charset";
inline constexpr const char* kImportFile = "--import-file";
inline constexpr const char* kProject = "--project";
inline constexpr const char* kPort = "--port";
// The session ends when its standard input does.
inline constexpr const char* kParentStdin = "--parent-stdin";

// Import inspection: `--inspect-import PATH` prints one of the two kinds and a line end.
inline constexpr const char* kInspectImport = "--inspect-import";
inline constexpr const char* kSingleImport = "single";
inline constexpr const char* kFamilyImport = "family";

// The cloud runs, each alone on its command line. Standard output holds the token and a line
// end, or nothing; standard error says why a run failed.
inline constexpr const char* kCloudLogin = "--cloud-login";
inline constexpr const char* kCloudRefresh = "--cloud-refresh";
inline constexpr const char* kCloudLogout = "--cloud-logout";

// A session's environment: the family file's path, whose folder is the session folder, and the
// secret that every request to the session must carry in kSecretHeader. The environment,
// unlike the command line, is readable by the runtime's own user only.
inline constexpr const char* kFamilyVariable = "KAVLO_FAMILY_DESTINATION";
inline constexpr const char* kSecretVariable = "KAVLO_RUNTIME_SECRET";
inline constexpr const char* kSecretHeader = "x-kavlo-runtime-secret";

// The session folder: the shell writes the family file (the folder chosen for a new family)
// and the duplicate tickets (kTicketPrefix and kTicketRandomLength letters or digits, each
// holding a destination); the runtime writes the family's sources.
inline constexpr const char* kFamilyFile = "family";
inline constexpr const char* kSourcesFile = "sources.json";
inline constexpr std::string_view kTicketPrefix = "duplicate-";
inline constexpr std::size_t kTicketRandomLength = 6;

// The first line a session prints: its address once it serves, or why it does not (one of the
// two refusals, a space and the reason), then it ends.
inline constexpr const char* kLoopback = "127.0.0.1";
inline constexpr std::string_view kAnnounced = "Kavlo local prototype: ";
inline constexpr std::string_view kNotCreated = "Project could not be created:";
inline constexpr std::string_view kNotOpened = "Project could not be opened:";

// "Kavlo local prototype: http://127.0.0.1:<port>/" and a line end.
std::string announcement(uint16_t port);

// `refusal`, a space, `reason` with its line breaks made spaces (the line is the shell's whole
// error text) and a line end.
std::string refusal_line(std::string_view refusal, std::string reason);

}  // namespace support::runtime_protocol
