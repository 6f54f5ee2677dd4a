#pragma once
// How listings show the layout: a tab by its label, a split tree, a path by
// its last component.

#include <cstddef>
#include <string>
#include <string_view>

#include "orvane_core/core/machine.h"
#include "orvane_core/core/tab_view.h"
#include "output/output.h"

namespace orvane::output {

// Writes a split tree, indented two spaces per level of `depth`; the
// directories are shown as server text is.
void render_node(Sink& out, const orvane_core::core::machine::PaneNode& node,
                 const orvane_core::core::tab_view::RecordIndex& records, std::size_t depth);

// The text a tab is shown by: a view into the label's text, or into
// `scratch` where it is shortened.
std::string_view tab_label(const orvane_core::core::tab_view::TabLabel& label, std::string& scratch);

// The last component of a path, as lists show it: a view into `path`.
std::string_view path_leaf(std::string_view path);

}  // namespace orvane::output
