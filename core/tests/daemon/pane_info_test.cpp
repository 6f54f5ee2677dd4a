/*
 * Exercises reading the pane description types from JSON text and from generic values, plus
 * writing the context member and producing debug texts. Each type is read in two shapes. One is an
 * object whose keys may come in any order, with unknown keys skipped however deeply they nest and
 * optional members defaulting when absent. The other is a positional array. Refusals are compared
 * against exact messages that name the failing member and the line and column where reading
 * stopped, and add_context_member output is read back to check that writer and reader agree.
 */
#include "orvane_core/daemon/pane_info.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/read_errors.h"

namespace orvane_core::daemon::protocol {
namespace {

using base::json::debug_text;
using base::json::from_text;

using orvane_core::testing::expect_refusals;
using orvane_core::testing::Refusal;

// The object form, with or without explicit nulls and with unknown nested keys, and the array form
// must all read to the same value.
TEST(PaneInfo, ReadsObjectAndArrayFormsWithDefaults) {
  // The bare expectation shows the defaults: absent cwd, osc_title and owner become nullopt, and
  // an absent title becomes the empty string.
  const PaneInfo bare{3, std::nullopt, "", std::nullopt, true, std::nullopt};
  const PaneInfo full{7, "/home/u/src", "vim", "~/src", false, "6f1c2a52-3f0e-4c2b-9d7a-0e5d2b8c1a11"};
  const struct {
    std::string_view json;
    PaneInfo expected;
  } cases[] = {
      {R"({"pane_id":3,"alive":true})", bare},
      {R"({"alive":true,"cwd":null,"osc_title":null,"owner":null,"pane_id":3})", bare},
      {R"({"x":{"a":[1,{"b":null}]},"pane_id":3,"alive":true,"y":[[]]})", bare},
      {R"([3,null,"",null,true])", bare},
      {R"({"pane_id":7,"cwd":"/home/u/src","title":"vim","osc_title":"~/src","alive":false,)"
       R"("owner":"6f1c2a52-3f0e-4c2b-9d7a-0e5d2b8c1a11"})",
       full},
      {R"([7,"/home/u/src","vim","~/src",false,"6f1c2a52-3f0e-4c2b-9d7a-0e5d2b8c1a11"])", full},
  };
  for (const auto& c : cases) {
    auto info = from_text<PaneInfo>(c.json);
    ASSERT_TRUE(info) << c.json << ": " << info.error().to_string();
    EXPECT_EQ(*info, c.expected) << c.json;
  }
  // A list may mix the object and array shapes from one element to the next; the array element
  // here leaves out the trailing owner, as the five-element form above does.
  auto list = from_text<std::vector<PaneInfo>>(R"([{"pane_id":3,"alive":true},[7,null,"",null,false]])");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[1].pane_id, 7u);
}

// Title is not optional: when absent it defaults, but an explicit null is refused, unlike cwd or
// osc_title. pane_id must be a non-negative integer, and a key given twice is refused rather than
// overwritten.
TEST(PaneInfo, Refusals) {
  expect_refusals<PaneInfo>({
      {R"({"pane_id":3})", "missing field `alive` at line 1 column 13"},
      {R"({"alive":true})", "missing field `pane_id` at line 1 column 14"},
      {R"([3])", "invalid length 4, expected struct PaneInfo with 6 elements at line 1 column 3"},
      {R"([])", "invalid length 0, expected struct PaneInfo with 6 elements at line 1 column 2"},
      {R"([1,null,"",null,true,null,7])", "trailing characters at line 1 column 27"},
      {R"({"pane_id":3,"title":null,"alive":true})", "invalid type: null, expected a string at line 1 column 25"},
      {R"({"pane_id":1,"cwd":5,"alive":true})", "invalid type: integer `5`, expected path string at line 1 column 20"},
      {R"({"pane_id":1,"alive":"yes"})", "invalid type: string \"yes\", expected a boolean at line 1 column 26"},
      {R"({"pane_id":-1,"alive":true})", "invalid value: integer `-1`, expected u64 at line 1 column 13"},
      {R"({"pane_id":1.5,"alive":true})", "invalid type: floating point `1.5`, expected u64 at line 1 column 14"},
      {R"({"pane_id":1,"pane_id":2,"alive":true})", "duplicate field `pane_id` at line 1 column 23"},
      {R"("pane")", "invalid type: string \"pane\", expected struct PaneInfo at line 1 column 6"},
  });
  // A sequence of PaneInfo refuses an object outright, even an empty one.
  expect_refusals<std::vector<PaneInfo>>({{"{}", "invalid type: map, expected a sequence at line 1 column 0"}});
}

// Kind tags are the lower-case names ssh, native-ssh and wsl, matched exactly. A kind may also be
// a one-key map such as {"wsl":null}, while numbers and arrays are refused.
TEST(RemoteContext, ReadsKindsByTheirTags) {
  const struct {
    std::string_view json;
    RemoteContext expected;
  } cases[] = {
      {R"({"kind":"native-ssh","argv":[],"target":"box"})", {RemoteKind::NativeSsh, {}, "box"}},
      {R"({"target":"h","argv":["ssh","-p","22","h"],"kind":"ssh","z":{}})",
       {RemoteKind::Ssh, {"ssh", "-p", "22", "h"}, "h"}},
      {R"(["wsl",["wsl.exe","-d","Ubuntu"],"Ubuntu"])", {RemoteKind::Wsl, {"wsl.exe", "-d", "Ubuntu"}, "Ubuntu"}},
      {R"({"kind":{"wsl":null},"argv":[],"target":"x"})", {RemoteKind::Wsl, {}, "x"}},
  };
  for (const auto& c : cases) {
    auto remote = from_text<RemoteContext>(c.json);
    ASSERT_TRUE(remote) << c.json << ": " << remote.error().to_string();
    EXPECT_EQ(*remote, c.expected) << c.json;
  }
  // The optional form reads a bare null as no remote at all.
  auto none = from_text<std::optional<RemoteContext>>("null");
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);

