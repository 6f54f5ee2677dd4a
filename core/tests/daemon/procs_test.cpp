/*
 * Tests reading and writing a pane's process report: its process list, its listening ports, a port
 * probe result and an optional pane context. PortProbe is an adjacently tagged choice, a state tag
 * plus a detail, and most tests here pin down how that pair is read from objects in either key
 * order, from two-element arrays and from already parsed values. Readers accept objects, skipping
 * unknown keys and defaulting absent members, or positional arrays, and refuse with exact messages
 * carrying line and column. The writer's output is read back to check that both sides agree.
 */
#include "orvane_core/daemon/procs.h"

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

// Shared probe values: OK and RESTRICTED carry no detail, while unavailable wraps a detail text.
const PortProbe OK{PortProbe::Ok{}};
const PortProbe RESTRICTED{PortProbe::Restricted{}};
PortProbe unavailable(std::string detail) { return PortProbe{PortProbe::Unavailable{std::move(detail)}}; }

TEST(PaneProcs, ReadsReportWithDefaults) {
  // An empty report has no processes or ports, a probe that defaults to Ok when absent, and no
  // context.
  const PaneProcs empty{{}, {}, OK, std::nullopt};
  // In the full case the second process has no memory_bytes, so it reads as 0, and its cmd key is
  // skipped as unknown. The second port's addr defaults to the empty string when the array gives
  // only three elements.
  const PaneProcs full{
      {{10, "bash", 0, false, 4096}, {11, "vim", 1, true, 0}},
      {{8080, 11, "vim", "127.0.0.1"}, {22, 1, "sshd", ""}},
      RESTRICTED,
      PaneContext{std::nullopt, true, false, false},
  };
  const struct {
    std::string_view json;
    PaneProcs expected;
  } cases[] = {
      {R"({"procs":[],"ports":[]})", empty},
      {R"({"ports":[],"procs":[],"context":null})", empty},
      {R"([[],[]])", empty},
      {R"([[],[],{"state":"ok"},null])", empty},
      {R"({"procs":[{"pid":10,"name":"bash","depth":0,"foreground":false,"memory_bytes":4096},)"
       R"({"cmd":["vim","-R"],"pid":11,"name":"vim","depth":1,"foreground":true}],)"
       R"("ports":[{"port":8080,"pid":11,"name":"vim","addr":"127.0.0.1","x":{"y":[]}},[22,1,"sshd"]],)"
       R"("probe":{"state":"restricted"},"context":{"local_pty":true,"at_prompt":false,"remote_prompt_seen":false},)"
       R"("extra":[1,{"a":null}]})",
       full},
      {R"([[[10,"bash",0,false,4096],[11,"vim",1,true]],[[8080,11,"vim","127.0.0.1"],[22,1,"sshd",""]],)"
       R"(["restricted",null],[null,true,false,false]])",
       full},
  };
  // Object and array shapes, including ones with an explicit null context or an explicit ok probe,
  // must give the same value as the defaults.
  for (const auto& c : cases) {
    auto procs = from_text<PaneProcs>(c.json);
    ASSERT_TRUE(procs) << c.json << ": " << procs.error().to_string();
    EXPECT_EQ(*procs, c.expected) << c.json;
  }
}

