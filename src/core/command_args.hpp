#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/platform.hpp"

namespace kavlo::core {

// Reads a command's JSON arguments by key. A missing or mistyped required argument fails with a
// text naming the key and the command; extra keys are ignored.
class CommandArgs {
 public:
  CommandArgs(std::string_view command, const platform::Json& args)
      : m_command(command), m_args(args) {}

  support::Result<std::string> text(const char* key) const;
  // Absent and null both mean "not given".
  support::Result<std::optional<std::string>> optional_text(const char* key) const;
  support::Result<std::vector<std::string>> text_list(const char* key) const;

 private:
  support::Error invalid(const char* key, std::string_view expected) const;
  const platform::Json* member(const char* key) const;

  std::string_view m_command;
  const platform::Json& m_args;
};

}  // namespace kavlo::core
