// Any input, no harm: both passes on arbitrary bytes, with the invariants the tool promises.
// The first byte gives the width (1 to 8), the tab option and the language, the second the chunk
// size of a second run that must give the same result; the rest is the file. Repeated runs settle:
// the settled layout is a fixed point of one run, unless a later run stops on a literal or the
// bound of runs is passed, which the caller is told; the check that stops at the first difference
// agrees with a whole run. The extended layout, on the same bytes: whole, read in pieces and laid
// out in pieces at once the same, its own fixed point, nothing but whitespace and comment stars
// changed: the spacing within a line kept or the line broken there, though never between two
// bytes inside parentheses that touched, every line feed kept, a star only added where a line
// begins.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "indent/reindent.h"
#include "indent/settle.h"
#include "io/sinks.h"
#include "layout/layout.h"
#include "layout/pieces.h"
#include "split/splitter.h"

namespace
{

   bool kept(char c)
   {
      return c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\v' && c != '\f' && c != '*';
   }

   /// What may not change: the text without whitespace and stars.
   std::string squeeze(std::string_view text)
   {
      std::string out;
      for (const char c : text)
      {
         if (kept(c)) out += c;
      }
      return out;
   }

   /// Keeps a hash and the squeezed text of everything written, not the text itself: an output that
   /// grows with the square of the nesting stays cheap to check.
   class checking_sink final : public lorvi::io::sink
   {
   public:
      void write(const char* data, std::size_t n) override
      {
         for (std::size_t i = 0; i < n; ++i)
         {
            hash = (hash ^ static_cast<unsigned char>(data[i])) * 1099511628211ULL;
            if (kept(data[i])) squeezed += data[i];
         }
         size += n;
      }
      std::uint64_t hash = 14695981039346656037ULL;
      std::size_t size = 0;
      std::string squeezed;
   };

   struct outcome
   {
      bool stopped = false;  ///< the overflow stop
      std::string pending;
      checking_sink out;
   };

   outcome run(const std::string& split, const lorvi::indent::settings& s, std::size_t piece,
      std::size_t chunk)
   {
      outcome o;
      lorvi::io::string_source in(split, piece);
      try
      {
         lorvi::indent::reindent(in, s, o.out, chunk);
      }
      catch (const lorvi::indent::overflow_stop& stop)
      {
         o.stopped = true;
         o.pending = stop.pending();
      }
      return o;
   }

   /// The bytes of a name, as the compiler reads them: letters, digits, _, $ and those of UTF-8.
   bool name_byte(char c)
   {
      return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '$' ||
         static_cast<unsigned char>(c) >= 0x80;
   }

