// The extended layout's entry: the text read a line at a time, each line lexed and handed to the
// structure; directives and the branches of #if.
#include "layout/layout.h"

#include <algorithm>

#include "layout/engine.h"
#include "layout/pieces.h"

namespace lorvi::layout
{
   namespace
   {

      bool is_blank(char c)
      {
         return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
      }

      std::string_view trim_left(std::string_view text)
      {
         std::size_t i = 0;
         while (i < text.size() && is_blank(text[i])) ++i;
         return text.substr(i);
      }

      /// The directive's name: "if", "ifdef", "else" ...; and whether it is "#if 0".
      std::string_view directive_name(std::string_view text, bool& if_zero)
      {
         std::string_view rest = trim_left(text.substr(1));  // after the #
         std::size_t n = 0;
         while (n < rest.size() && ((rest[n] >= 'a' && rest[n] <= 'z') || rest[n] == '_')) ++n;
         const std::string_view name = rest.substr(0, n);
         const std::string_view arg = trim_left(rest.substr(n));
         if_zero = name == "if" && !arg.empty() && arg[0] == '0' &&
            (arg.size() == 1 || is_blank(arg[1]) || arg[1] == '/');
         return name;
      }

      enum class marker
      {
         none, off, on
      };

      /// The marker a comment says when it says nothing else: "lorvi off", "clang-format off" or
      /// "*INDENT-OFF*", or their "on", alone or followed by a colon and a reason. `body` is the
      /// comment's text after its // or /* (or a line of it), up to its */ or the line's end.
      marker marker_in(std::string_view body)
      {
         struct word
         {
            std::string_view text;
            marker says;
         };
         static constexpr word words[] = {
            {"lorvi off", marker::off},
            {"lorvi on", marker::on},
            {"clang-format off", marker::off},
            {"clang-format on", marker::on},
            {"*INDENT-OFF*", marker::off},
            {"*INDENT-ON*", marker::on},
         };
         const auto said = [](std::string_view t)
         {
            // Most comments say something else: their first characters tell.
            if (t.empty() || (t[0] != 'l' && t[0] != 'c' && !t.starts_with("*INDENT-"))) return marker::none;
            for (const word& w : words)
            {
               if (!t.starts_with(w.text)) continue;
               std::string_view rest = trim_left(t.substr(w.text.size()));
               while (!rest.empty() && is_blank(rest.back())) rest.remove_suffix(1);
               if (rest.empty() || rest == "*/" || rest[0] == ':') return w.says;
            }
            return marker::none;
         };
         const std::string_view t = trim_left(body);
         const marker m = said(t);
         if (m != marker::none) return m;
         // The stars and slashes that open a documentation comment, or a comment's inner line.
         std::size_t n = 0;
         while (n < t.size() && (t[n] == '*' || t[n] == '/' || t[n] == '!')) ++n;
         return n == 0 ? marker::none : said(trim_left(t.substr(n)));
      }

   }  // namespace

   engine::engine(const options& o, io::sink& out, std::size_t chunk) : out_(out, chunk)
   {
      s_.opts = o;
      if (!s_.opts.lines) return;
      // The ranges in order, those that touch or overlap as one.
      std::vector<line_range>& r = *s_.opts.lines;
      std::sort(r.begin(), r.end(), [](const line_range& a, const line_range& b)
      {
         return a.first < b.first;
      });
      std::size_t kept = 0;
      for (const line_range& range : r)
      {
         if (range.last < range.first) continue;
         if (kept > 0 && range.first <= r[kept - 1].last + 1)
         {
            r[kept - 1].last = std::max(r[kept - 1].last, range.last);
         }
         else
         {
            r[kept++] = range;
         }
      }
      r.resize(kept);
   }

   bool engine::asked_for(std::size_t number)
   {
      if (!s_.opts.lines) return true;
      const std::vector<line_range>& r = *s_.opts.lines;
      while (s_.next_range < r.size() && r[s_.next_range].last < number) ++s_.next_range;
      return s_.next_range < r.size() && r[s_.next_range].first <= number;
   }

