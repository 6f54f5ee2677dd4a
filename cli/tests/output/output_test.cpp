#include "output/output.h"

#include <gtest/gtest.h>

#include "orvane_core/base/record.h"

namespace orvane::output {
namespace {

std::string printed(const std::function<void(Sink&)>& write) {
  auto text = render(write);
  EXPECT_TRUE(text) << text.error().to_string();
  return text ? *text : std::string();
}

TEST(Table, ColumnsAreMeasuredInTerminalColumns) {
  // 漢字 takes four columns, "é" as e and a combining accent one, the emoji two.
  EXPECT_EQ(printed([](Sink& out) {
              out.table({"A", "NAME", "END"}, [](Rows& rows) {
                rows.add({"漢字", "e\u0301", "x"});
                rows.add({"🙂", "wide漢", "y"});
                rows.add({"a", "b"});
              });
            }),
            "A     NAME    END\n"
            "漢字  e\u0301       x\n"
            "🙂    wide漢  y\n"
            "a     b\n");
}

TEST(Table, NarrowRowsArePaddedAndNoLineEndsInBlanks) {
  EXPECT_EQ(printed([](Sink& out) { out.table({"SERVER", ""}, [](Rows&) {}); }), "SERVER\n");
  EXPECT_EQ(printed([](Sink& out) {
              out.table({"SERVER", ""}, [](Rows& rows) {
                rows.add({"pid", "42"});
                rows.add({"socket", ""});
              });
            }),
            "SERVER\n"
            "pid     42\n"
            "socket\n");
  // A last cell ending in Unicode white space is trimmed on its line but
  // still widens its column; blank cells are padded where something follows
  // them; cells past the last header go unpadded.
  EXPECT_EQ(printed([](Sink& out) {
              out.table({"A", "B", "C"}, [](Rows& rows) {
                rows.add({"x", "y\u3000 "});
                rows.add({"", " ", "z"});
                rows.add({"x", "", "", "extra", "more"});
                rows.add({" ", "\t", " "});
              });
            }),
            "A  B     C\n"
            "x  y\n"
            "         z\n"
            "x           extra  more\n"
            "\n");
}

// Every kind of append is held to the limit: a form of exactly the limit
// prints, and one byte more fails with the one message.
TEST(Print, RefusesAnAppendPastTheLimit) {
  const std::vector<std::string> texts = {"plain", "q\"b\\s\n\t\x01\x7f", "\xff\xfe not UTF-8", "漢字é", ""};
  auto write = [&](Sink& out) {
    out.take(std::string("taken "));
    out.raw("[");
    for (const auto& t : texts) {
      out.json_string(t);
      out.json_u64(t.size());
      out.shown(t);
    }
    out.json_string_or_null(std::nullopt);
    out.json([&](orvane_core::base::json::Writer& w) { orvane_core::base::json::write(w, texts); }, BadText::Null);
    out.raw("]\n");
    out.table({"A", "NAME", "END"}, [&](Rows& rows) {
      rows.add({"漢字", "e\u0301", "x"});
      rows.add({"🙂", "wide漢", "y\u3000 "});
      rows.add({"a", "", ""});
    });
  };
  for (bool terminal : {false, true}) {
    set_terminal(terminal);
    auto whole = render(write);
    ASSERT_TRUE(whole);
    EXPECT_TRUE(
        whole->ends_with("A     NAME    END\n"
                         "漢字  e\u0301       x\n"
                         "🙂    wide漢  y\n"
                         "a\n"));
    // Whether it is held while written, or counted first and written again.
    for (std::size_t held : {HELD_WHILE_WRITING, std::size_t{0}, std::size_t{40}}) {
      EXPECT_EQ(render(write, whole->size(), held), *whole) << held;
      for (std::size_t cut = 1; cut < whole->size(); cut += 7) {
        auto over = render(write, whole->size() - cut, held);
        ASSERT_FALSE(over) << cut;
        EXPECT_EQ(over.error().to_string(), "the output would be longer than 64 MiB");
      }
    }
  }
  set_terminal(false);
  // A text taken over whole is held to the limit as any other.
  for (std::size_t limit : {std::size_t{9}, std::size_t{10}}) {
    auto taken = render([](Sink& out) { out.take(std::string(10, 'x')); }, limit);
    EXPECT_EQ(taken ? *taken : taken.error().to_string(),
              limit == 10 ? std::string(10, 'x') : "the output would be longer than 64 MiB");
  }
  std::string json;
  ASSERT_FALSE(orvane_core::base::json::write(json, orvane_core::base::json::Value::string(texts[2])));
  EXPECT_EQ(json, "null");
}

// A table is refused only when what it prints would not fit: the blanks
// that end a line's last cell print nothing, and count for nothing.
TEST(Print, ATableWhoseLinesEndInBlanksFitsInWhatItPrints) {
  auto write = [](Sink& out) {
    out.table({"PID", "NAME", "FG"}, [](Rows& rows) {
      for (int i = 0; i < 100; ++i) rows.add({std::to_string(i), "name" + std::string(200, ' '), ""});
    });
  };
  auto whole = render(write);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->find(" \n"), std::string::npos);
  EXPECT_EQ(render(write, whole->size()), *whole);
  EXPECT_FALSE(render(write, whole->size() - 1));
}

// A form past its limit stops where it is: a table whose rows cannot fit is
// given up while its widths are measured, and JSON from records stops at
// the list item that passes the limit. The first error written is the one
// reported.
TEST(Print, AFailedFormStopsWalking) {
  std::size_t measured = 0;
  auto table = render(
      [&](Sink& out) {
        out.table({"A", "B"}, [&](Rows& rows) {
          for (int i = 0; i < 100000 && !out.failed(); ++i) {
            ++measured;
            rows.add({std::string(100, 'x'), ""});
          }
        });
      },
      10000);
  ASSERT_FALSE(table);
  EXPECT_LE(measured, 100u);

  // A list stops at its item past the limit; one long string is measured
  // and never written.
  using Writer = orvane_core::base::json::Writer;
  const std::vector<std::string> items(100000, std::string(100, 'x'));
  const std::string one(1000000, 'x');
  const std::vector<std::pair<std::function<void(Writer&)>, std::size_t>> forms{
      {[&](Writer& w) { orvane_core::base::json::write(w, items); }, 10000 + 104},
      {[&](Writer& w) { orvane_core::base::json::write(w, one); }, 10000}};
  for (const auto& case_ : forms) {
    const std::function<void(Writer&)>& form = case_.first;
    const std::size_t most = case_.second;
    std::size_t held = 0;
    auto json = render(
        [&](Sink& out) {
          out.json(
              [&](Writer& w) {
                form(w);
                held = w.out.size();
              },
              BadText::Fail);
        },
        10000);
    ASSERT_FALSE(json);
    EXPECT_EQ(json.error().to_string(), "the output would be longer than 64 MiB");
    EXPECT_LE(held, most);
  }

  auto bad = render([&](Sink& out) {
    out.json([&](orvane_core::base::json::Writer& w) { orvane_core::base::json::write(w, std::string("\xff")); },
             BadText::Fail);
    out.raw("more");
  });
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().to_string(), "string contains invalid UTF-8 characters");
}

}  // namespace
}  // namespace orvane::output
