// Everything the extended layout knows between two tokens: the constructs open around the token
// (braces of blocks and of initialisers, parentheses, brackets), the statement it belongs to, the
// control headers whose bodies are pending, and the branches of #if around it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "layout/lexer.h"

namespace lorvi::layout
{

   /// Lines `first` to `last` of a text, counted from 1, both included.
   struct line_range
   {
      std::size_t first = 1;
      std::size_t last = 1;
      bool operator==(const line_range&) const = default;
   };

   /// How the extended layout is asked to lay a text out.
   struct options
   {
      int indent_width = 3;     ///< columns a level, 1 to 8
      bool use_tabs = false;    ///< indentation as tabs, then spaces
      int tab_width = 8;        ///< columns from one tab stop to the next, 1 to 16
      language lang = language::c_family;
      /// The lines that may change; without it, all of them. Every other line keeps its bytes, while
      /// the layout of the lines asked for is the one the whole text gives them.
      std::optional<std::vector<line_range>> lines;
      bool operator==(const options&) const = default;
   };

   /// What an open brace is.
   enum class block : std::uint8_t
   {
      none,         ///< not a brace: a parenthesis or bracket
      plain,        ///< a block statement
      function,     ///< a function's body, or a macro's that stands for one
      control,      ///< the body of if, for, while, do, else, try, catch, ...
      class_like,   ///< class, struct, union, interface, record: access specifiers one level out
      enum_like,    ///< an enum's members, one a line or several
      namespace_like,  ///< namespace and extern "C"
      switch_like,  ///< a switch: its case labels one level out
      lambda,       ///< a block inside an expression (a lambda, an anonymous class): the statement
      ///< it is in goes on after it
      initializer,  ///< a braced initialiser, not a block at all
   };

   /// The statement being read in a block.
   struct statement
   {
      bool open = false;       ///< a token of it has been seen
      int level = 0;           ///< the level of the line it began on
      int tokens = 0;          ///< its tokens so far, at its own depth
      token first{};           ///< its first token
      token second{};          ///< and its second
      token last{};            ///< its last token, at any depth
      bool has_equals = false;    ///< an = at its own depth
      bool value_is_new = false;  ///< what follows that = begins with `new`
      bool has_group = false;     ///< a ( ... ) closed at its own depth
      bool class_head = false;    ///< class, struct, union, enum, interface, namespace ... at its depth
      kw class_word = kw::none;   ///< which
      int class_names = 0;        ///< plain names after it, before a : or ( (struct stat st has two)
      bool class_macro = false;   ///< the first of them is in capitals: a macro (class EXPORT Name)
      bool class_names_done = false;  ///< a : < or ( came after them
      bool new_expression = false;  ///< `new` at its own depth (an anonymous class may follow)
      bool do_tail = false;    ///< the `while (...)` that ends a do statement
      bool case_label = false; ///< a case or default label, up to its colon or arrow
      int template_depth = 0;  ///< inside the < > of a template header
      int header_tokens = 0;   ///< its tokens up to the > that closed a template header
      bool operator_name = false;  ///< after `operator`, up to its parameters: = < > are its name
      bool opened_paren = false;   ///< a ( at its own depth has been seen
      bool ctor_init = false;  ///< after the : that begins a constructor's initialisers
      bool macro_after_group = false;  ///< its last token is a name in capitals after a call's )
      bool first_is_macro = false;     ///< its first token is a name in capitals
      bool operator==(const statement&) const = default;
   };

   /// A control header whose body is pending or just ended: if, else, for, while, do, switch, try,
   /// catch, finally, synchronized.
   struct control
   {
      kw word;
      int level;          ///< the level of the header's line; the body is one deeper
      bool done = false;  ///< its body has ended: an else or a do's while may still follow
      int column = 0;     ///< for an else, the column of the input line it stood on
      bool operator==(const control&) const = default;
   };