   void engine::line(std::string_view text, bool whole)
   {
      if (s_.opts.lines) ++s_.line_number;  // counted only where it is asked about
      const bool asked = asked_for(s_.line_number);
      s_.line_begins_statement = false;
      if (s_.dead_depth > 0)
      {
         // A branch that is never compiled has no comments to read: its markers do not count.
         s_.muted = s_.layout_off || !asked;
         dead_line(text);
      }
      else
      {
         lex_line(text, s_.opts.lang, s_.lexer, lexed_);
         const bool was_off = s_.layout_off;
         const bool turned_off = follow_markers(text);
         s_.muted = was_off || turned_off || !asked;
         code_line(text);
      }
      // What only a comment or a raw string that goes on reads, once it has ended: so that two
      // layouts that went apart (one begun inside a text) come to the same state again.
      if (s_.lexer.open != carry::block_comment) s_.comment_column = 0;
      if (s_.lexer.open != carry::raw_string && !s_.lexer.raw_delimiter.empty()) s_.lexer.raw_delimiter.clear();
      if (s_.muted && !asked && !s_.layout_off && s_.line_begins_statement)
      {
         s_.context_shift = indentation_of(text) - s_.line_statement_level * s_.opts.indent_width;
      }
      if (s_.muted)
      {
         // Its layout was made, for the lines after it, and not written: the line as it stands.
         out_.write(text);
         if (whole) out_.put('\n');
         s_.muted = false;
      }
   }

   bool engine::follow_markers(std::string_view text)
   {
      bool turned_off = false;
      const auto follow = [&](std::string_view body)
      {
         const marker m = marker_in(body);
         if (m == marker::off)
         {
            s_.layout_off = true;
            turned_off = true;
         }
         else if (m == marker::on)
         {
            s_.layout_off = false;
         }
      };
      if (lexed_.began == carry::block_comment || lexed_.began == carry::line_comment)
      {
         follow(text.substr(0, lexed_.carried_end));
      }
      if (!lexed_.comments) return turned_off;  // most lines: code alone
      for (const token& t : lexed_.tokens)
      {
         if (t.kind == tok::line_comment || t.kind == tok::block_comment)
         {
            follow(text.substr(t.begin + 2, t.end - t.begin - 2));
         }
         else if (t.kind == tok::directive)
         {
            // A comment after a directive: #endif  // clang-format on
            const std::string_view d = text.substr(t.begin, t.end - t.begin);
            for (std::size_t slash = d.find('/'); slash != std::string_view::npos && slash + 1 < d.size();
               slash = d.find('/', slash + 1))
            {
               if (d[slash + 1] == '/' || d[slash + 1] == '*')
               {
                  follow(d.substr(slash + 2));
                  break;
               }
            }
         }
      }
      return turned_off;
   }

   void engine::code_line(std::string_view text)
   {
      const std::size_t carried = lexed_.carried_end;
      switch (lexed_.began)
      {
      case carry::none:
         break;
      case carry::directive:
         // A line of a directive a backslash or a comment goes on onto: as it stands.
         write(text);
         end_line(true);
         return;
      case carry::block_comment:
         comment_inner_line(text, carried);
         break;
      default:
         // Inside a literal, or a comment a backslash continues: every byte as it stands.
         s_.pending.clear();
         write(text.substr(0, carried));
         s_.line_open = true;
         s_.line_has_code = true;
         break;
      }
      if (lexed_.tokens.empty())
      {
         if (lexed_.began == carry::none)
         {
            blank_line();
         }
         else
         {
            // Blanks at the end stay where the line ends inside a literal.
            end_line(s_.lexer.open != carry::none && s_.lexer.open != carry::block_comment);
         }
         return;
      }
      if (lexed_.tokens[0].kind == tok::directive)
      {
         directive_line(text, s_.lexer.open == carry::directive);
         return;
      }
      code(text, 0);
   }

   bool engine::at_rest() const
   {
      return s_.frames.empty() && s_.controls.empty() && s_.ifs.empty() && s_.dead_depth == 0 &&
         !s_.stmt.open && s_.lexer.open == carry::none && !s_.line_open;
   }

   void engine::finish()
   {
      if (s_.line_open) end_line(true);
      out_.flush();
   }

