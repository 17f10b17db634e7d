// The formatter state's shared operations: indentation, flushing the pending line,
// keywords at the start of the line, and going back to an `if`'s indentation.
#include <gtest/gtest.h>

#include <string>

#include "support/harness.h"

namespace lorvi::indent
{
   namespace
   {

      using test::harness;

      struct indent_case
      {
         int width;
         bool tabs;
         int level;
         std::string expected;
         int level_after;
      };

      void PrintTo(const indent_case& c, std::ostream* os)
      {
         *os << "width " << c.width << (c.tabs ? " tabs" : "") << " level " << c.level;
      }

      class WriteIndent : public ::testing::TestWithParam<indent_case>
      {
      };

      TEST_P(WriteIndent, WritesThisIndentation)
      {
         const indent_case& c = GetParam();
         harness h("", {c.width, c.tabs});
         h.f.indent_level = c.level;
         h.f.write_indent();
         EXPECT_EQ(h.written(), c.expected);
         EXPECT_EQ(h.f.indent_level, c.level_after);
      }

      INSTANTIATE_TEST_SUITE_P(
         Cases, WriteIndent,
         ::testing::Values(indent_case{3, false, 2, "      ", 2}, indent_case{4, true, 3, "\t    ", 3},
            indent_case{8, true, 2, "\t\t", 2}, indent_case{3, true, 3, "\t ", 3},
            indent_case{3, true, 2, "      ", 2}, indent_case{1, false, 5, "     ", 5},
            indent_case{8, false, 2, std::string(16, ' '), 2},
            indent_case{3, false, 0, "", 0},
            // more closing braces than opening ones
            indent_case{3, false, -2, "", 0}));

      struct flush_case
      {
         const char* name;
         int level;
         bool continuation;
         bool at_line_start;
         std::string pending;
         std::string expected;
         bool continuation_after;
         bool at_line_start_after;
      };

      void PrintTo(const flush_case& c, std::ostream* os)
      {
         *os << c.name;
      }

      class FlushLine : public ::testing::TestWithParam<flush_case>
      {
      };

      TEST_P(FlushLine, WritesThePendingText)
      {
         const flush_case& c = GetParam();
         harness h("");
         h.f.indent_level = c.level;
         h.f.continuation = c.continuation;
         h.f.at_line_start = c.at_line_start;
         h.pend(c.pending);
         h.f.flush_line();
         EXPECT_EQ(h.written(), c.expected);
         EXPECT_EQ(h.f.line_len, 0u);
         EXPECT_EQ(h.f.indent_level, c.level < 0 ? 0 : c.level) << "the raise is taken back";
         EXPECT_EQ(h.f.continuation, c.continuation_after);
         EXPECT_EQ(h.f.at_line_start, c.at_line_start_after);
      }

      INSTANTIATE_TEST_SUITE_P(
         Cases, FlushLine,
         ::testing::Values(
            flush_case{"AtLevelTwo", 2, false, true, "x = 1;", "      x = 1;", false, false},
            flush_case{"ContinuationAtLevelOne", 1, true, true, "b;", "      b;", false, false},
            flush_case{"ContinuationAtLevelZero", 0, true, true, "b;", "b;", false, false},
            flush_case{"ContinuationOpeningABlock", 1, true, true, "{", "   {", false, false},
            flush_case{"NotAtLineStart", 2, true, false, " x", " x", true, false},
            flush_case{"NothingPendingAtLineStart", 2, true, true, "", "", false, false},
            flush_case{"NothingPendingInsideALine", 2, true, false, "", "", true, false},
            flush_case{"NegativeLevel", -1, true, true, "}", "}", false, false}),
         [](const auto& info)
         {
            return std::string(info.param.name);
         });

      TEST(FlushLine, ContinuationWithTabs)
      {
         harness h("", {4, true});
         h.f.indent_level = 1;
         h.f.continuation = true;
         h.pend("b;");
         h.f.flush_line();
         EXPECT_EQ(h.written(), "\tb;");
      }

      TEST(FlushLine, PendingTextOfAnyLength)
      {
         harness h("");
         const std::string text(5000, 'q');
         h.pend(text);
         h.f.flush_line();
         EXPECT_EQ(h.written(), text);
      }

      struct keyword_case
      {
         std::string pending;
         keyword_list list;
         bool expected;
      };

      void PrintTo(const keyword_case& c, std::ostream* os)
      {
         *os << '"' << c.pending << '"';
      }

      class MatchKeyword : public ::testing::TestWithParam<keyword_case>
      {
      };

      TEST_P(MatchKeyword, AnswersForTheStartOfThePendingText)
      {
         harness h("");
         h.pend(GetParam().pending);
         EXPECT_EQ(h.f.match_keyword(GetParam().list), GetParam().expected) << GetParam().pending;
      }

      INSTANTIATE_TEST_SUITE_P(
         Cases, MatchKeyword,
         ::testing::Values(keyword_case{"", kw_else, false}, keyword_case{"else", kw_else, true},
            keyword_case{"  else", kw_else, true}, keyword_case{"\telse", kw_else, false},
            keyword_case{"   ", kw_else, false}, keyword_case{"if_ok", kw_if, true},
            keyword_case{"if (", kw_if, true}, keyword_case{"forEach", kw_for, true},
            keyword_case{"for_each", kw_for, true}, keyword_case{"for2", kw_for, true},
            keyword_case{"else_x", kw_else, true}, keyword_case{"iffy", kw_if, false},
            keyword_case{"format", kw_for, false},
            keyword_case{"elsewhere", kw_else, false},
            keyword_case{"Else", kw_else, false}, keyword_case{"i", kw_if, false},
            keyword_case{"x if", kw_if, false}, keyword_case{"case 1", kw_case, true},
            keyword_case{"default", kw_case, true},
            keyword_case{"defaults", kw_case, false},
            keyword_case{"cases", kw_case, false}));

      TEST(RestoreIfState, GoesBackToTheRecordedIf)
      {
         harness h("");
         h.f.brace_depth = 2;
         h.f.if_index = 1;
         h.f.body_top = 1;
         h.f.if_level.at(2, 1) = 4;
         h.f.if_pending.at(2, 1) = 2;
         h.f.if_braced.at(2, 1) = 1;
         h.f.indent_level = 7;
         h.f.restore_if_state();
         EXPECT_EQ(h.f.indent_level, 4);
         EXPECT_EQ(slot(h.f.body_pending, 1), 2);
         EXPECT_EQ(slot(h.f.body_braced, 1), 1);
         EXPECT_EQ(h.f.if_active, 1);
      }

      TEST(RestoreIfState, AnUnrecordedSlotReadsZero)
      {
         harness h("");
         h.f.brace_depth = 40;  // beyond any fixed table
         h.f.if_index = 30;
         h.f.indent_level = 5;
         h.f.restore_if_state();
         EXPECT_EQ(h.f.indent_level, 0);
         EXPECT_EQ(slot(h.f.body_pending, 0), 0);
      }

   }  // namespace
}  // namespace lorvi::indent
