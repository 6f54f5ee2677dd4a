#pragma once
// Identity of a workspace.

#include <string>
#include <string_view>

#include "orvane_core/base/error.h"
#include "orvane_core/base/uuid_codec.h"

namespace orvane_core::core::session {

struct WorkspaceId {
  static constexpr std::string_view json_id_name = "WorkspaceId";
  base::Uuid uuid;

  // Any of the four UUID text forms; the error carries the parser's reason.
  static base::Result<WorkspaceId> from_str(std::string_view text);
  static WorkspaceId new_random() { return {base::Uuid::new_v4()}; }
  // The 36-character lower-case form.
  std::string to_string() const { return uuid.to_string(); }

  friend auto operator<=>(const WorkspaceId&, const WorkspaceId&) = default;
};

}  // namespace orvane_core::core::session