   /// The line feeds inside literals, comments and preprocessor directives, which the extended
   /// layout never adds to. `clean` is cleared for text this small scanner cannot read as the layout does
   /// (a literal left open at a line's end, a "#" or a backslash in the middle of code, a carriage
   /// return, a raw string, a comment or directive that the end of the text cuts off). Where
   /// `in_parentheses` is given, it is set for each byte of code inside parentheses, or left empty
   /// where an #if's branches begin or end inside them.
   int protected_line_feeds(std::string_view t, bool& clean,
      std::vector<bool>* in_parentheses = nullptr)
   {
      if (in_parentheses != nullptr) in_parentheses->assign(t.size(), false);
      // The brackets open, as the layout holds them: a ) or ] closes only its own kind where it is
      // the innermost, and a } closes whatever is open inside its {.
      std::string open;
      std::size_t parentheses = 0;
      bool unknown_parentheses = false;
      enum
      {
         code, line_comment, block_comment, literal, directive
      } state = code;
      // A block comment that began on a directive's line ends back in the directive: the rest of
      // the line where it ends is the directive's too.
      bool comment_in_directive = false;
      char quote = 0;
      bool line_start = true;
      bool number = false;
      int count = 0;
      std::size_t comment_start = 0;
      for (std::size_t i = 0; i < t.size() && clean; ++i)
      {
         const char c = t[i];
         const char prev = i > 0 ? t[i - 1] : '\n';
         if (c == '\r') clean = false;
         // A ' goes on with a number only before a byte of a name (a digit separator); else it
         // opens a character literal, as the compiler and the layout read it (0'/* ...).
         const bool separator = c == '\'' && i + 1 < t.size() && name_byte(t[i + 1]);
         switch (state)
         {
         case code:
            if (c == '\n')
            {
               line_start = true;
               number = false;
               continue;
            }
            if (line_start && (c == ' ' || c == '\t')) continue;
            if (line_start && c == '#')
            {
               state = directive;
               // The layout reads the branches of an #if each from the state at the #if: a
               // parenthesis open across one is not told here.
               std::size_t w = i + 1;
               while (w < t.size() && (t[w] == ' ' || t[w] == '\t')) ++w;
               const std::string_view word = t.substr(w, 4);
               if (parentheses > 0 && (word.starts_with("if") || word.starts_with("el") || word == "endi"))
               {
                  unknown_parentheses = true;
               }
               continue;
            }
            line_start = false;
            if (c == '(' || c == '[' || c == '{') open += c;
            if (c == '(') ++parentheses;
            if (in_parentheses != nullptr) (*in_parentheses)[i] = parentheses > 0;
            if ((c == ')' || c == ']') && !open.empty() && open.back() == (c == ')' ? '(' : '['))
            {
               parentheses -= c == ')' ? 1 : 0;
               open.pop_back();
            }
            if (c == '}' && open.find('{') != std::string::npos)
            {
               while (open.back() != '{')
               {
                  parentheses -= open.back() == '(' ? 1 : 0;
                  open.pop_back();
               }
               open.pop_back();
            }
            if (number && !name_byte(c) && c != '.' && !separator)
            {
               number = false;
            }
            if (!number && std::isdigit(static_cast<unsigned char>(c)) &&
               !name_byte(prev))
            {
               number = true;
            }
            // A backslash that ends a line of code only continues it; one elsewhere, or a "#" after
            // code, is left to the compiler's reading.
            if (c == '#' || (c == '\\' && (i + 1 == t.size() || t[i + 1] != '\n'))) clean = false;
            if (c == '/' && i + 1 < t.size() && t[i + 1] == '/')
               state = line_comment, ++i;
            else if (c == '/' && i + 1 < t.size() && t[i + 1] == '*')
            {
               state = block_comment, comment_start = i, ++i;
            }
            else if ((c == '"' || c == '\'') && !number)
            {
               if (c == '"' && prev == 'R') clean = false;
               state = literal, quote = c;
            }
            break;
         case directive:
            // In a directive, a literal ends at its quote or at the line's end; a comment opener
            // in it is text.
            if (c == '"' || c == '\'')
            {
               std::size_t j = i + 1;
               while (j < t.size() && t[j] != c && t[j] != '\n')
               {
                  if (t[j] == '\\' && j + 1 < t.size() && t[j + 1] == '\n') clean = false;
                  j += t[j] == '\\' && j + 1 < t.size() ? 2 : 1;
               }
               i = j < t.size() && t[j] == c ? j : j - 1;
               break;
            }
            if (c == '/' && i + 1 < t.size() && t[i + 1] == '/')
            {
               state = line_comment, ++i;
               break;
            }
            if (c == '/' && i + 1 < t.size() && t[i + 1] == '*')
            {
               state = block_comment, comment_in_directive = true, comment_start = i, ++i;
               break;
            }
            [[fallthrough]];
         case line_comment:
            if (c == '\n')
            {
               // The layout strips trailing whitespace first, so blanks after the backslash count
               // for nothing.
               std::size_t j = i;
               while (j > 0 &&
                  (t[j - 1] == ' ' || t[j - 1] == '\t' || t[j - 1] == '\v' || t[j - 1] == '\f'))
               {
                  --j;
               }
               if (j > 0 && t[j - 1] == '\\')
               {
                  ++count;
               }
               else
               {
                  state = code, line_start = true;
               }
            }
            break;
         case block_comment:
            if (c == '\n') ++count;
            if (c == '/' && prev == '*' && i >= comment_start + 3)
            {
               state = comment_in_directive ? directive : code;
               comment_in_directive = false;
            }
            break;
         case literal:
            if (c == '\\' && i + 1 < t.size())
            {
               if (t[++i] == '\n') ++count;
            }
            else if (c == quote)
            {
               state = code;
            }
            else if (c == '\n')
            {
               clean = false;
            }
            break;
         }
      }
      if (state != code) clean = false;
      if (unknown_parentheses && in_parentheses != nullptr) in_parentheses->clear();
      return count;
   }

