// The tokens of one line of C, C++ or Java, and what a line hands on to the next: a comment, a
// literal or a directive that goes on over the line's end.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lorvi::layout
{

   /// What the file's name says of its text. Java has text blocks and annotations and no
   /// preprocessor; the C family has raw strings and directives; where no name tells, both.
   enum class language : std::uint8_t
   {
      c_family, java, unknown
   };

   /// The language of a file named `name` (its last extension): .java is Java, every other name the
   /// C family.
   language language_of(std::string_view name);

   enum class tok : std::uint8_t
   {
      identifier,     ///< a name, or a keyword (see `word`)
      number,         ///< a number, with its digit separators and suffix
      string,         ///< a string literal, raw and text blocks included, with its prefix
      character,      ///< a character literal
      line_comment,   ///< // to the end of the line
      block_comment,  ///< /* ... */
      directive,      ///< a preprocessor line, from its #
      punct,          ///< an operator or punctuation; `a` and `b` are its first two characters
   };

   /// The words the layout looks at; every other name is `none`.
   enum class kw : std::uint8_t
   {
      none,
      if_, else_, for_, while_, do_, switch_, case_, default_, try_, catch_, finally_,
      return_, goto_, break_, continue_, throw_,
      class_, struct_, union_, enum_, namespace_, extern_, template_, typedef_, interface_, record_,
      public_, private_, protected_,
      throws_, extends_, implements_, permits_, new_, synchronized_, static_,
      const_, noexcept_, override_, final_, requires_, mutable_, volatile_, operator_, assert_,
      // names of types, for `int[] {` and the like
      type_name,
   };

   struct token
   {
      tok kind;
      kw word = kw::none;
      char a = 0;  ///< a punct's first character
      char b = 0;  ///< its second, or 0
      std::uint32_t begin = 0;
      std::uint32_t end = 0;
      bool operator==(const token&) const = default;
   };

   /// What goes on from one line into the next.
   enum class carry : std::uint8_t
   {
      none,
      block_comment,      ///< inside /* ... */
      raw_string,         ///< inside R"delimiter( ... )delimiter"
      text_block,         ///< inside a Java """ ... """
      string,             ///< inside a string a backslash continued
      character,          ///< inside a character literal a backslash continued
      line_comment,       ///< a // comment a backslash continued
      directive,          ///< a directive a backslash continued, or with a comment open in it
   };

   /// The lexer's state between lines.
   struct lexer_state
   {
      carry open = carry::none;
      std::string raw_delimiter;        ///< for raw_string: the delimiter between " and (
      bool directive_in_comment = false;  ///< a directive's block comment goes on (with directive)
      /// A directive's line comment goes on (with directive): its lines are comment to the end.
      bool directive_in_line_comment = false;
      bool operator==(const lexer_state&) const = default;
   };

   /// One line, lexed.
   struct lexed_line
   {
      /// How the line began: inside what the line before left open, or in code (`carry::none`).
      carry began = carry::none;
      /// Where what the line began inside ends on it (the offset just past it); the line's length
      /// when it goes on past the line. 0 where the line began in code.
      std::uint32_t carried_end = 0;
      std::vector<token> tokens;  ///< the tokens after that, in code
      bool comments = false;      ///< a comment or a directive is among them
   };

   /// Lexes `line` (without its line feed) after a line that left `state`, and updates `state` for
   /// the next. `out` is reused: its tokens are replaced.
   void lex_line(std::string_view line, language lang, lexer_state& state, lexed_line& out);

}  // namespace lorvi::layout