   /// A parenthesis, bracket or brace that is open.
   struct frame
   {
      char bracket = '{';        ///< '(', '[' or '{'
      block kind = block::none;  ///< for a brace
      int line_level = 0;        ///< the level of the line it opened on
      int inner = 0;             ///< for a block, the level of its statements; for an initialiser,
      ///< of its rows
      bool rows_below = false;   ///< an initialiser that goes on past the line it opened on
      bool control_paren = false;  ///< the parentheses of a control header
      kw control_word = kw::none;  ///< of which
      bool after_call_like = false;  ///< the parenthesis follows a name, a ) or a ]: a call or a
      ///< declarator, not a group or a cast
      bool after_array_like = false;  ///< the bracket follows a name or a type: not a lambda's
      bool body_of_control = false;   ///< a block that is the body of the innermost control
      bool extern_block = false;      ///< extern "C" {
      bool switch_paren = false;      ///< the parentheses after `switch`
      bool requires_paren = false;    ///< the parentheses after `requires`
      bool began_line = false;        ///< the bracket was the first on its output line
      bool requirements = false;      ///< the body of a requires expression: a { e } in it is a
      ///< requirement, not a block
      bool in_expression = false;     ///< a block inside an expression: the statement goes on after
      int label_column = -1;          ///< for a switch's block: the column of the input line of its
      ///< last case label, -1 before the first
      std::size_t controls_base = 0;  ///< for a block: the controls below it belong to outer blocks
      statement outer;           ///< for a block: the statement of the block around it, as it was
      bool operator==(const frame&) const = default;
   };

   /// The state the structure pass keeps, and the printer's per line.
   struct layout_state
   {
      options opts;
      lexer_state lexer;
      std::vector<frame> frames;      ///< open constructs, outermost first
      std::vector<control> controls;  ///< of all open blocks, innermost last
      statement stmt;                 ///< the statement being read in the innermost block
      int root_level = 0;             ///< the level of the file's own statements
      int block_index = -1;           ///< the innermost block among the frames, -1 for none

      // #if branches: a copy of the structure at each #if, and at the end of its first branch.
      struct structure_copy
      {
         std::vector<frame> frames;
         std::vector<control> controls;
         statement stmt;
         bool operator==(const structure_copy&) const = default;
      };
      struct if_branch
      {
         structure_copy at_start;
         structure_copy after_first;
         bool past_first = false;  ///< a later branch is being read
         bool dead = false;        ///< #if 0: the branch is copied as it stands
         bool copied = true;       ///< the structure was copied at the #if (not where it is too deep)
         bool operator==(const if_branch&) const = default;
      };
      std::vector<if_branch> ifs;
      int dead_depth = 0;  ///< #if nesting inside a dead branch

      // The line being written.
      std::string pending;            ///< the output line being made
      bool line_has_code = false;     ///< a code token is on the output line
      bool line_open = false;         ///< something is on the output line
      token prev_code{};              ///< the last code token written (comments aside)
      bool prev_block_open = false;   ///< it was the { of a block
      bool prev_block_close = false;  ///< it was the } of a block
      block prev_closed = block::none;  ///< the kind of block it closed
      bool prev_statement_end = false;  ///< it was a ; that ended a statement
      bool prev_label_end = false;      ///< it was the colon of a label
      bool prev_rows_close = false;     ///< it was the } of an initialiser of rows
      int comment_column = 0;           ///< where a block comment that goes on began
      int line_level = 0;               ///< the level of the output line being written
      bool closed_call_like = false;    ///< the last ) closed a call's or a declarator's parentheses
      bool closed_array_like = false;   ///< the last ] closed a subscript or an array's brackets
      bool closed_switch = false;       ///< the last ) closed a switch's parentheses
      bool closed_requires = false;     ///< the last ) closed a requires expression's parameters
      /// After a -> that follows a ) (a trailing return type, which a body may follow): how many
      /// brackets were open then; -1 when there is none.
      int arrow_frames = -1;
      bool input_line_start = true;     ///< no code token of the input line has been taken yet
      bool token_begins_line = false;   ///< the token being taken is the first on its output line
      int input_column = 0;             ///< where the input line's text begins

      // Lines kept as they stand: those of a region that a comment turned the layout off for, and
      // those outside the ranges asked for. Their layout is made all the same, for what follows,
      // and not written.
      std::size_t line_number = 0;    ///< of the input line being read, from 1
      std::size_t next_range = 0;     ///< the first range of opts.lines that may still come
      bool layout_off = false;        ///< inside a region: the last marker said off
      bool muted = false;             ///< the input line is kept: its layout is not written
      /// Lines laid out among lines kept: indented as the kept lines around them are. The columns
      /// by which the last kept line that began a statement stands off its own layout, and, for
      /// the line being read, whether it begins with such a statement and at which level.
      int context_shift = 0;
      bool line_begins_statement = false;
      int line_statement_level = 0;
      bool operator==(const layout_state&) const = default;
   };

}  // namespace lorvi::layout