   [[noreturn]] void fail(const char* what)
   {
      std::fprintf(stderr, "invariant broken: %s\n", what);
      std::abort();
   }

   bool blank(char c)
   {
      return c == ' ' || c == '\t' || c == '\v' || c == '\f';
   }

   bool space(char c)
   {
      return blank(c) || c == '\n' || c == '\r';
   }

   /// True when the whitespace `gap` ends in a line feed and blanks: a star written there begins a
   /// line.
   bool at_line_start(std::string_view gap)
   {
      const std::size_t feed = gap.rfind('\n');
      if (feed == std::string_view::npos) return false;
      for (std::size_t k = feed + 1; k < gap.size(); ++k)
      {
         if (!blank(gap[k])) return false;
      }
      return true;
   }

   /// The layout changes the whitespace between the bytes of the text and nothing else: spacing
   /// within a line stays as written, or the line is broken there (a line feed and indentation); the
   /// line feeds of the text stay, none taken away or added to; a star is added only at the start
   /// of a line that had none. Where `in_parentheses` is given (for each byte of `in`), no line
   /// is broken between two bytes inside parentheses that touched.
   void check_spacing(std::string_view in, std::string_view out,
      const std::vector<bool>* in_parentheses)
   {
      if (in.find('\r') != std::string_view::npos) return;
      std::size_t i = 0;
      std::size_t j = 0;
      // Says where, with the text that leads up to it.
      const auto broken = [&](const char* what)
      {
         const std::size_t from = i < 60 ? 0 : i - 60;
         std::fprintf(stderr, "at byte %zu, after: %.*s\n", i, static_cast<int>(i - from),
            in.data() + from);
         fail(what);
      };
      while (true)
      {
         const std::size_t gap_in_start = i;
         while (i < in.size() && space(in[i])) ++i;
         const std::string_view gap_in = in.substr(gap_in_start, i - gap_in_start);
         const auto feeds_in = std::count(gap_in.begin(), gap_in.end(), '\n');
         // The gap in the output, with the stars added in it.
         std::string gap_out;
         bool starred = false;
         std::ptrdiff_t feeds_out = 0;
         while (j < out.size())
         {
            const char c = out[j];
            if (space(c))
            {
               gap_out += c;
               feeds_out += c == '\n' ? 1 : 0;
               ++j;
               continue;
            }
            // A star of the text's own is one it had on this line; an added one begins a line.
            const bool added = c == '*' && at_line_start(gap_out) &&
               (i == in.size() || in[i] != '*' ? feeds_out <= feeds_in : feeds_out < feeds_in);
            if (!added) break;
            starred = true;
            ++j;
         }
         if (i == in.size() || j == out.size())
         {
            if (i != in.size() || j != out.size()) broken("the extended layout lost or added text");
            return;  // the end of the text, with its last line feed
         }
         if (in[i] != out[j]) broken("the extended layout lost or added text");
         if (gap_in_start > 0)
         {
            if (feeds_in > 0 && feeds_out != feeds_in)
            {
               broken("the extended layout took away or added a line between lines");
            }
            if (feeds_in == 0 && gap_out != gap_in)
            {
               if (starred) broken("the extended layout added a star within a line");
               if (feeds_out != 1 || gap_out.front() != '\n')
               {
                  broken("the extended layout changed the spacing within a line");
               }
               if (gap_in.empty() && in_parentheses != nullptr && (*in_parentheses)[i] &&
                  (*in_parentheses)[i - 1])
               {
                  broken("the extended layout broke a line between touching bytes in parentheses");
               }
            }
         }
         ++i;
         ++j;
      }
   }

}  // namespace

