/*
 * Tests keys::parse, which turns a typed key name into its canonical name and the bytes a terminal
 * would send for it, or into an error message. Accepted and Refused cases each run through one
 * parameterised test. A last test checks the help texts vocabulary() and alias_list().
 */
#include "keys/keys.h"

#include <gtest/gtest.h>

namespace orvane::keys {
namespace {

// One accepted input: the canonical name parse must report and the exact bytes it must give.
struct Accepted {
  std::string text;
  std::string name;
  std::string bytes;
};

class KeysAccept : public ::testing::TestWithParam<Accepted> {};

TEST_P(KeysAccept, GivesNameAndBytes) {
  auto key = parse(GetParam().text);
  // Stops before key-> is read when parse failed, printing the error it gave.
  ASSERT_TRUE(key.has_value()) << key.error();
  EXPECT_EQ(key->name, GetParam().name);
  EXPECT_EQ(key->bytes, GetParam().bytes);
}

// Aliases map to one canonical name, and case and surrounding Unicode white space are ignored. A
// Ctrl chord's name is lower-cased, and c-a gives 0x01 and c-z 0x1a, the letter's place in the
// alphabet. Alt chords keep the character as typed and send escape followed by its UTF-8 bytes, so
// meta-é gives three bytes.
INSTANTIATE_TEST_SUITE_P(
    Vocabulary, KeysAccept,
    ::testing::Values(
        Accepted{"enter", "enter", "\r"}, Accepted{"escape", "escape", "\x1b"}, Accepted{"tab", "tab", "\t"},
        Accepted{"backtab", "backtab", "\x1b[Z"}, Accepted{"space", "space", " "},
        Accepted{"backspace", "backspace", "\x7f"}, Accepted{"delete", "delete", "\x1b[3~"},
        Accepted{"up", "up", "\x1b[A"}, Accepted{"down", "down", "\x1b[B"}, Accepted{"right", "right", "\x1b[C"},
        Accepted{"left", "left", "\x1b[D"}, Accepted{"home", "home", "\x1b[H"}, Accepted{"end", "end", "\x1b[F"},
        Accepted{"pageup", "pageup", "\x1b[5~"}, Accepted{"pagedown", "pagedown", "\x1b[6~"},
        // Aliases.
        Accepted{"return", "enter", "\r"}, Accepted{"cr", "enter", "\r"}, Accepted{"esc", "escape", "\x1b"},
        Accepted{"del", "delete", "\x1b[3~"}, Accepted{"bs", "backspace", "\x7f"},
        Accepted{"shift-tab", "backtab", "\x1b[Z"}, Accepted{"pgup", "pageup", "\x1b[5~"},
        Accepted{"pgdn", "pagedown", "\x1b[6~"}, Accepted{"pgdown", "pagedown", "\x1b[6~"},
        // Case and Unicode white space around the name.
        Accepted{"Enter", "enter", "\r"}, Accepted{" ENTER\t", "enter", "\r"},
        Accepted{"\u00a0enter\u3000", "enter", "\r"}, Accepted{"BackTab", "backtab", "\x1b[Z"},
        // Ctrl chords.
        Accepted{"C-c", "c-c", "\x03"}, Accepted{"ctrl-C", "c-c", "\x03"}, Accepted{"Control-c", "c-c", "\x03"},
        Accepted{"c-a", "c-a", "\x01"}, Accepted{"c-z", "c-z", "\x1a"}, Accepted{"c-@", "c-@", std::string(1, '\0')},
        Accepted{"c-[", "c-[", "\x1b"}, Accepted{"c-\\", "c-\\", "\x1c"}, Accepted{"c-]", "c-]", "\x1d"},
        Accepted{"c-^", "c-^", "\x1e"}, Accepted{"c-_", "c-_", "\x1f"}, Accepted{"c-?", "c-?", "\x7f"},
        // Alt chords keep the case typed.
        Accepted{"M-x", "m-x",
                 "\x1b"
                 "x"},
        Accepted{"alt-X", "m-X",
                 "\x1b"
                 "X"},
        Accepted{"meta-\u00e9", "m-\u00e9", "\x1b\xc3\xa9"}));

// One refused input and the whole message parse must return for it.
struct Refused {
  std::string text;
  std::string message;
};

class KeysRefuse : public ::testing::TestWithParam<Refused> {};

TEST_P(KeysRefuse, WithItsMessage) {
  auto key = parse(GetParam().text);
  ASSERT_FALSE(key.has_value());
  // Runs only when parse failed, since ASSERT_FALSE above ends the test otherwise.
  EXPECT_EQ(key.error(), GetParam().message);
}

// The tail added to the message for a word that matches nothing; its list is the one vocabulary()
// returns.
const std::string KNOWN =
    "Known keys: enter, escape, tab, backtab, space, backspace, delete, up, down, right, left, home, end, pageup, "
    "pagedown, C-<char> (Ctrl), M-<char> (Alt). Anything else can be sent as text.";

// The expected messages show three behaviours. A Ctrl chord whose single character has no control
// code gets the control-character message. Several characters after a Ctrl prefix are quoted
// lower-cased, so "Ctrl-AB" shows 'ab'. An Alt chord with several characters, an empty string and
// unknown words are quoted as typed, spaces included.
INSTANTIATE_TEST_SUITE_P(
    Refusals, KeysRefuse,
    ::testing::Values(Refused{"c-1", "Ctrl-1 is not a control character — Ctrl takes a-z or one of @ [ \\ ] ^ _ ?"},
                      Refused{"c-\u00e9",
                              "Ctrl-\u00e9 is not a control character — Ctrl takes a-z or one of @ [ \\ ] ^ _ ?"},
                      Refused{"ctrl-ab", "'ab' is not a Ctrl chord — it takes a single character, as in C-c"},
                      Refused{"Ctrl-AB", "'ab' is not a Ctrl chord — it takes a single character, as in C-c"},
                      Refused{" m-xy ", "' m-xy ' is not a key — Alt takes a single character, as in M-x"},
                      Refused{"c-", "'c-' is not a key. " + KNOWN}, Refused{"ctrl-", "'ctrl-' is not a key. " + KNOWN},
                      Refused{"alt-", "'alt-' is not a key. " + KNOWN}, Refused{"", "'' is not a key. " + KNOWN},
                      Refused{" F1", "' F1' is not a key. " + KNOWN}));

TEST(Keys, VocabularyAndAliasesForHelp) {
  EXPECT_EQ(vocabulary(),
            "enter, escape, tab, backtab, space, backspace, delete, up, down, right, left, home, end, pageup, "
            "pagedown, C-<char> (Ctrl), M-<char> (Alt)");
  // Aliases are listed apart from the canonical names, in the order they were accepted above.
  EXPECT_EQ(alias_list(), "return, cr, esc, del, bs, shift-tab, pgup, pgdn, pgdown");
}

}  // namespace
}  // namespace orvane::keys
