#pragma once
// Where the desktop application's executable is: orvane_APP, else beside
// this program, else on PATH. It only looks; it starts nothing.

#include <filesystem>

#include "orvane_core/base/error.h"

namespace orvane::gui {

orvane_core::base::Result<std::filesystem::path> find_executable();

}  // namespace orvane::gui
