/*
 * Cuts C, C++ or Java text into tokens one line at a time; a token holds byte offsets into its
 * line rather than text. lex_line first lets lex_carried finish what the previous line left open,
 * then walks the rest from left to right, trying comments, directives, names, numbers and literals
 * before it falls back to punctuation. What a line leaves open is kept in lexer_state, so lines
 * must come in order with the same state passed along. Malformed text is not refused: a quote that
 * is neither closed nor continued just ends with its line.
 */
#include "layout/lexer.h"

#include <algorithm>
#include <array>

namespace lorvi::layout
{
   namespace
   {

      // The carriage return counts as a blank, so in text with CRLF line ends a backslash before
      // the \r still counts as the last thing on the line. The line feed is not listed because
      // lines come here without it.
      bool is_blank(char c)
      {
         return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
      }

      bool is_digit(char c)
      {
         return c >= '0' && c <= '9';
      }

      /// The bytes of names: letters, digits, _ and $, and every byte of a UTF-8 sequence.
      constexpr std::array<bool, 256> ident_bytes = []
      {
         std::array<bool, 256> t{};
         for (int c = 0; c < 256; ++c)
         {
            t[static_cast<std::size_t>(c)] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               (c >= '0' && c <= '9') || c == '_' || c == '$' || c >= 0x80;
         }
         return t;
      }();

      bool is_ident(char c)
      {
         // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would otherwise be a
         // negative index.
         return ident_bytes[static_cast<unsigned char>(c)];
      }

      // Digits are name bytes but cannot start a name, which keeps 12ab out of the identifier
      // branch of lex_line and leaves it to the number branch.
      bool is_ident_start(char c)
      {
         return is_ident(c) && !is_digit(c);
      }

      /// True when only blanks follow `from` on the line.
      bool blank_from(std::string_view line, std::size_t from)
      {
         // With `from` at the line's end the loop does not run and the answer is true, so a
         // backslash that is the very last character counts as followed by blanks only.
         for (std::size_t i = from; i < line.size(); ++i)
         {
            if (!is_blank(line[i])) return false;
         }
         return true;
      }

      /// True when a backslash ends the line, blanks after it aside: compilers take that for a line
      /// splice too (the layout takes the blanks off).
      bool ends_with_backslash(std::string_view line)
      {
         std::size_t end = line.size();
         while (end > 0 && is_blank(line[end - 1])) --end;
         return end > 0 && line[end - 1] == '\\';
      }

      /// The keyword a name is, if the layout cares about it.
      kw keyword_of(std::string_view w)
      {
         struct entry
         {
            std::string_view text;
            kw word;
         };
         // The order is free, since lookup goes through the hash table below. Type names of both
         // languages share kw::type_name. The table stores positions in one byte with 0xff for a
         // free slot, so the list must stay below 256 words, with free slots left over.
         static constexpr entry words[] = {
            {"assert", kw::assert_},       {"auto", kw::type_name},        {"bool", kw::type_name},
            {"boolean", kw::type_name},    {"break", kw::break_},          {"byte", kw::type_name},
            {"case", kw::case_},           {"catch", kw::catch_},          {"char", kw::type_name},
            {"char16_t", kw::type_name},   {"char32_t", kw::type_name},    {"char8_t", kw::type_name},
            {"class", kw::class_},         {"const", kw::const_},          {"continue", kw::continue_},
            {"default", kw::default_},     {"do", kw::do_},                {"double", kw::type_name},
            {"else", kw::else_},           {"enum", kw::enum_},            {"extends", kw::extends_},
            {"extern", kw::extern_},       {"final", kw::final_},          {"finally", kw::finally_},
            {"float", kw::type_name},      {"for", kw::for_},              {"goto", kw::goto_},
            {"if", kw::if_},               {"implements", kw::implements_}, {"int", kw::type_name},
            {"interface", kw::interface_}, {"long", kw::type_name},        {"mutable", kw::mutable_},
            {"namespace", kw::namespace_}, {"new", kw::new_},              {"noexcept", kw::noexcept_},
            {"operator", kw::operator_},   {"override", kw::override_},    {"permits", kw::permits_},
            {"private", kw::private_},     {"protected", kw::protected_},  {"public", kw::public_},
            {"record", kw::record_},       {"requires", kw::requires_},    {"return", kw::return_},
            {"short", kw::type_name},      {"signed", kw::type_name},      {"static", kw::static_},
            {"struct", kw::struct_},       {"switch", kw::switch_},        {"synchronized", kw::synchronized_},
            {"template", kw::template_},   {"throw", kw::throw_},          {"throws", kw::throws_},
            {"try", kw::try_},             {"typedef", kw::typedef_},      {"union", kw::union_},
            {"unsigned", kw::type_name},   {"void", kw::type_name},        {"volatile", kw::volatile_},
            {"wchar_t", kw::type_name},    {"while", kw::while_},          {"_Bool", kw::type_name},
            {"__int128", kw::type_name},
         };
         constexpr std::size_t count = sizeof words / sizeof words[0];
         // A table of the words by a hash of their length and first and last letters, each at the
         // first free slot from its hash on: most names are no keyword, and one or two slots tell.
         constexpr std::size_t slots = 256;
         // Reads the first and last characters, so the text must not be empty. For "if" it gives 2
         // * 37 + 105 * 11 + 102 = 1331, and 1331 % 256 is slot 51.
         constexpr auto hash = [](std::string_view t)
         {
            return (t.size() * 37 + static_cast<unsigned char>(t[0]) * 11 +
                  static_cast<unsigned char>(t.back())) % slots;
         };
         // Filled at compile time: each slot holds a position in `words`, or 0xff where it is
         // free. With 64 words in 256 slots, probing soon meets a free one.
         static constexpr std::array<std::uint8_t, slots> table = [&]
         {
            std::array<std::uint8_t, slots> at{};
            at.fill(0xff);
            for (std::size_t k = 0; k < count; ++k)
            {
               std::size_t h = hash(words[k].text);
               while (at[h] != 0xff) h = (h + 1) % slots;
               at[h] = static_cast<std::uint8_t>(k);
            }
            return at;
         }();
         // Every keyword has 2 to 12 letters, so this turns none away. It also keeps an empty name
         // from reaching the hash, which reads the first character.
         if (w.size() < 2 || w.size() > 13) return kw::none;
         // Probes as the table was filled: from the hash on, wrapping at the end, until the word
         // or a free slot turns up. The free slot proves the name is no keyword, so a completely
         // full table would make this loop endless for other names.
         for (std::size_t h = hash(w); table[h] != 0xff; h = (h + 1) % slots)
         {
            const entry& e = words[table[h]];
            if (e.text == w) return e.word;
         }
         return kw::none;
      }

