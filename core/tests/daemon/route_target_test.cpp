/*
 * Checks how a RouteTarget serializes: each alternative of its target variant becomes an object
 * with one key naming it. The ssh alternative holds its NativeSshSpec behind a value member and
 * writes the spec's own JSON. Copying a RouteTarget copies that spec and the stdio args, so
 * changing or destroying the original leaves the copy as it was.
 */
#include "orvane_core/daemon/route_target.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace orvane_core::daemon::router {
namespace {

using base::json::to_text;

// Only host, port and user are set. The other fields keep their defaults, which show up below as
// auth_mode "auto" and null display_name and profile_id.
RouteTarget ssh_target(std::string host) {
  protocol::NativeSshSpec spec;
  spec.host = std::move(host);
  spec.port = 22;
  spec.user = "me";
  return RouteTarget{RouteTarget::Ssh{spec}};
}

TEST(RouteTarget, WritesEachVariantUnderItsTag) {
  EXPECT_EQ(*to_text(RouteTarget{RouteTarget::Wsl{"Ubuntu"}}), R"({"wsl":{"distro":"Ubuntu"}})");
  EXPECT_EQ(*to_text(RouteTarget{RouteTarget::LocalStdio{"orvane-server", {}}}),
            R"({"local_stdio":{"program":"orvane-server","args":[]}})");
  EXPECT_EQ(*to_text(RouteTarget{RouteTarget::LocalStdio{"sh", {"-c", "x y"}}}),
            R"({"local_stdio":{"program":"sh","args":["-c","x y"]}})");

  // The ssh content is the NativeSshSpec's own object, with every key.
  RouteTarget ssh = ssh_target("box");
  auto json = to_text(ssh);
  ASSERT_TRUE(json);
  // rfind with position 0 returning 0 means the text starts with this prefix; the keys in between
  // are not checked.
  EXPECT_EQ(json->rfind(R"({"ssh":{"host":"box","port":22,"user":"me","auth_mode":"auto",)", 0), 0u) << *json;
  EXPECT_TRUE(json->ends_with(R"(,"display_name":null,"profile_id":null}})")) << *json;
  // The ssh object must be exactly the spec's own text wrapped in {"ssh":...}.
  EXPECT_EQ(*json, R"({"ssh":)" + *to_text(*std::get<RouteTarget::Ssh>(ssh.target).value) + "}");
}

TEST(RouteTarget, CopiesAreIndependent) {
  std::optional<RouteTarget> original = ssh_target("box");
  // The original's spec is changed and then destroyed. The copy must keep host "box" and empty
  // identity_files, so the two do not share the spec.
  RouteTarget copy = *original;
  std::get<RouteTarget::Ssh>(original->target).value->host = "elsewhere";
  std::get<RouteTarget::Ssh>(original->target).value->identity_files.push_back("/k");
  original.reset();
  const auto& spec = *std::get<RouteTarget::Ssh>(copy.target).value;
  EXPECT_EQ(spec.host, "box");
  EXPECT_TRUE(spec.identity_files.empty());

  // The args vector is copied too, and a later push_back on the original leaves the copy's JSON
  // unchanged.
  RouteTarget stdio{RouteTarget::LocalStdio{"p", {"a"}}};
  RouteTarget stdio_copy = stdio;
  std::get<RouteTarget::LocalStdio>(stdio.target).args.push_back("b");
  EXPECT_EQ(*to_text(stdio_copy), R"({"local_stdio":{"program":"p","args":["a"]}})");
}

}  // namespace
}  // namespace orvane_core::daemon::router