/// Larger than any input the fuzzer is given (-max_len=4096), so that a run reads it in one
/// piece; the tool's own chunk would only add the cost of filling its buffers.
constexpr std::size_t whole = 8192;
/// The largest output whose repeated runs are checked.
constexpr std::size_t settle_limit = 64 * 1024;
/// The most text all the repeated runs of one input may write. In the classic layout a line of
/// n braces gives up one a run, and the text can grow with the cube of n (340 bytes of braces
/// grow to 14 MB in 170 runs): such an input is not run to its end.
constexpr std::size_t settle_budget = 512 * 1024;

/// True when the repeated runs reach their fixed point within the limits above.
bool settles_cheaply(std::string_view file, const lorvi::indent::settings& s)
{
   std::string text(file);
   std::size_t written = 0;
   for (int run = 0; run <= lorvi::indent::settle_bound(file); ++run)
   {
      std::string next = lorvi::indent::layout_once(text, s);
      written += next.size();
      if (next == text) return true;
      if (next.size() > settle_limit || written > settle_budget) return false;
      text = std::move(next);
   }
   return true;  // settle() reports that it does not settle
}

/// The most the extended layout of one input may write before its checks are left out: deep
/// nesting indents every line further.
constexpr std::size_t extended_limit = std::size_t{1} << 22;

/// The extended layout of `file` into `out`, unless it would be larger than the limit.
bool bounded_layout(std::string_view file, const lorvi::layout::options& o, std::string& out)
{
   try
   {
      lorvi::io::string_source in(file, whole);
      lorvi::io::bounded_string_sink sink(extended_limit);
      lorvi::layout::format(in, o, sink);
      out = std::move(sink.text);
      return true;
   }
   catch (const lorvi::io::past_bound&)
   {
      return false;
   }
}

/// The extended layout of only some lines of `file` (a range chosen by `choice`): the lines before
/// and after it keep their bytes, and nothing but whitespace and comment stars changes.
void check_some_lines(std::string_view file, lorvi::layout::options o, std::size_t choice)
{
   const std::size_t first = choice % 7 + 1;
   const std::size_t last = first + choice / 7 % 5;
   o.lines = std::vector<lorvi::layout::line_range>{{first, last}};
   std::string some;
   if (!bounded_layout(file, o, some)) return;
   if (squeeze(some) != squeeze(file)) fail("the layout of some lines lost or added text");
   check_spacing(file, some, nullptr);
   // The bytes up to the first line of the range, and from the line after its last.
   std::size_t before = 0;
   for (std::size_t line = 1; line < first && before < file.size(); ++line)
   {
      const std::size_t end = file.find('\n', before);
      before = end == std::string_view::npos ? file.size() : end + 1;
   }
   std::size_t after = before;
   for (std::size_t line = first; line <= last && after < file.size(); ++line)
   {
      const std::size_t end = file.find('\n', after);
      after = end == std::string_view::npos ? file.size() : end + 1;
   }
   const std::string_view head = file.substr(0, before);
   const std::string_view tail = file.substr(after);
   if (!std::string_view(some).starts_with(head)) fail("a line before the range changed");
   if (!std::string_view(some).ends_with(tail)) fail("a line after the range changed");
}