      /// Where the string or character literal whose opening quote is at `quote` ends (just past its
      /// closing quote); `line.size()` when the line ends first, with `continued` set where a
      /// backslash carries it over the line's end.
      std::size_t end_of_quoted(std::string_view line, std::size_t from, char quote, bool& continued)
      {
         continued = false;
         // `from` is the first character after the opening quote, or 0 on a line that continues a
         // literal. In "a\"b" with `from` 1, the backslash at 2 skips the quote at 3, the quote at
         // 5 closes, and the result is 6.
         for (std::size_t i = from; i < line.size(); ++i)
         {
            if (line[i] == '\\')
            {
               // Must be tested before the skip below: a backslash with only blanks after it
               // carries the literal over the line's end, while any other backslash escapes the
               // next character.
               if (blank_from(line, i + 1))
               {
                  continued = true;
                  return line.size();
               }
               ++i;
            }
            else if (line[i] == quote)
            {
               return i + 1;
            }
         }
         return line.size();
      }

      /// The end of a pp-number that starts at `i`.
      std::size_t end_of_number(std::string_view line, std::size_t i, language lang)
      {
         const std::size_t n = line.size();
         // The caller has already checked the first character, a digit or a dot before a digit.
         // Stepping over it also makes line[i - 1] valid in the loop.
         ++i;
         while (i < n)
         {
            const char c = line[i];
            // A sign belongs to the number only right after an exponent letter: 1e+5 is one token,
            // while 1+5 stops at the plus. As in the preprocessor's own rule, 0xE+1 is one token
            // too.
            if ((c == '+' || c == '-') &&
               (line[i - 1] == 'e' || line[i - 1] == 'E' || line[i - 1] == 'p' || line[i - 1] == 'P'))
            {
               ++i;
            }
            else if (is_ident(c) || c == '.')
            {
               // Letters are taken without a check, so suffixes, hexadecimal digits and malformed
               // numbers all stay in one token.
               ++i;
            }
            else if (c == '\'' && lang != language::java && i + 1 < n && is_ident(line[i + 1]))
            {
               // Both the quote and the character after it are taken, so 1'000 ends at offset 5.
               // In Java the quote ends the number and starts a character literal.
               i += 2;  // a digit separator
            }
            else
            {
               break;
            }
         }
         return i;
      }