  expect_refusals<RemoteContext>({
      {R"({"kind":"Native-SSH","argv":[],"target":"x"})",
       "unknown variant `Native-SSH`, expected one of `ssh`, `native-ssh`, `wsl` at line 1 column 20"},
      {R"({"kind":"NativeSsh","argv":[],"target":"x"})",
       "unknown variant `NativeSsh`, expected one of `ssh`, `native-ssh`, `wsl` at line 1 column 19"},
      {R"({"kind":5,"argv":[],"target":"x"})",
       "invalid type: integer `5`, expected variant identifier at line 1 column 9"},
      {R"({"kind":["ssh"],"argv":[],"target":"x"})",
       "invalid type: sequence, expected variant identifier at line 1 column 8"},
      {R"({"kind":"ssh","argv":[]})", "missing field `target` at line 1 column 24"},
      {R"({"kind":"ssh","argv":null,"target":"x"})", "invalid type: null, expected a sequence at line 1 column 25"},
      {R"(["ssh",[]])", "invalid length 2, expected struct RemoteContext with 3 elements at line 1 column 10"},
  });

  // A generic value keeps the generic reader's words for a misplaced tag.
  auto value = base::json::parse(R"({"kind":5,"argv":[],"target":"x"})");
  ASSERT_TRUE(value);
  // Read from an already parsed value, the same misplaced tag gives the generic reader's message,
  // which carries no position and says it expects a string or map.
  auto remote = base::json::from_value<RemoteContext>(*value);
  ASSERT_FALSE(remote);
  EXPECT_EQ(remote.error().to_string(), "invalid type: integer `5`, expected string or map");
}

