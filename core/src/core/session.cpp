/*
 * Parses a workspace id from text as a UUID, failing as invalid input with the parser's reason.
 */
#include "orvane_core/core/session.h"

namespace orvane_core::core::session {

base::Result<WorkspaceId> WorkspaceId::from_str(std::string_view text) {
  auto id = base::Uuid::parse(text);
  if (!id) return base::fail(base::ErrorKind::InvalidInput, base::uuid_parse_failure(text));
  return WorkspaceId{*id};
}

}  // namespace orvane_core::core::session
