#pragma once

// Who made a temporary file or folder: this process's id with its start time, so that a later
// run can tell what a killed process left behind. A process id alone could by now name another
// process; the pair cannot.

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace support {

struct Owner {
  pid_t pid = 0;
  unsigned long long start_time = 0;  // in clock ticks since boot, as /proc tells it
  bool operator==(const Owner&) const = default;
};

// This process, or nothing where /proc cannot tell its start time.
std::optional<Owner> this_process();

// True once the owner's process has ended (a zombie has ended).
bool has_ended(const Owner& owner);

// "<pid><separator><start time>", and back; anything else parses to nothing.
std::string owner_text(const Owner& owner, char separator);
std::optional<Owner> parse_owner(std::string_view text, char separator);

// The part of a temporary name that records its owner: "<pid>-<start time>-", or empty where
// this process cannot be told apart (a name without it is never taken for left behind).
std::string owner_tag();

// The owner that a name holds at `at` as owner_tag() wrote it, followed by exactly
// `random_length` more characters; nothing for a name of any other form.
std::optional<Owner> tagged_owner(std::string_view name, std::size_t at, std::size_t random_length);

enum class Leftover { kFile, kFolder };

// Removes from `folder` what processes that have ended left there: its entries that belong to
// this user, are regular files or folders as `kind` says (never links), and whose name
// `owner_in_name` reads an ended owner from. Nothing else is touched, and errors are ignored:
// what cannot be removed stays for a later run.
void remove_left_behind(const std::filesystem::path& folder, Leftover kind,
                        const std::function<std::optional<Owner>(std::string_view)>& owner_in_name);

}  // namespace support
