// Text from a server on a terminal: control characters made visible, and
// the columns measured as they are then shown.

#include <gtest/gtest.h>

#include "output/output.h"
#include "text/visible.h"

namespace orvane::output {
namespace {

std::string table_of(const std::string& name) {
  auto text = render([&](Sink& out) { out.table({"NAME", "N"}, [&](Rows& rows) { rows.add({name, "1"}); }); });
  return text ? *text : text.error().to_string();
}

// Reports go to a terminal for the test's length.
class OnTerminal : public ::testing::Test {
 protected:
  void SetUp() override { set_terminal(true); }
  void TearDown() override { set_terminal(false); }
};

TEST(Visible, ShowsWhatATerminalWouldActOn) {
  struct Case {
    std::string text;
    std::string shown;
  } cases[] = {
      {"plain name", "plain name"},
      {"tab\tshown", "tab\\tshown"},
      {"\x1b]0;pwned\x07", "\\e]0;pwned\\x07"},
      {"\x1b[2Jclear", "\\e[2Jclear"},
      {"line\r\nforged", "line\\r\\nforged"},
      {std::string("nul\0end", 7), "nul\\x00end"},
      {"\x01\x08\x0b\x0c\x1f\x7f", "\\x01\\x08\\x0b\\x0c\\x1f\\x7f"},
      // C1 controls written as UTF-8: CSI, NEL, the last one; the first
      // printable character after them stays.
      {"\xc2\x9b"
       "31m\xc2\x85\xc2\x9f\xc2\xa0",
       "\\x9b31m\\x85\\x9f\xc2\xa0"},
      // Bytes that are not UTF-8, each on its own: an 8-bit terminal would
      // take a lone 0x9b for CSI.
      {"\x9b"
       "2J",
       "\\x9b2J"},
      {"cut\xe2\x82", "cut\\xe2\\x82"},
      {"\xff\xfe", "\\xff\\xfe"},
      {"é 漢字 🙂 e\u0301", "é 漢字 🙂 e\u0301"},
      {"C:\\Users\\e\\x07", "C:\\Users\\e\\x07"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(text::visible(c.text), c.shown) << c.shown;
}

TEST(Shown, ByteForByteUnlessOnATerminal) {
  const std::string name = "a\x1b[2J\n\tb";
  EXPECT_EQ(shown(name), name);
  set_terminal(true);
  EXPECT_EQ(shown(name), "a\\e[2J\\n\\tb");
  set_terminal(false);
  EXPECT_EQ(shown(name), name);
  // Raw, the escape, the line feed and the tab take no columns.
  EXPECT_EQ(table_of(name), "NAME   N\n" + name + "  1\n");
}

TEST_F(OnTerminal, TableColumnsFitTheShownCells) {
  // "x\e[2Jy" takes seven columns once shown, "漢\r\n" six, "a\tb" four;
  // a line feed in a cell never breaks the row, nor does a tab move what
  // follows it.
  auto text = render([](Sink& out) {
    out.table({"NAME", "TABS", "END"}, [](Rows& rows) {
      rows.add({"x\x1b[2Jy", "漢\r\n", "a"});
      rows.add({"a\tb", "1", "b\x07\t"});
    });
  });
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            "NAME     TABS    END\n"
            "x\\e[2Jy  漢\\r\\n  a\n"
            "a\\tb     1       b\\x07\\t\n");
}

}  // namespace
}  // namespace orvane::output