      /// The end of the raw string whose "(" delimiter starts at `open` (the quote), or npos where it
      /// goes on past the line; `delimiter` is set.
      std::size_t raw_end(std::string_view line, std::size_t quote, std::string& delimiter, bool& raw)
      {
         // `raw` tells the two npos results apart: false means this is no raw string and
         // `delimiter` is untouched, true means the string is open past the line's end.
         raw = false;
         const std::size_t paren = line.find('(', quote + 1);
         // The language allows at most 16 characters between the quote and the parenthesis.
         if (paren == std::string_view::npos || paren - quote - 1 > 16) return std::string_view::npos;
         for (std::size_t k = quote + 1; k < paren; ++k)
         {
            const char c = line[k];
            if (is_blank(c) || c == ')' || c == '\\' || c == '"') return std::string_view::npos;
         }
         raw = true;
         delimiter.assign(line.substr(quote + 1, paren - quote - 1));
         // Only the parenthesis, the same delimiter and a quote together close the string;
         // backslashes and lone quotes inside are plain text. For R"x(a)x" the quote is at 1, the
         // closing )x" starts at 5, and the result is 8.
         const std::string closing = ")" + delimiter + "\"";
         const std::size_t close = line.find(closing, paren + 1);
         return close == std::string_view::npos ? std::string_view::npos : close + closing.size();
      }

      /// The end of a text block's closing """ from `from`, or npos.
      std::size_t text_block_end(std::string_view line, std::size_t from)
      {
         for (std::size_t i = from; i < line.size(); ++i)
         {
            if (line[i] == '\\')
            {
               // The escaped character is skipped, so \""" does not close the block at its first
               // quote. A backslash at the line's end just moves `i` past the end, and the block
               // stays open.
               ++i;
               continue;
            }
            if (line[i] == '"' && i + 2 < line.size() && line[i + 1] == '"' && line[i + 2] == '"')
            {
               return i + 3;
            }
         }
         return std::string_view::npos;
      }

      /// Scans directive text from `from` for comments; sets whether a block comment is left open and
      /// whether a final backslash continues the directive.
      void scan_directive(std::string_view line, std::size_t from, lexer_state& state)
      {
         // Both flags describe the line being scanned, so what an earlier line of the directive
         // left in them is cleared first.
         state.directive_in_comment = false;
         state.directive_in_line_comment = false;
         std::size_t i = from;
         const std::size_t n = line.size();
         while (i < n)
         {
            // Only quotes and slashes matter here.
            while (i < n && line[i] != '"' && line[i] != '\'' && line[i] != '/') ++i;
            if (i == n) break;
            const char c = line[i];
            if (c == '"' || c == '\'')
            {
               bool continued = false;
               i = end_of_quoted(line, i + 1, c, continued);
               continue;
            }
            if (c == '/' && i + 1 < n && line[i + 1] == '/')
            {
               // The rest is comment, and so are the lines a final backslash goes on onto.
               state.directive_in_line_comment = ends_with_backslash(line);
               break;
            }
            if (c == '/' && i + 1 < n && line[i + 1] == '*')
            {
               const std::size_t close = line.find("*/", i + 2);
               if (close == std::string_view::npos)
               {
                  // An open block comment carries the directive on by itself, with no backslash
                  // needed, so this returns before the backslash test below could set the state to
                  // none.
                  state.directive_in_comment = true;
                  state.open = carry::directive;
                  return;
               }
               i = close + 2;
               continue;
            }
            ++i;
         }
         state.open = ends_with_backslash(line) ? carry::directive : carry::none;
      }

      /// Lexes what a line carried over from the one before; returns where it ends.
      std::size_t lex_carried(std::string_view line, lexer_state& state)
      {
         const std::size_t n = line.size();
         // Returning the line's length does not by itself mean that something is still open:
         // lex_line looks at state.open for that. A finished directive or line comment returns the
         // length as well, since nothing after it on the line is code.
         switch (state.open)
         {
         case carry::none:
            return 0;
         case carry::block_comment:
            {
               const std::size_t close = line.find("*/");
               if (close == std::string_view::npos) return n;
               state.open = carry::none;
               return close + 2;
            }
         case carry::raw_string:
            {
               // raw_delimiter was stored by the line that opened the string and must be kept
               // unchanged until this finds the closing sequence.
               const std::string closing = ")" + state.raw_delimiter + "\"";
               const std::size_t close = line.find(closing);
               if (close == std::string_view::npos) return n;
               state.open = carry::none;
               return close + closing.size();
            }
         case carry::text_block:
            {
               const std::size_t close = text_block_end(line, 0);
               if (close == std::string_view::npos) return n;
               state.open = carry::none;
               return close;
            }
         case carry::string:
         case carry::character:
            {
               bool continued = false;
               const std::size_t end =
                  end_of_quoted(line, 0, state.open == carry::string ? '"' : '\'', continued);
               // Without another final backslash the literal is over, whether its quote was found
               // or the line simply ended. An unclosed literal therefore cannot swallow the lines
               // that follow.
               if (!continued) state.open = carry::none;
               return end;
            }
         case carry::line_comment:
            if (!ends_with_backslash(line)) state.open = carry::none;
            return n;
         case carry::directive:
            {
               std::size_t from = 0;
               if (state.directive_in_line_comment)
               {
                  if (!ends_with_backslash(line))
                  {
                     state.open = carry::none;
                     state.directive_in_line_comment = false;
                  }
                  return n;
               }
               if (state.directive_in_comment)
               {
                  const std::size_t close = line.find("*/");
                  if (close == std::string_view::npos) return n;
                  // The directive may go on after its comment closes, so the rest is scanned again
                  // for further comments and a final backslash; that scan also clears
                  // directive_in_comment.
                  from = close + 2;
               }
               scan_directive(line, from, state);
               return n;
            }
         }
         return n;
      }

   }  // namespace

