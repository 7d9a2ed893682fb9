#pragma once

// What a user does with cloud projects: list them in a launcher, open one in a cloud view, and
// save a font that the cloud has exported.

#include <optional>
#include <string>

#include "core/app.hpp"
#include "platform/platform.hpp"
#include "support/result.hpp"

namespace kavlo::cloud {

// Signs in anew and returns the cloud's "projects" array.
support::Result<platform::Json> cloud_projects(core::App& app, const std::string& caller);

// The name of the signed-in cloud account as the cloud gives it (empty when the cloud does not
// name accounts), or nothing when nobody is signed in. Never signs in.
support::Result<std::optional<std::string>> cloud_account(core::App& app,
                                                          const std::string& caller);

// Ends the cloud sign-in, in this program and in the runtime that keeps it.
support::Status cloud_sign_out(core::App& app, const std::string& caller);

// Shows the project in a cloud view of the caller's window, or brings its existing view forward.
support::Status open_cloud_project(core::App& app, const std::string& caller,
                                   const std::string& uid);

// Downloads the export that `ticket` names and saves it where the user chooses: true once
// written, false when the user cancelled the save panel.
support::Result<bool> save_cloud_export(core::App& app, const std::string& caller,
                                        const std::string& ticket, const std::string& format,
                                        const std::string& name);

}  // namespace kavlo::cloud
