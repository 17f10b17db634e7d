// The first pass of the safe layout: a brace counts only in code. Not in a literal, not in a
// comment, not on a preprocessor line (nor on the lines a final backslash continues it onto).
#include <cctype>
#include <string>
#include <string_view>

#include "split/lexical.h"
#include "split/splitter.h"

namespace lorvi::split
{
   namespace
   {

      bool is_space(char c)
      {
         return c == ' ' || (c >= '\t' && c <= '\r');
      }

      /// What a line begins inside of: the state the scan carries from one line to the next.
      struct lexer
      {
         bool in_block_comment = false;
         bool in_line_comment = false;  ///< a `//` comment continued by a final backslash
         bool in_directive = false;     ///< a preprocessor line continued by a final backslash
         char quote = 0;                ///< a literal continued by a final backslash
         std::string raw_end;           ///< inside a raw string: the `)delim"` that ends it
      };

      /// Scans a line (its trailing whitespace removed) and answers the index of its last brace in
      /// code, or npos; `directive` tells whether the line belongs to a preprocessor directive.
      std::size_t last_code_brace(std::string_view t, lexer& st, bool& directive)
      {
         const std::size_t n = t.size();
         directive = st.in_directive;
         if (!directive && !st.in_block_comment && !st.in_line_comment && st.quote == 0 &&
            st.raw_end.empty())
         {
            std::size_t first = 0;
            while (first < n && is_space(t[first])) ++first;
            directive = first < n && t[first] == '#';
         }
         std::size_t last = std::string_view::npos;
         bool number = false;  // inside a number that began with a digit: a ' there is a separator
         for (std::size_t i = 0; i < n;)
         {
            if (!st.raw_end.empty())
            {
               const std::size_t end = t.find(st.raw_end, i);
               if (end == std::string_view::npos) break;
               i = end + st.raw_end.size();
               st.raw_end.clear();
               continue;
            }
            if (st.in_block_comment)
            {
               const std::size_t end = t.find("*/", i);
               if (end == std::string_view::npos) break;
               i = end + 2;
               st.in_block_comment = false;
               continue;
            }
            if (st.in_line_comment) break;
            const char c = t[i];
            if (st.quote != 0)
            {
               if (c == '\\')
               {
                  i += 2;
                  continue;
               }
               if (c == st.quote) st.quote = 0;
               ++i;
               continue;
            }
            if (number && !is_ident(c) && c != '.' && c != '\'') number = false;
            if (!number && std::isdigit(static_cast<unsigned char>(c)) != 0 &&
               (i == 0 || !is_ident(t[i - 1])))
            {
               number = true;
            }
            if (c == '/' && i + 1 < n && t[i + 1] == '/')
            {
               st.in_line_comment = true;
               break;
            }
            if (c == '/' && i + 1 < n && t[i + 1] == '*')
            {
               st.in_block_comment = true;
               i += 2;
               continue;
            }
            if (c == '"' && ends_in_raw_prefix(t.substr(0, i)))
            {
               const std::size_t open = t.find('(', i + 1);
               if (open != std::string_view::npos && open - i - 1 <= 16)
               {
                  st.raw_end.assign(1, ')');
                  st.raw_end.append(t.substr(i + 1, open - i - 1));
                  st.raw_end.push_back('"');
                  i = open + 1;
                  continue;
               }
            }
            if ((c == '"' || c == '\'') && !number)
            {
               st.quote = c;
            }
            else if (!directive && (c == '{' || c == '}'))
            {
               last = i;
            }
            ++i;
         }
         const bool continued = n > 0 && t[n - 1] == '\\';
         if (!continued)
         {
            st.quote = 0;  // a literal does not go on past its line without a backslash
            st.in_line_comment = false;
         }
         st.in_directive = directive && continued;
         return last;
      }

   }  // namespace

   std::string split_text_safe(std::string_view text)
   {
      io::string_sink sink;
      {
         io::output out(sink, io::chunk_for(text.size()));
         lexer st;
         for (std::size_t start = 0; start < text.size();)
         {
            const std::size_t lf = text.find('\n', start);
            const std::size_t end = lf == std::string_view::npos ? text.size() : lf;
            std::string_view line = text.substr(start, end - start);
            start = lf == std::string_view::npos ? text.size() : lf + 1;
            const std::string_view whole = line;
            std::size_t len = line.size();
            while (len > 0 && is_space(line[len - 1])) --len;
            line = line.substr(0, len);
            // The blanks that begin a line inside a literal belong to it, and so do those that end a
            // line inside a raw string.
            const bool starts_in_literal = st.quote != 0 || !st.raw_end.empty();
            bool directive = false;
            const std::size_t brace = last_code_brace(line, st, directive);
            if (!st.raw_end.empty()) line = whole;
            split_at(line, directive ? std::string_view::npos : brace, out, starts_in_literal);
         }
         out.flush();
      }
      return std::move(sink.text);
   }

}  // namespace lorvi::split