// Processes and ports are required, while probe and context may be left out; an explicit null is
// refused for probe, whose reader wants the tagged form. Numbers are range-checked by width: depth
// fits a u8, so 256 is refused; pid fits a u32 and port a u16. 1e3 is a floating point value,
// reported as 1000.0, so it is not accepted as a u64.
TEST(PaneProcs, Refusals) {
  expect_refusals<PaneProcs>({
      {R"({"procs":[]})", "missing field `ports` at line 1 column 12"},
      {R"({"ports":[]})", "missing field `procs` at line 1 column 12"},
      {R"([[]])", "invalid length 1, expected struct PaneProcs with 4 elements at line 1 column 4"},
      {R"([[],[],{"state":"ok"},null,1])", "trailing characters at line 1 column 28"},
      {R"({"procs":null,"ports":[]})", "invalid type: null, expected a sequence at line 1 column 13"},
      {R"({"procs":[],"ports":{}})", "invalid type: map, expected a sequence at line 1 column 20"},
      {R"({"procs":[],"ports":[],"probe":null})",
       "invalid type: null, expected adjacently tagged enum PortProbe at line 1 column 35"},
      {R"({"procs":[],"ports":[],"context":7})",
       "invalid type: integer `7`, expected struct PaneContext at line 1 column 34"},
      {R"(7)", "invalid type: integer `7`, expected struct PaneProcs at line 1 column 1"},
      // Process entries.
      {R"({"procs":[{"pid":1,"name":"a","depth":256}],"ports":[]})",
       "invalid value: integer `256`, expected u8 at line 1 column 41"},
      {R"({"procs":[{"pid":1,"name":"a"}],"ports":[]})", "missing field `depth` at line 1 column 30"},
      {R"({"procs":[{"pid":1,"name":"a","depth":0,"pid":2}],"ports":[]})", "duplicate field `pid` at line 1 column 46"},
      {R"({"procs":[{"pid":4294967296,"name":"a","depth":0}],"ports":[]})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 27"},
      {R"({"procs":[{"pid":1,"name":"a","depth":0,"memory_bytes":1e3}],"ports":[]})",
       "invalid type: floating point `1000.0`, expected u64 at line 1 column 58"},
      {R"({"procs":[[1,"a"]],"ports":[]})",
       "invalid length 2, expected struct ProcEntry with 5 elements at line 1 column 17"},
      {R"({"procs":["a"],"ports":[]})", "invalid type: string \"a\", expected struct ProcEntry at line 1 column 13"},
      // Port entries.
      {R"({"procs":[],"ports":[{"port":65536,"pid":1,"name":"a"}]})",
       "invalid value: integer `65536`, expected u16 at line 1 column 34"},
      {R"({"procs":[],"ports":[[80,1]]})",
       "invalid length 2, expected struct PortEntry with 4 elements at line 1 column 27"},
      {R"({"procs":[],"ports":[{"port":80,"pid":1}]})", "missing field `name` at line 1 column 40"},
  });
}

// The state tag and detail may come in either order, and unknown keys are skipped even when they
// hold a state of their own, as the x and y keys show. Ok and restricted take a null or missing
// detail; unavailable needs a string, which may be empty.
TEST(PortProbe, ReadsTagAndDetailInEitherOrder) {
  const struct {
    std::string_view json;
    PortProbe expected;
  } cases[] = {
      {R"({"state":"ok"})", OK},
      {R"({"state":"ok","detail":null})", OK},
      {R"({"detail":null,"state":"ok"})", OK},
      {R"({"state":"restricted"})", RESTRICTED},
      {R"({"state":"restricted","detail":null})", RESTRICTED},
      {R"({"detail":null,"state":"restricted"})", RESTRICTED},
      {R"({"state":"unavailable","detail":"ss: not found"})", unavailable("ss: not found")},
      {R"({"detail":"ss: not found","state":"unavailable"})", unavailable("ss: not found")},
      {R"({"x":1,"detail":"d","y":[{"state":"ok"}],"state":"unavailable","z":null})", unavailable("d")},
      {R"(["ok",null])", OK},
      {R"(["restricted",null])", RESTRICTED},
      {R"(["unavailable",""])", unavailable("")},
  };
  for (const auto& c : cases) {
    auto probe = from_text<PortProbe>(c.json);
    ASSERT_TRUE(probe) << c.json << ": " << probe.error().to_string();
    EXPECT_EQ(*probe, c.expected) << c.json;
  }
}