// at_prompt has three states: absent or null gives nullopt, and true or false are kept as given,
// as the at_prompt case below confirms. remote is optional, while local_pty and remote_prompt_seen
// are required.
TEST(PaneContext, ReadsThreeStatePromptAndOptionalRemote) {
  const PaneContext local{std::nullopt, true, std::nullopt, false};
  const PaneContext remote{RemoteContext{RemoteKind::Ssh, {"ssh", "h"}, "h"}, false, false, true};
  const struct {
    std::string_view json;
    PaneContext expected;
  } cases[] = {
      {R"({"local_pty":true,"remote_prompt_seen":false})", local},
      {R"({"remote":null,"local_pty":true,"at_prompt":null,"remote_prompt_seen":false,"x":[{"y":1}]})", local},
      {R"([null,true,null,false])", local},
      {R"({"remote":{"kind":"ssh","argv":["ssh","h"],"target":"h"},"local_pty":false,"at_prompt":false,)"
       R"("remote_prompt_seen":true})",
       remote},
      {R"([["ssh",["ssh","h"],"h"],false,false,true])", remote},
  };
  for (const auto& c : cases) {
    auto context = from_text<PaneContext>(c.json);
    ASSERT_TRUE(context) << c.json << ": " << context.error().to_string();
    EXPECT_EQ(*context, c.expected) << c.json;
  }
  auto at_prompt = from_text<PaneContext>(R"({"local_pty":true,"at_prompt":true,"remote_prompt_seen":false})");
  ASSERT_TRUE(at_prompt);
  EXPECT_EQ(at_prompt->at_prompt, std::optional<bool>(true));
  // White space around the null is accepted.
  auto none = from_text<std::optional<PaneContext>>(" null ");
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);

  // A nested remote's missing target is reported at the column where that inner object closes,
  // here 34.
  expect_refusals<PaneContext>({
      {R"({"remote_prompt_seen":true})", "missing field `local_pty` at line 1 column 27"},
      {R"({"local_pty":true})", "missing field `remote_prompt_seen` at line 1 column 18"},
      {R"([])", "invalid length 1, expected struct PaneContext with 4 elements at line 1 column 2"},
      {R"([null,true])", "invalid length 3, expected struct PaneContext with 4 elements at line 1 column 11"},
      {R"({"local_pty":true,"at_prompt":1,"remote_prompt_seen":true})",
       "invalid type: integer `1`, expected a boolean at line 1 column 31"},
      {R"({"remote":{"kind":"ssh","argv":[]},"local_pty":true,"remote_prompt_seen":true})",
       "missing field `target` at line 1 column 34"},
      {R"(true)", "invalid type: boolean `true`, expected struct PaneContext at line 1 column 4"},
  });
}

// In every case shown, add_context_member writes a context key, null when there is no context. It
// leaves out a null remote and an absent at_prompt instead of writing null for them.
TEST(PaneContext, ContextMemberLeavesAbsentMembersOut) {
  const struct {
    std::optional<PaneContext> context;
    std::string_view json;
  } cases[] = {
      {std::nullopt, R"({"pane":3,"context":null})"},
      {PaneContext{std::nullopt, true, std::nullopt, false},
       R"({"pane":3,"context":{"local_pty":true,"remote_prompt_seen":false}})"},
      {PaneContext{RemoteContext{RemoteKind::NativeSsh, {"a", "b"}, "t"}, false, false, true},
       R"({"pane":3,"context":{"remote":{"kind":"native-ssh","argv":["a","b"],"target":"t"},"local_pty":false,)"
       R"("at_prompt":false,"remote_prompt_seen":true}})"},
  };
  for (const auto& c : cases) {
    base::json::Value object = base::json::Value::object();
    object.push("pane", base::json::Value::u64(3));
    add_context_member(object, c.context);
    EXPECT_EQ(base::json::to_string(object), c.json);

    // What was written reads back as the same context.
    auto back = from_text<std::optional<PaneContext>>(base::json::to_string(*object.find("context")));
    // Reading the written member back must give the same optional context, so writer and reader
    // agree on which members may be left out.
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_EQ(*back, c.context);
  }
}

// Debug texts spell optionals as Some(...) or None, escape quotes inside strings, and print an
// enum by its variant name.
TEST(PaneInfo, DebugTexts) {
  EXPECT_EQ(debug_text(PaneInfo{3, "/tmp/\"q\"", "t", std::nullopt, true, "w"}),
            "PaneInfo { pane_id: 3, cwd: Some(\"/tmp/\\\"q\\\"\"), title: \"t\", osc_title: None, alive: true, "
            "owner: Some(\"w\") }");
  EXPECT_EQ(debug_text(PaneContext{RemoteContext{RemoteKind::NativeSsh, {"ssh"}, "box"}, false, true, false}),
            "PaneContext { remote: Some(RemoteContext { kind: NativeSsh, argv: [\"ssh\"], target: \"box\" }), "
            "local_pty: false, at_prompt: Some(true), remote_prompt_seen: false }");
  EXPECT_EQ(debug_text(PaneContext{std::nullopt, true, std::nullopt, true}),
            "PaneContext { remote: None, local_pty: true, at_prompt: None, remote_prompt_seen: true }");
  EXPECT_EQ(debug_text(RemoteKind::Wsl), "Wsl");
}

}  // namespace
}  // namespace orvane_core::daemon::protocol