/// The extended layout of `file`: in pieces as whole, its own fixed point, nothing changed but
/// whitespace and the stars of comments, no line feed put into a literal, comment or directive.
void check_extended(std::string_view file, const lorvi::layout::options& o,
   std::size_t small_chunk)
{
   std::string once;
   if (!bounded_layout(file, o, once)) return;
   {
      lorvi::io::string_source in(file, small_chunk);
      lorvi::io::string_sink out;
      lorvi::layout::format(in, o, out);
      if (out.text != once) fail("the extended layout depends on how the text is read");
   }
   {
      // Pieces of a few bytes, each laid out as if it began a text, joined where the layouts agree.
      lorvi::io::string_source in(file, whole);
      lorvi::io::string_sink out;
      lorvi::layout::format_in_pieces(in, o, out, 2, small_chunk);
      if (out.text != once) fail("the extended layout in pieces differs from the whole");
   }
   if (squeeze(once) != squeeze(file)) fail("the extended layout lost or added text");
   if (lorvi::layout::format_text(once, o) != once)
   {
      fail("the extended layout is not its own fixed point");
   }
   check_some_lines(file, o, small_chunk);
   // (The scanner reads C: a # is a directive's, which Java has none of.)
   bool clean = o.lang != lorvi::layout::language::java;
   std::vector<bool> in_parentheses;
   const int before = protected_line_feeds(file, clean, &in_parentheses);
   const int after = protected_line_feeds(once, clean);
   if (clean && before != after)
   {
      fail("the extended layout put a line feed into a literal, comment or directive");
   }
   check_spacing(file, once, clean && !in_parentheses.empty() ? &in_parentheses : nullptr);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
   if (size < 2) return 0;
   const lorvi::indent::settings s{(data[0] & 7) + 1, (data[0] & 8) != 0};
   const std::size_t small_chunk = data[1] % 61 + 1;
   const std::string_view file(reinterpret_cast<const char*>(data + 2), size - 2);

   // Bits 32 and 64 of the first byte choose the extended layout's language.
   lorvi::layout::options extended;
   extended.indent_width = s.indent_width;
   extended.use_tabs = s.use_tabs;
   extended.lang = (data[0] & 32) != 0   ? lorvi::layout::language::java
      : (data[0] & 64) != 0 ? lorvi::layout::language::unknown
      : lorvi::layout::language::c_family;
   check_extended(file, extended, small_chunk);

   // The first pass, whole and in small pieces.
   std::string split;
   {
      lorvi::io::string_source in(file, whole);
      lorvi::io::string_sink out;
      lorvi::split::split_braces(in, out, whole);
      split = std::move(out.text);
   }
   {
      lorvi::io::string_source in(file, small_chunk);
      lorvi::io::string_sink out;
      lorvi::split::split_braces(in, out, small_chunk);
      if (out.text != split) fail("the first pass depends on the chunk size");
   }
   if (squeeze(split) != squeeze(file)) fail("the first pass lost or added text");

   // The second pass: it ends normally or with the overflow stop, and nothing else.
   const outcome at_once = run(split, s, whole, whole);
   if (!at_once.stopped && at_once.out.squeezed != squeeze(file))
   {
      fail("the second pass lost or added text");
   }
   const outcome pieces = run(split, s, small_chunk, small_chunk);
   if (pieces.stopped != at_once.stopped || pieces.pending != at_once.pending ||
      pieces.out.hash != at_once.out.hash || pieces.out.size != at_once.out.size)
   {
      fail("the second pass depends on the chunk size");
   }

   // Repeated runs, where the output stays small enough to keep whole.
   if (at_once.stopped || at_once.out.size > settle_limit) return 0;
   try
   {
      if (!settles_cheaply(file, s)) return 0;
      const lorvi::indent::settled_text settled = lorvi::indent::settle(file, s);
      if (lorvi::indent::layout_once(settled.text, s) != settled.text)
      {
         fail("the settled layout is not a fixed point");
      }
      // The check, which stops at the first byte that differs, agrees with a whole run.
      if (!lorvi::indent::is_laid_out(settled.text, s))
      {
         fail("the check does not pass on the settled layout");
      }
      if (lorvi::indent::is_laid_out(file, s) != (lorvi::indent::layout_once(file, s) == file))
      {
         fail("the check and a whole run disagree");
      }
      if (squeeze(settled.text) != squeeze(file)) fail("a later run lost or added text");
   }
   catch (const lorvi::indent::overflow_stop&)
   {
      // A brace peeled out of a comment can leave a quote behind as code.
   }
   catch (const lorvi::indent::unsettled&)
   {
      // Reported to the caller, which leaves the file as it is.
   }
   return 0;
}