// When the detail comes first it is held until the tag arrives and only then checked, so the error
// names the variant and points past the tag. A repeated key is refused whether or not the pair is
// already complete, and a tag must be a string matching ok, restricted or unavailable exactly.
TEST(PortProbe, Refusals) {
  expect_refusals<PortProbe>({
      {R"({})", "missing field `state` at line 1 column 2"},
      {R"({"detail":"x"})", "missing field `state` at line 1 column 14"},
      {R"({"x":"ok"})", "missing field `state` at line 1 column 10"},
      {R"({"state":"unavailable"})", "missing field `detail` at line 1 column 23"},
      {R"({"state":"ok","detail":"x"})",
       "invalid type: string \"x\", expected unit variant PortProbe::Ok at line 1 column 26"},
      {R"({"state":"restricted","detail":{}})",
       "invalid type: map, expected unit variant PortProbe::Restricted at line 1 column 31"},
      {R"({"state":"unavailable","detail":5})", "invalid type: integer `5`, expected a string at line 1 column 33"},
      // A detail ahead of its tag is judged once the tag is known.
      {R"({"detail":"x","state":"ok"})",
       "invalid type: string \"x\", expected unit variant PortProbe::Ok at line 1 column 27"},
      {R"({"detail":"x","state":"ok","z":1})",
       "invalid type: string \"x\", expected unit variant PortProbe::Ok at line 1 column 26"},
      {R"({"detail":null,"state":"unavailable"})", "invalid type: null, expected a string at line 1 column 37"},
      // Repeated keys, before and after the pair is complete.
      {R"({"state":"ok","state":"ok"})", "duplicate field `state` at line 1 column 22"},
      {R"({"state":"unavailable","detail":"a","detail":"b"})", "duplicate field `detail` at line 1 column 45"},
      {R"({"detail":"a","detail":"b"})", "duplicate field `detail` at line 1 column 23"},
      {R"({"detail":"a","state":"unavailable","state":"ok"})", "duplicate field `state` at line 1 column 44"},
      {R"({"detail":"a","state":"unavailable","detail":"b"})", "duplicate field `detail` at line 1 column 45"},
      // Tags.
      {R"({"state":"Ok"})",
       "unknown variant `Ok`, expected one of `ok`, `restricted`, `unavailable` at line 1 column 13"},
      {R"({"state":"bogus","detail":5})",
       "unknown variant `bogus`, expected one of `ok`, `restricted`, `unavailable` at line 1 column 16"},
      {R"({"state":1})", "invalid type: integer `1`, expected variant identifier at line 1 column 10"},
      {R"({"state":{"ok":null}})", "invalid type: map, expected variant identifier at line 1 column 9"},
      // Other shapes.
      {R"("ok")", "invalid type: string \"ok\", expected adjacently tagged enum PortProbe at line 1 column 4"},
      {R"([])", "invalid length 0, expected adjacently tagged enum PortProbe at line 1 column 2"},
      {R"(["ok"])", "invalid length 1, expected adjacently tagged enum PortProbe at line 1 column 6"},
      {R"(["ok",null,1])", "trailing characters at line 1 column 12"},
      {R"(["ok",1])", "invalid type: integer `1`, expected unit variant PortProbe::Ok at line 1 column 7"},
      {R"(["nope",null])",
       "unknown variant `nope`, expected one of `ok`, `restricted`, `unavailable` at line 1 column 7"},
  });
}