   language language_of(std::string_view name)
   {
      // Only the part after the last slash counts, so a folder named x.java does not make the C++
      // files in it Java. The match is case-sensitive, and `unknown` is never returned from here.
      const std::size_t slash = name.rfind('/');
      const std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
      return base.ends_with(".java") ? language::java : language::c_family;
   }

   void lex_line(std::string_view line, language lang, lexer_state& state, lexed_line& out)
   {
      // clear() keeps the vector's capacity, so a caller that reuses `out` saves allocations from
      // line to line.
      out.tokens.clear();
      out.comments = false;
      // Must be read before lex_carried runs, which may set state.open back to none.
      out.began = state.open;
      out.carried_end = static_cast<std::uint32_t>(lex_carried(line, state));
      const std::size_t n = line.size();
      std::size_t i = out.carried_end;
      if (state.open != carry::none) return;  // the whole line is inside it
      // True for `unknown` as well, so text of unknown language gets directives, string prefixes
      // and line splices along with text blocks.
      const bool c_family = lang != language::java;
      bool first = out.began == carry::none;  // no token yet on a line that began in code
      // Every token is added through here, which is what keeps `first` right. Kinds other than
      // punct leave `a` and `b` at 0, so a test on those characters cannot match a name or a
      // literal.
      const auto push = [&](tok kind, std::size_t begin, std::size_t end, kw word = kw::none,
            char a = 0, char b = 0)
      {
         out.tokens.push_back({kind, word, a, b, static_cast<std::uint32_t>(begin),
            static_cast<std::uint32_t>(end)
         });
         first = false;
      };
      // Each pass either returns or moves `i` on by at least one byte, so any input comes to an
      // end.
      while (i < n)
      {
         const char c = line[i];
         if (is_blank(c))
         {
            ++i;
            continue;
         }
         // Past the end of the line this is a null character, which matches no operator, so the
         // tests below need no bounds check of their own.
         const char next = i + 1 < n ? line[i + 1] : '\0';
         if (c == '/' && next == '/')
         {
            // A final backslash continues a // comment only where lines can be spliced, which Java
            // does not do.
            if (c_family && ends_with_backslash(line)) state.open = carry::line_comment;
            push(tok::line_comment, i, n);
            out.comments = true;
            return;
         }
         if (c == '/' && next == '*')
         {
            out.comments = true;
            const std::size_t close = line.find("*/", i + 2);
            if (close == std::string_view::npos)
            {
               state.open = carry::block_comment;
               push(tok::block_comment, i, n);
               return;
            }
            push(tok::block_comment, i, close + 2);
            i = close + 2;
            continue;
         }
         if (c == '#' && first && c_family)
         {
            scan_directive(line, i + 1, state);
            // The whole line becomes one token, comments in it included. Later lines of the
            // directive get no tokens: they show only in `began` and `carried_end`.
            push(tok::directive, i, n);
            out.comments = true;
            return;
         }
         if (is_ident_start(c))
         {
            std::size_t end = i + 1;
            while (end < n && is_ident(line[end])) ++end;
            const std::string_view word = line.substr(i, end - i);
            // A string's prefix: u8, u, U, L and R for raw strings.
            if (end < n && (line[end] == '"' || line[end] == '\'') && c_family &&
               (word == "u8" || word == "u" || word == "U" || word == "L" || word == "R" ||
                  word == "u8R" || word == "uR" || word == "UR" || word == "LR"))
            {
               // Where raw_end finds no valid raw string, neither this branch nor the next takes
               // the word: it is pushed as an identifier, and the quote starts an ordinary string
               // on the next pass.
               if (word.back() == 'R' && line[end] == '"')
               {
                  bool raw = false;
                  const std::size_t close = raw_end(line, end, state.raw_delimiter, raw);
                  if (raw)
                  {
                     if (close == std::string_view::npos)
                     {
                        state.open = carry::raw_string;
                        push(tok::string, i, n);
                        return;
                     }
                     push(tok::string, i, close);
                     i = close;
                     continue;
                  }
               }
               if (word.back() != 'R')
               {
                  i = end;  // the literal, from its quote, with the prefix before it
                  const char quote = line[i];
                  bool continued = false;
                  const std::size_t close = end_of_quoted(line, i + 1, quote, continued);
                  if (continued) state.open = quote == '"' ? carry::string : carry::character;
                  // The token starts at the prefix, not at the quote: u8"ab" at offset 0 is one
                  // string token from 0 to 6.
                  push(quote == '"' ? tok::string : tok::character, end - word.size(), close);
                  i = close;
                  continue;
               }
            }
            push(tok::identifier, i, end, keyword_of(word));
            i = end;
            continue;
         }
         // A leading dot counts only before a digit, so .5 is a number while ... and .* are left
         // to the punctuation.
         if (is_digit(c) || (c == '.' && is_digit(next)))
         {
            const std::size_t end = end_of_number(line, i, lang);
            push(tok::number, i, end);
            i = end;
            continue;
         }
         if (c == '"')
         {
            // In the C family """ is an empty string followed by another quote, so the text block
            // is tried only for Java and unknown text. The search for its end starts after the
            // three opening quotes.
            if (lang != language::c_family && next == '"' && i + 2 < n && line[i + 2] == '"')
            {
               const std::size_t close = text_block_end(line, i + 3);
               if (close == std::string_view::npos)
               {
                  state.open = carry::text_block;
                  push(tok::string, i, n);
                  return;
               }
               push(tok::string, i, close);
               i = close;
               continue;
            }
            bool continued = false;
            const std::size_t close = end_of_quoted(line, i + 1, '"', continued);
            if (continued) state.open = carry::string;
            push(tok::string, i, close);
            i = close;
            continue;
         }
         if (c == '\'')
         {
            bool continued = false;
            const std::size_t close = end_of_quoted(line, i + 1, '\'', continued);
            if (continued) state.open = carry::character;
            push(tok::character, i, close);
            i = close;
            continue;
         }
         // Punctuation: the pairs and triples that are one operator.
         const char third = i + 2 < n ? line[i + 2] : '\0';
         // Anything not matched below stays a token of one character, such as a brace, a comma or
         // the @ of an annotation.
         std::size_t len = 1;
         switch (c)
         {
         case ':':
            if (next == ':') len = 2;
            break;
         case '-':
            if (next == '>')
            {
               len = third == '*' ? 3 : 2;
            }
            else if (next == '-' || next == '=')
            {
               len = 2;
            }
            break;
         case '+':
            if (next == '+' || next == '=') len = 2;
            break;
         case '<':
            if (next == '<')
            {
               len = third == '=' ? 3 : 2;
            }
            else if (next == '=')
            {
               len = 2;
            }
            break;
         // So >>= has length 3, >>>= has length 4, and >>> gives a token of two characters
         // followed by one of a single character.
         case '>':
            if (next == '>')
            {
               // >>> is taken as >> and >: it closes three template or generic arguments
               // (Bar<List<List<X>>> {), and how an unsigned shift is cut changes no layout.
               len = third == '=' ? 3 : third == '>' && i + 3 < n && line[i + 3] == '=' ? 4 : 2;
            }
            else if (next == '=')
            {
               len = 2;
            }
            break;
         case '&':
         case '|':
            if (next == c || next == '=') len = 2;
            break;
         case '=':
         case '!':
         case '*':
         case '/':
         case '%':
         case '^':
            if (next == '=') len = 2;
            break;
         // Two dots alone are not an operator: without the third, each becomes its own token.
         case '.':
            if (next == '.' && third == '.')
            {
               len = 3;
            }
            else if (next == '*')
            {
               len = 2;
            }
            break;
         case '#':
            if (next == '#') len = 2;
            break;
         default:
            break;
         }
         // `b` is set only where the second character is part of the operator: for a<b it is 0.
         // Operators of three or more characters share `a` and `b` with shorter ones, as ->* does
         // with ->, and only `begin` and `end` tell them apart.
         push(tok::punct, i, i + len, kw::none, c, len > 1 ? next : '\0');
         i += len;
      }
   }

}  // namespace lorvi::layout
