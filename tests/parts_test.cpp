// A text laid out in two parts at once gives exactly the output of one pass over it, wherever
// the later part begins: at a top-level line start the parts join, anywhere else the earlier
// part lays out the whole.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>

#include "indent/reindent.h"

namespace lorvi::indent {
namespace {

enum class order { later_first, earlier_first, at_once };

struct outcome {
  std::string text;
  bool joined = false;
};

/// The two parts of `text`, the later one from `from`, run in the given order.
outcome in_two_parts(std::string_view text, std::size_t from, order o, const settings& s = {}) {
  two_parts parts(s);
  io::string_source later_in(text.substr(from), 7);
  io::string_sink later_out;
  const auto later = [&] {
    parts.later_begins_at(from);
    parts.run_later(later_in, later_out, 64);
  };
  io::string_source in(text, 5);
  io::string_sink out;
  std::optional<std::uint64_t> at;
  if (o == order::later_first) {
    later();
    at = parts.run_earlier(in, out, 64);
  } else if (o == order::earlier_first) {
    parts.later_begins_at(from);
    at = parts.run_earlier(in, out, 64);
    parts.run_later(later_in, later_out, 64);
  } else {
    const std::jthread t(later);  // joined however the earlier part ends
    at = parts.run_earlier(in, out, 64);
  }
  if (!at) return {out.text, false};
  // The rest from the join, laid out again, is the later part's output too.
  io::string_source rest_in(text.substr(from));
  io::string_sink rest_out;
  parts.run_rest(rest_in, rest_out, 64);
  EXPECT_EQ(rest_out.text, later_out.text) << "from " << from;
  return {out.text.substr(0, *at) + later_out.text, true};
}

TEST(TwoParts, JoinAtATopLevelLineStart) {
  const std::string text =
      "int f(int a) {\nif (a) {\nreturn 1;\n}\nreturn 0;\n}\nint g;\nint h(void) {\nreturn 2;\n}\n";
  const std::string whole = reindent_text(text);
  const std::size_t from = text.find("int g;");
  const outcome o = in_two_parts(text, from, order::later_first);
  EXPECT_TRUE(o.joined);
  EXPECT_EQ(o.text, whole);
}

// Where the earlier part left something the later part took otherwise, the later part's output
// is not used: inside a block, a comment, a literal; after an `if` whose `else` comes later; on
// a continuation line; with a slot the later part read before writing it.
TEST(TwoParts, NoJoinWhereTheLaterPartTookTheStateWrongly) {
  struct example {
    const char* name;
    std::string before, after;
  };
  const example examples[] = {
      {"in a block", "void f() {\n", "x = 1;\n}\n"},
      {"in a comment", "/* a\n", "b */\nint x;\n"},
      {"after an if", "void f() {\n}\nint x;\nvoid g() {\nif (a) {\nb;\n}\n}\n", "else c;\n"},
      {"a stray else reads the table", "void f() {\nif (a) b;\n}\n", "void g() {\nelse c;\n}\n"},
      {"continued", "int x =\n", "y;\n"},
      {"in parentheses", "int f(int a,\n", "int b);\n"},
  };
  for (const example& e : examples) {
    const std::string text = e.before + e.after;
    const std::string whole = reindent_text(text);
    for (const order o : {order::later_first, order::earlier_first, order::at_once}) {
      EXPECT_EQ(in_two_parts(text, e.before.size(), o).text, whole) << e.name;
    }
  }
}

/// A later part that ends in an overflow stop is not used: the earlier part comes to the same
// stop, with the same pending text, as one pass does.
TEST(TwoParts, LaterPartThatStopsIsNotUsed) {
  const std::string text = "int x;\ns = \"" + std::string(300, 'a') + "\";\nint y;\n";
  std::string pending;
  try {
    reindent_text(text);
  } catch (const overflow_stop& stop) {
    pending = stop.pending();
  }
  ASSERT_FALSE(pending.empty());
  for (const order o : {order::later_first, order::at_once}) {
    try {
      in_two_parts(text, text.find("s = "), o);
      ADD_FAILURE() << "no overflow stop";
    } catch (const overflow_stop& stop) {
      EXPECT_EQ(stop.pending(), pending);
    }
  }
}

// Random code: top-level declarations, comments, directives and functions whose bodies hold
/// headers, `else`, labels, literals and comments, with now and then a piece that breaks the
/// nesting (a stray brace or `else`, a comment left open).
std::string random_code(std::mt19937& random) {
  const char* top[] = {"int x;\n",
                       "/* a\n * b */\n",
                       "// c\n",
                       "#define X 1\n",
                       "\n",
                       "typedef int u;\n",
                       "struct s {\nint a;\n};\n",
                       "extern int f(int a,\nint b);\n"};
  const char* statements[] = {"b = c;\n",
                              "if (a)\nb();\n",
                              "if (a) {\nb();\n} else {\nc();\n}\n",
                              "if (a) b(); else c();\n",
                              "for (i = 0; i < n; i++)\nx++;\n",
                              "while (x) y();\n",
                              "switch (a) {\ncase 1:\nbreak;\ndefault:\nx = 2;\n}\n",
                              "label:\nx = 1;\n",
                              "s = \"{\";\n",
                              "c = '}';\n",
                              "/* d */\n",
                              "x = a ?\nb : c;\n",
                              "f(a,\nb);\n",
                              "do\nx--;\nwhile (x);\n",
                              "if (a)\nif (b) c(); else d();\n",
                              "{\ny = 1;\n}\n"};
  const char* odd[] = {"}\n",   "else\n", "{\n",      "/* open\n",  "if (a)\n",
                       "x =\n", "f(\n",   "else {\n", "for (;;)\n", "if (a) {\n",
                       ")\n",   "?\n",    "case 2:\n"};
  std::string text;
  if (random() % 2 == 0) {
    // Pieces in any order: stray braces, headers without bodies, `else` without `if`.
    const int n = 1 + static_cast<int>(random() % 30);
    for (int i = 0; i < n; ++i) {
      const unsigned kind = random() % 3;
      text += kind == 0   ? top[random() % std::size(top)]
              : kind == 1 ? statements[random() % std::size(statements)]
                          : odd[random() % std::size(odd)];
    }
    return text;
  }
  const int items = 1 + static_cast<int>(random() % 12);
  for (int i = 0; i < items; ++i) {
    const unsigned kind = random() % 10;
    if (kind < 4) {
      text += top[random() % std::size(top)];
    } else if (kind < 9) {
      text += "void f" + std::to_string(i) + "(void) {\n";
      const int n = static_cast<int>(random() % 6);
      for (int k = 0; k < n; ++k) text += statements[random() % std::size(statements)];
      text += "}\n";
    } else {
      text += odd[random() % std::size(odd)];
    }
  }
  return text;
}

// The later part from every kind of offset, in every order of the two: the output is one
// pass's, and many of the line starts join.
TEST(TwoParts, SameOutputWhereverTheLaterPartBegins) {
  std::mt19937 random(21);
  int joins = 0;
  int runs = 0;
  for (int round = 0; round < 6000; ++round) {
    const std::string text = random_code(random);
    if (text.size() < 2) continue;
    const bool tabs = random() % 4 == 0;
    const bool safe = random() % 4 == 0;
    const settings s{static_cast<int>(1 + random() % 8), tabs, safe};
    std::string whole;
    try {
      whole = reindent_text(text, s);
    } catch (const overflow_stop&) {
      continue;  // a literal left open in the safe layout
    }
    for (int k = 0; k < 4; ++k) {
      std::size_t from = 1 + random() % (text.size() - 1);
      if (k % 2 == 0) {
        // A line start, as the driver picks.
        const std::size_t feed = text.rfind('\n', from - 1);
        if (feed != std::string::npos && feed + 1 < text.size()) from = feed + 1;
      }
      const auto o = static_cast<order>(random() % 3);
      const outcome got = in_two_parts(text, from, o, s);
      ASSERT_EQ(got.text, whole) << "text:\n" << text << "\nfrom " << from;
      joins += got.joined ? 1 : 0;
      ++runs;
    }
  }
  EXPECT_GT(joins, runs / 40) << "too few joins for the test to tell";
}

}  // namespace
}  // namespace lorvi::indent
