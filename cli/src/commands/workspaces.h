/*
 * Declares the workspace verbs, each working through a backend passed by reference and returning a
 * Report or an error. ws_ls and ws_tree also take a Shown setting, and ws_tree takes an optional
 * workspace together with the address context.
 */
#pragma once
// The workspace verbs: list, tree, new, rename, rm, attach, detach.

#include <optional>
#include <string>

#include "address/address.h"
#include "backend/backend.h"
#include "commands/report.h"

namespace orvane::commands {

using orvane_core::base::Result;

Result<Report> ws_ls(backend::Backend& backend, Shown shown);
Result<Report> ws_tree(const std::optional<std::string>& ws, const address::Context& context, backend::Backend& backend,
                       Shown shown);
Result<Report> ws_new(const std::optional<std::string>& name, backend::Backend& backend);
Result<Report> ws_rename(const std::string& ws, const std::string& name, backend::Backend& backend);
Result<Report> ws_rm(const std::string& ws, backend::Backend& backend);
// Attach alone takes a workspace reference; the other verbs take the workspace as a plain string.
Result<Report> ws_attach(const address::WorkspaceRef& ws, backend::Backend& backend);
Result<Report> ws_detach(const std::string& ws, backend::Backend& backend);

}  // namespace orvane::commands