   void engine::directive_line(std::string_view text, bool continued)
   {
      bool if_zero = false;
      const std::string_view name = directive_name(trim_left(text), if_zero);
      if (name == "if" || name == "ifdef" || name == "ifndef")
      {
         enter_if(if_zero);
      }
      else if (name == "elif" || name == "else")
      {
         next_branch(false);
      }
      else if (name == "endif")
      {
         leave_if();
      }
      // In the first column, the rest as it stands; a line that a backslash goes on from keeps its
      // blanks too.
      begin_columns(0);
      write(trim_left(text));
      end_line(continued);
   }

   void engine::dead_line(std::string_view text)
   {
      const std::string_view code = trim_left(text);
      if (!code.empty() && code[0] == '#')
      {
         bool if_zero = false;
         const std::string_view name = directive_name(code, if_zero);
         if (name == "if" || name == "ifdef" || name == "ifndef")
         {
            ++s_.dead_depth;
         }
         else if (name == "endif")
         {
            --s_.dead_depth;
            if (s_.dead_depth == 0)
            {
               leave_if();
               begin_columns(0);
               write(code);
               end_line();
               return;
            }
         }
         else if ((name == "else" || name == "elif") && s_.dead_depth == 1)
         {
            s_.dead_depth = 0;
            // The live branch after a dead one is the first that counts.
            s_.ifs.back().dead = false;
            begin_columns(0);
            write(code);
            end_line();
            return;
         }
      }
      // A branch that is never compiled is copied as it stands.
      s_.pending.assign(text);
      s_.line_open = true;
      end_line(true);
   }

   /// Deeper than this, the branches of #if are read one after the other: copying the structure
   /// at every #if would cost more than its use, and nesting this deep is no code people write.
   constexpr std::size_t deepest_copied = 64;

   void engine::enter_if(bool dead)
   {
      layout_state::if_branch b;
      b.copied = s_.frames.size() <= deepest_copied;
      if (b.copied) b.at_start = {s_.frames, s_.controls, s_.stmt};
      b.dead = dead;
      s_.ifs.push_back(std::move(b));
      if (dead) s_.dead_depth = 1;
   }

   void engine::next_branch(bool)
   {
      if (s_.ifs.empty())
      {
         // An #else whose #if came before the text: the branch before it is the first, and what
         // follows its #endif goes on from where that branch ended, as after any #if.
         layout_state::if_branch b;
         b.at_start = b.after_first = {s_.frames, s_.controls, s_.stmt};
         b.past_first = true;
         s_.ifs.push_back(std::move(b));
         return;
      }
      layout_state::if_branch& b = s_.ifs.back();
      if (!b.copied) return;
      if (!b.past_first)
      {
         b.after_first = {s_.frames, s_.controls, s_.stmt};
         b.past_first = true;
      }
      // Each later branch starts where the first did.
      s_.frames = b.at_start.frames;
      s_.controls = b.at_start.controls;
      s_.stmt = b.at_start.stmt;
      find_innermost_block();
   }

   void engine::leave_if()
   {
      if (s_.ifs.empty()) return;
      layout_state::if_branch& b = s_.ifs.back();
      // extern "C" { opened in a branch of #ifdef __cplusplus and left open at its end (to be closed
      // in another): the declarations in it are the header's own, at its level.
      for (std::size_t k = b.copied ? b.at_start.frames.size() : s_.frames.size();
         k < s_.frames.size(); ++k)
      {
         if (s_.frames[k].extern_block) s_.frames[k].inner = s_.frames[k].line_level;
      }
      // After #endif the text goes on from where the first branch left it.
      if (b.past_first)
      {
         s_.frames = std::move(b.after_first.frames);
         s_.controls = std::move(b.after_first.controls);
         s_.stmt = b.after_first.stmt;
         find_innermost_block();
      }
      s_.ifs.pop_back();
   }

   void format(io::source& in, const options& o, io::sink& out, unsigned workers)
   {
      // Some lines only are laid out a line at a time: their context counts lines from the start.
      format_in_pieces(in, o, out, o.lines ? 1 : workers);
   }

   std::string format_text(std::string_view text, const options& o)
   {
      io::string_source in(text);
      io::string_sink out;
      format(in, o, out);
      return std::move(out.text);
   }

}  // namespace lorvi::layout