// Reading from a parsed value gives messages without positions, and an array too long for tag and
// detail is worded differently from the text reader's trailing characters message.
TEST(PortProbe, FromGenericValue) {
  const struct {
    std::string_view json;
    std::string_view message;
  } refused[] = {
      {R"({"detail":"x","state":"ok"})", "invalid type: string \"x\", expected unit variant PortProbe::Ok"},
      {R"(["ok",null,1])", "invalid length 3, expected fewer elements in array"},
      {R"({"state":"unavailable"})", "missing field `detail`"},
  };
  for (const auto& c : refused) {
    auto value = base::json::parse(c.json);
    ASSERT_TRUE(value);
    auto probe = base::json::from_value<PortProbe>(*value);
    ASSERT_FALSE(probe) << c.json;
    EXPECT_EQ(probe.error().to_string(), c.message) << c.json;
  }
  // A generic value holds one entry per key: the later one.
  auto value = base::json::parse(R"({"state":"ok","detail":"d","state":"unavailable"})");
  ASSERT_TRUE(value);
  // The parsed object keeps only the later state, so this duplicate, which text reading would
  // refuse, reads as unavailable with detail d.
  auto probe = base::json::from_value<PortProbe>(*value);
  ASSERT_TRUE(probe) << probe.error().to_string();
  EXPECT_EQ(*probe, unavailable("d"));
}

// Writing leaves out an absent context and the detail of a unit probe, and escapes quotes inside
// an unavailable detail.
TEST(PaneProcs, WritesTheCommandReport) {
  PaneProcs procs{{{10, "bash", 0, true, 4096}}, {{8080, 10, "bash", "::1"}}, unavailable("a \"b\""), std::nullopt};
  EXPECT_EQ(*base::json::to_text(procs),
            R"({"procs":[{"pid":10,"name":"bash","depth":0,"foreground":true,"memory_bytes":4096}],)"
            R"("ports":[{"port":8080,"pid":10,"name":"bash","addr":"::1"}],)"
            R"("probe":{"state":"unavailable","detail":"a \"b\""}})");
  procs.probe = RESTRICTED;
  // Once a context is present it is written, with its null remote and absent at_prompt left out.
  procs.context = PaneContext{std::nullopt, true, std::nullopt, false};
  EXPECT_EQ(*base::json::to_text(procs),
            R"({"procs":[{"pid":10,"name":"bash","depth":0,"foreground":true,"memory_bytes":4096}],)"
            R"("ports":[{"port":8080,"pid":10,"name":"bash","addr":"::1"}],)"
            R"("probe":{"state":"restricted"},"context":{"local_pty":true,"remote_prompt_seen":false}})");
  EXPECT_EQ(*base::json::to_text(OK), R"({"state":"ok"})");

  // Each probe variant must survive a write and read back unchanged inside a full report.
  for (const PortProbe& probe : {OK, RESTRICTED, unavailable("x")}) {
    procs.probe = probe;
    auto back = from_text<PaneProcs>(*base::json::to_text(procs));
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_EQ(*back, procs);
  }
}

// Unit probes print as bare variant names, and unavailable prints as a call with its detail
// escaped, the newline included as \n.
TEST(PaneProcs, DebugTexts) {
  EXPECT_EQ(debug_text(OK), "Ok");
  EXPECT_EQ(debug_text(RESTRICTED), "Restricted");
  EXPECT_EQ(debug_text(unavailable("no \"ss\"\n")), "Unavailable(\"no \\\"ss\\\"\\n\")");
  EXPECT_EQ(debug_text(PaneProcs{{{10, "bash", 2, true, 4096}},
                                 {{8080, 10, "bash", "127.0.0.1"}},
                                 unavailable("x"),
                                 PaneContext{std::nullopt, true, std::nullopt, false}}),
            "PaneProcs { procs: [ProcEntry { pid: 10, name: \"bash\", depth: 2, foreground: true, "
            "memory_bytes: 4096 }], ports: [PortEntry { port: 8080, pid: 10, name: \"bash\", addr: \"127.0.0.1\" }], "
            "probe: Unavailable(\"x\"), context: Some(PaneContext { remote: None, local_pty: true, at_prompt: None, "
            "remote_prompt_seen: false }) }");
  // A default-constructed report has empty lists, an Ok probe and no context.
  EXPECT_EQ(debug_text(PaneProcs{}), "PaneProcs { procs: [], ports: [], probe: Ok, context: None }");
}

}  // namespace
}  // namespace orvane_core::daemon::protocol
