// The structure: what each brace, parenthesis and colon is, which statement each token belongs
// to, where an output line must end, and how deep each line goes.
#include <algorithm>

#include "layout/engine.h"

namespace lorvi::layout
{
   namespace
   {

      bool is_code(const token& t)
      {
         return t.kind != tok::line_comment && t.kind != tok::block_comment;
      }

      bool is_punct(const token& t, char a, char b = 0)
      {
         return t.kind == tok::punct && t.a == a && t.b == b;
      }

      bool is_word(const token& t, kw w)
      {
         return t.kind == tok::identifier && t.word == w;
      }

      /// Headers whose parentheses are followed by a body.
      bool takes_parenthesised_header(kw w)
      {
         return w == kw::if_ || w == kw::for_ || w == kw::while_ || w == kw::switch_ ||
            w == kw::catch_ || w == kw::synchronized_;
      }

      bool is_access(kw w)
      {
         return w == kw::public_ || w == kw::private_ || w == kw::protected_;
      }

      /// A name with no lower-case letter: a macro, by the usual convention.
      bool in_capitals(const token& t, std::string_view text)
      {
         for (std::uint32_t k = t.begin; k < t.end; ++k)
         {
            if (text[k] >= 'a' && text[k] <= 'z') return false;
         }
         return true;
      }

      /// Words a goto label may be: names, and final and override, which are names but after a
      /// declarator (goto final; ... final:).
      bool may_be_label(kw w)
      {
         return w == kw::none || w == kw::final_ || w == kw::override_;
      }

      /// The > that closes a template's arguments, or two or three of them at once.
      bool closes_angle(const token& t)
      {
         return t.kind == tok::punct && t.a == '>' && (t.b == 0 || (t.b == '>' && t.end - t.begin == 2));
      }

      /// A token after which an expression is complete: a line that ends with one may be a whole
      /// statement without its semicolon (a macro call on a line of its own).
      bool completes(const token& t)
      {
         switch (t.kind)
         {
         case tok::identifier:
            return t.word == kw::none || t.word == kw::type_name || t.word == kw::const_ ||
               t.word == kw::override_ || t.word == kw::final_ || t.word == kw::noexcept_;
         case tok::number:
         case tok::string:
         case tok::character:
            return true;
         case tok::punct:
            return ((t.a == ')' || t.a == ']' || t.a == '}') && t.b == 0) || closes_angle(t);
         default:
            return false;
         }
      }

      /// A token that inside a statement does no more than go on with it: no bracket, no end of a
      /// statement or a label, no = and no < or >, no word that begins a class or names an operator.
      bool goes_along(const token& t)
      {
         switch (t.kind)
         {
         case tok::number:
         case tok::string:
         case tok::character:
            return true;
         case tok::identifier:
            switch (t.word)
            {
            case kw::none:
            case kw::type_name:
            case kw::const_:
            case kw::volatile_:
            case kw::static_:
            case kw::mutable_:
            case kw::noexcept_:
            case kw::override_:
            case kw::final_:
               return true;
            default:
               return false;
            }
         case tok::punct:
            switch (t.a)
            {
            case '(':
            case ')':
            case '[':
            case ']':
            case '{':
            case '}':
            case ';':
            case ',':
            case '<':
            case '>':
               return false;
            case ':':
               return t.b == ':';
            case '=':
               return t.b != 0;
            case '-':
               return t.b != '>';
            default:
               return true;
            }
         default:
            return false;
         }
      }

      /// Words that go on with the declaration of the line before.
      bool continues_declaration(kw w)
      {
         return w == kw::throws_ || w == kw::extends_ || w == kw::implements_ || w == kw::permits_ ||
            w == kw::const_ || w == kw::noexcept_ || w == kw::override_ || w == kw::final_ ||
            w == kw::requires_ || w == kw::mutable_ || w == kw::volatile_;
      }

   }  // namespace

   int engine::innermost_block() const
   {
      return s_.block_index;
   }

   void engine::find_innermost_block()
   {
      s_.block_index = -1;
      for (int i = static_cast<int>(s_.frames.size()) - 1; i >= 0; --i)
      {
         const frame& f = s_.frames[static_cast<std::size_t>(i)];
         if (f.bracket == '{' && f.kind != block::initializer)
         {
            s_.block_index = i;
            return;
         }
      }
   }

   bool engine::at_block_depth() const
   {
      // The innermost block is the innermost frame (the frames' count against its index costs a
      // division by the size of a frame).
      if (s_.frames.empty()) return true;
      const frame& f = s_.frames.back();
      return f.bracket == '{' && f.kind != block::initializer;
   }

   int engine::base_level() const
   {
      const int b = innermost_block();
      const int inner = b < 0 ? s_.root_level : s_.frames[static_cast<std::size_t>(b)].inner;
      const std::size_t base = b < 0 ? 0 : s_.frames[static_cast<std::size_t>(b)].controls_base;
      // Each control's body is the statement of the one above it: when the innermost is done, all
      // of them are.
      if (s_.controls.size() > base && !s_.controls.back().done) return s_.controls.back().level + 1;
      return inner;
   }

   int engine::continuation_level() const
   {
      // Inside an initialiser of rows, a row's own continuation goes one in from the rows for
      // each bracket open in it.
      const int b = innermost_block();
      for (std::size_t k = s_.frames.size(); k > static_cast<std::size_t>(b + 1); --k)
      {
         const frame& f = s_.frames[k - 1];
         if (f.kind == block::initializer) return f.inner + static_cast<int>(s_.frames.size() - k);
      }
      // One level for each parenthesis and bracket open, and one for the value after an =: what is
      // inside goes further in than what holds it.
      const int open = static_cast<int>(s_.frames.size()) - (b + 1);
      // (return (a  /  ? b : c): what is inside the group goes in as a value does.)
      const bool value = (s_.stmt.has_equals && !s_.stmt.value_is_new) ||
         (is_word(s_.stmt.first, kw::return_) && is_punct(s_.stmt.second, '('));
      const int by_depth = s_.stmt.level + std::max(1, open + (value ? 1 : 0));
      // And one in from the line that opened the innermost parenthesis, where that line went on
      // a statement further in itself (return (T)  /  make(a,  /  b)); not where a call's
      // parenthesis began that line (f  /  (a,  /  b)), whose lines go on at its level.
      if (open <= 0) return by_depth;
      const frame& innermost = s_.frames.back();
      if (innermost.began_line && innermost.after_call_like) return by_depth;
      return std::max(by_depth, innermost.line_level + 1);
   }

   bool engine::in_initializer() const
   {
      return !s_.frames.empty() && s_.frames.back().kind == block::initializer;
   }

   const control* engine::pending_else() const
   {
      const int b = innermost_block();
      const std::size_t base = b < 0 ? 0 : s_.frames[static_cast<std::size_t>(b)].controls_base;
      if (s_.controls.size() <= base || s_.controls.back().done || s_.controls.back().word != kw::else_)
      {
         return nullptr;
      }
      return &s_.controls.back();
   }

   bool engine::in_parentheses() const
   {
      return std::any_of(s_.frames.begin(), s_.frames.end(),
         [](const frame& f)
         {
            return f.bracket == '(';
         });
   }

   bool engine::is_label_line(std::size_t i) const
   {
      const std::vector<token>& t = lexed_.tokens;
      const auto colon = [&](std::size_t k)
      {
         return k < t.size() && is_punct(t[k], ':');
      };
      if (t[i].kind != tok::identifier) return false;
      if (may_be_label(t[i].word) || is_access(t[i].word))
      {
         if (colon(i + 1)) return true;
         // Qt's "public slots:"
         return is_access(t[i].word) && i + 1 < t.size() && t[i + 1].kind == tok::identifier &&
            colon(i + 2);
      }
      return false;
   }

   bool engine::operator_is_a_name(std::size_t i) const
   {
      // In Java, operator is a name like any other (a parameter's, say); in C, or a text of no
      // known language, where what follows it cannot follow C++'s operator: f(operator),
      // operator.x, operator, y and operator = y (but operator,( and operator=() and
      // using B::operator=;).
      if (s_.opts.lang == language::java) return true;
      if (i + 1 >= lexed_.tokens.size()) return false;
      const token& next = lexed_.tokens[i + 1];
      if (is_punct(next, ')') || is_punct(next, ';') || is_punct(next, '.')) return true;
      const bool one_or_the_other = is_punct(next, ',') || is_punct(next, '=') || is_punct(next, '=', '=') ||
         is_punct(next, '!', '=');
      return one_or_the_other && i + 2 < lexed_.tokens.size() && !is_punct(lexed_.tokens[i + 2], '(') &&
         !is_punct(lexed_.tokens[i + 2], '<') && !is_punct(lexed_.tokens[i + 2], ';');
   }

   int engine::level_of_line(std::size_t i)
   {
      const token& t = lexed_.tokens[i];
      const int b = innermost_block();
      const frame* blk = b < 0 ? nullptr : &s_.frames[static_cast<std::size_t>(b)];
      if (is_punct(t, '}'))
      {
         for (std::size_t k = s_.frames.size(); k > 0; --k)
         {
            if (s_.frames[k - 1].bracket == '{') return s_.frames[k - 1].line_level;
         }
         return s_.root_level;
      }
      if (!is_code(t))
      {
         // A comment on a line of its own goes with what follows: a new statement, where the one
         // before could be whole.
         const bool whole = at_block_depth() && completes(s_.stmt.last) && !s_.stmt.has_equals;
         if (s_.stmt.open && !s_.stmt.case_label && !whole) return continuation_level();
         // After an else, a comment no further in than the else stood goes with the if that
         // follows on the chain (}else / /* c */ / if (b){).
         const control* chain = pending_else();
         if (!s_.stmt.open && s_.input_line_start && chain != nullptr && s_.input_column <= chain->column)
         {
            return chain->level;
         }
         const std::size_t base = blk ? blk->controls_base : 0;
         // In a switch, a comment before the first case label, or one that stands no further in
         // than the last label did, goes with the label that follows.
         if (!s_.stmt.open && blk != nullptr && blk->kind == block::switch_like &&
            b + 1 == static_cast<int>(s_.frames.size()) && s_.controls.size() == base &&
            s_.input_line_start && (blk->label_column < 0 || s_.input_column <= blk->label_column))
         {
            return blk->inner - 1;
         }
         return base_level();
      }
      if (is_punct(t, '{'))
      {
         const block kind = classify_brace(i);
         if (kind != block::initializer)
         {
            // A lambda's, an anonymous class's or a requires expression's body, at the level of
            // the line it follows; where that line went on a statement whose brackets are all
            // closed, at the statement's.
            if (kind == block::lambda) return at_block_depth() && s_.stmt.open ? s_.stmt.level : s_.line_level;
            if (s_.stmt.open) return s_.stmt.level;
            // The body of a control, at the control's level; else a block of its own.
            const std::size_t base = blk ? blk->controls_base : 0;
            if (s_.controls.size() > base && !s_.controls.back().done) return s_.controls.back().level;
            return base_level();
         }
         if (in_initializer()) return s_.frames.back().inner;
         return s_.stmt.open ? continuation_level() : base_level();
      }
      if (in_initializer()) return s_.frames.back().inner;
      if ((is_punct(t, ')') || is_punct(t, ']')) && !s_.frames.empty() &&
         s_.frames.back().bracket == (t.a == ')' ? '(' : '['))
      {
         return s_.frames.back().line_level;  // a closing parenthesis on a line of its own
      }
      if (s_.stmt.open) return continuation_level();
      // The else of an if, the while of a do, the catch of a try: at their level.
      const std::size_t base = blk ? blk->controls_base : 0;
      if (s_.controls.size() > base && s_.controls.back().done)
      {
         const control& c = s_.controls.back();
         if ((is_word(t, kw::else_) && c.word == kw::if_) || (is_word(t, kw::while_) && c.word == kw::do_) ||
            ((is_word(t, kw::catch_) || is_word(t, kw::finally_)) &&
               (c.word == kw::try_ || c.word == kw::catch_)))
         {
            return c.level;
         }
      }
      // An if on the line after an else, and no further in than the else stood, goes on the
      // chain at the else's level (}else / if (b){); one further in is the else's body.
      const control* chain = pending_else();
      if (is_word(t, kw::if_) && is_word(s_.prev_code, kw::else_) && chain != nullptr &&
         s_.input_column <= chain->column)
      {
         return chain->level;
      }
      // A new statement.
      const bool in_switch = blk != nullptr && blk->kind == block::switch_like;
      if ((is_word(t, kw::case_) || is_word(t, kw::default_)) && in_switch)
      {
         // Where the label begins its input line, that line's column.
         bool first = true;
         for (std::size_t k = 0; k < i && first; ++k) first = !is_code(lexed_.tokens[k]);
         if (first) s_.frames[static_cast<std::size_t>(b)].label_column = s_.input_column;
         return blk->inner - 1;
      }
      if (is_label_line(i))
      {
         if (blk != nullptr && blk->kind == block::class_like) return blk->inner - 1;
         if (!is_access(t.word)) return 0;  // a goto label: the first column
      }
      return base_level();
   }

   block engine::classify_brace(std::size_t i) const
   {
      const statement& st = s_.stmt;
      const token& prev = s_.prev_code;
      const int b = innermost_block();
      const std::size_t base = b < 0 ? 0 : s_.frames[static_cast<std::size_t>(b)].controls_base;
      if (in_initializer()) return block::initializer;
      // { e } -> C; in a requires expression: a requirement, kept as it is written.
      if (!st.open && b >= 0 && s_.frames[static_cast<std::size_t>(b)].requirements)
      {
         return block::initializer;
      }
      const bool in_parens = !at_block_depth();
      const bool expression = in_parens || st.has_equals || st.new_expression ||
         is_word(st.first, kw::return_) || is_word(st.first, kw::throw_);
      // The body after a trailing return type: [](int a) -> bool {, auto f() -> Node* {
      if (s_.arrow_frames == static_cast<int>(s_.frames.size()))
      {
         return expression ? block::lambda : block::function;
      }
      if (!st.open)
      {
         // A statement of its own: a block, the body of a pending control, or a case's block.
         if (s_.controls.size() > base && !s_.controls.back().done)
         {
            return s_.controls.back().word == kw::switch_ ? block::switch_like : block::control;
         }
         return block::plain;
      }
      if (is_punct(prev, ')'))
      {
         if (s_.closed_switch) return block::switch_like;  // a switch expression
         if (!s_.closed_call_like) return block::initializer;  // a compound literal: (type){...}
         return expression ? block::lambda : block::function;
      }
      if (is_punct(prev, ']')) return s_.closed_array_like ? block::initializer : block::lambda;
      // A member function's ref-qualifier: str() && {
      const bool ref = is_punct(prev, '&') || is_punct(prev, '&', '&');
      if (ref && st.has_group && !st.has_equals) return expression ? block::lambda : block::function;
      if (is_punct(prev, '-', '>')) return block::lambda;
      if (prev.kind == tok::identifier || closes_angle(prev))
      {
         // struct stat st {}: a struct's type, then a variable with its initialiser.
         // Not after a base list (class x_t ZMQ_FINAL : public b {), nor after class itself,
         // where the first name is a macro in any case (class Net_API A {).
         const bool variable = st.class_names >= 2 && !st.class_macro && !st.class_names_done &&
            st.class_word != kw::class_;
         if (st.class_head && !st.has_equals && !variable && !in_parens)
         {
            switch (st.class_word)
            {
            case kw::enum_:
               return block::enum_like;
            case kw::namespace_:
            case kw::extern_:
               return block::namespace_like;
            default:
               return block::class_like;
            }
         }
         if (st.ctor_init) return block::initializer;  // a member's in a constructor's initialisers
         // The default value of a Java annotation's element: int[] more() default {1, 2};
         if (is_word(prev, kw::default_) && s_.opts.lang != language::c_family) return block::initializer;
         // void f() const {; in an expression, [&]() mutable { (but f(a).g(T{1}) is a T's).
         if (st.has_group && !st.has_equals && !expression) return block::function;
         if (st.has_group && (is_word(prev, kw::mutable_) || is_word(prev, kw::noexcept_)))
         {
            return block::lambda;
         }
         // In an expression, a macro in capitals after the parameters: []() NO_ANALYSIS {
         if (expression && st.macro_after_group) return block::lambda;
         if (is_word(prev, kw::static_) && st.tokens == 1) return block::plain;  // Java's static { }
         // A Java enum constant's own body, with no arguments: CLOSED { ... },
         if (st.tokens == 1 && s_.opts.lang != language::c_family && b >= 0 &&
            s_.frames[static_cast<std::size_t>(b)].kind == block::enum_like)
         {
            return block::class_like;
         }
         // A name alone on the line before, at a block's depth: a macro that ends a function's
         // head (an attribute such as NO_THREAD_SAFETY_ANALYSIS under it) or stands for one.
         if (st.tokens == 1 && i == 0 && !in_parens) return block::function;
         // A macro in capitals alone before a brace among statements: a loop or a block it heads
         // (Q_FOREVER {, QBENCHMARK {).
         const block around = b < 0 ? block::none : s_.frames[static_cast<std::size_t>(b)].kind;
         const bool among_statements = around == block::function || around == block::control ||
            around == block::plain || around == block::lambda;
         if (st.tokens == 1 && st.first_is_macro && !in_parens && among_statements) return block::plain;
         return block::initializer;
      }
      if (prev.kind == tok::string && st.class_head && st.class_word == kw::extern_)
      {
         return block::namespace_like;
      }
      // The body after a constructor's initialisers, the last of them braced: : v_{v} {
      if (is_punct(prev, '}') && st.ctor_init) return block::function;
      return block::initializer;
   }

   inline bool engine::may_break_before(const token& t) const
   {
      const bool brace = t.kind == tok::punct && (t.a == '{' || t.a == '}') && t.b == 0;
      return brace || s_.prev_block_open || s_.prev_statement_end || s_.prev_label_end ||
         s_.prev_block_close;
   }

   bool engine::breaks_before(std::size_t i, std::string_view text) const
   {
      (void)text;
      const token& t = lexed_.tokens[i];
      // A # that begins a line is a directive.
      if (!is_code(t) || is_punct(t, '#') || is_punct(t, '#', '#')) return false;
      // Inside parentheses, no line break where the text had no blank: a macro may stringify it.
      // That holds in whatever they hold too: an initialiser, a lambda and the blocks in its body
      // (f({a,  /  b}), f([]{}), f([]{ if (x) { y = T{1,  /  2}; } })).
      const bool touching = i > 0 && lexed_.tokens[i - 1].end == t.begin;
      if (touching && in_parentheses()) return false;
      if (s_.prev_block_open || s_.prev_statement_end || s_.prev_label_end) return true;
      if (is_punct(t, '}'))
      {
         for (std::size_t k = s_.frames.size(); k > 0; --k)
         {
            const frame& f = s_.frames[k - 1];
            if (f.bracket != '{') continue;
            return f.kind != block::initializer || f.rows_below;
         }
         return false;
      }
      if (is_punct(t, '{'))
      {
         // An empty body inside parentheses keeps its line: f(new T() {}, t), f([] {}).
         const bool empty = i + 1 < lexed_.tokens.size() && is_punct(lexed_.tokens[i + 1], '}') &&
            lexed_.tokens[i + 1].begin == t.end;
         if (empty && in_parentheses()) return false;
         return classify_brace(i) != block::initializer;
      }
      if (s_.prev_block_close)
      {
         if ((s_.prev_closed == block::class_like || s_.prev_closed == block::enum_like) &&
            s_.opts.lang != language::java)
         {
            return false;  // } name; of a struct, an enum
         }
         return !(is_punct(t, ';') || is_punct(t, ',') || is_punct(t, ')') || is_punct(t, ']') ||
            is_punct(t, '(') || is_punct(t, '.'));
      }
      return false;
   }

   void engine::end_statement()
   {
      s_.stmt = statement{};
      const int b = innermost_block();
      const std::size_t base = b < 0 ? 0 : s_.frames[static_cast<std::size_t>(b)].controls_base;
      if (s_.controls.size() > base && !s_.controls.back().done) s_.controls.back().done = true;
   }

   void engine::resolve_done_controls(const token& t)
   {
      if (s_.stmt.open) return;
      const int b = innermost_block();
      const std::size_t base = b < 0 ? 0 : s_.frames[static_cast<std::size_t>(b)].controls_base;
      while (s_.controls.size() > base && s_.controls.back().done)
      {
         const control c = s_.controls.back();
         if (is_word(t, kw::else_) && c.word == kw::if_) return;  // take() pairs them
         if (is_word(t, kw::while_) && c.word == kw::do_) return;
         if ((is_word(t, kw::catch_) || is_word(t, kw::finally_)) &&
            (c.word == kw::try_ || c.word == kw::catch_))
         {
            return;
         }
         s_.controls.pop_back();
         // The control's whole statement was the body of the one around it.
         if (s_.controls.size() > base && !s_.controls.back().done) s_.controls.back().done = true;
      }
   }

   bool engine::ends_without_semicolon(const token& next) const
   {
      const statement& st = s_.stmt;
      if (!st.open || st.case_label) return false;
      if (!at_block_depth()) return false;  // inside ( [ or an initialiser
      // template <...> whole on its line: the declaration it heads begins on the next, with
      // whatever word (const, requires, [[nodiscard]]).
      if (is_word(st.first, kw::template_) && st.template_depth == 0 &&
         st.tokens == st.header_tokens)
      {
         return true;
      }
      // An annotation whole on its line (@Name, @Name(...)): the declaration it belongs to begins
      // on the next, with whatever word (final, <T>).
      if (s_.opts.lang != language::c_family && is_punct(st.first, '@') && st.second.kind == tok::identifier &&
         (st.tokens == 2 || (st.tokens == 3 && is_punct(st.last, ')'))) && !is_punct(next, '('))
      {
         return true;
      }
      // A macro in capitals alone on its line (SQLITE_EXTENSION_INIT1): what follows begins anew,
      // whatever its first word (const int n = 1;).
      if (st.tokens == 1 && st.first_is_macro && next.kind == tok::identifier) return true;
      // A name, or an annotation's @, begins a statement of its own.
      const bool annotation = is_punct(next, '@') && s_.opts.lang != language::c_family;
      if ((next.kind != tok::identifier && !annotation) || continues_declaration(next.word))
      {
         return false;
      }
      // static / int f(...): the storage class on a line of its own, the declaration after it.
      if (st.tokens == 1 && is_word(st.first, kw::static_)) return true;
      // After an = the value goes on; after a cast, what is cast.
      if (st.has_equals) return false;
      if (is_punct(st.last, ')') && !s_.closed_call_like) return false;
      // static void * / name(...): a declaration's type, on a line of its own.
      if ((is_punct(st.last, '*') || is_punct(st.last, '&')) &&
         st.first.kind == tok::identifier && !is_word(st.first, kw::return_))
      {
         return true;
      }
      return completes(st.last);
   }

   void engine::start_statement(const token& t, const token& before, std::size_t i)
   {
      s_.stmt = statement{};
      s_.stmt.open = true;
      s_.stmt.level = s_.line_level;
      s_.stmt.first = t;
      const int b = innermost_block();
      const std::size_t base = b < 0 ? 0 : s_.frames[static_cast<std::size_t>(b)].controls_base;
      // else if: the if is the else's body, at the else's own level, where its line is.
      const control* chain = pending_else();
      if (is_word(t, kw::if_) && is_word(before, kw::else_) && chain != nullptr &&
         s_.line_level == chain->level)
      {
         s_.stmt.level = chain->level;
         s_.controls.pop_back();
      }
      else if ((takes_parenthesised_header(t.word) || is_word(t, kw::do_) || is_word(t, kw::try_)) &&
         s_.controls.size() > base && !s_.controls.back().done && s_.line_level < base_level())
      {
         // A control on the line of the one whose body it is (else switch, if (a) for): its own
         // body one level further in, as where it stood on a line of its own.
         s_.stmt.level = base_level();
      }
      if (is_word(t, kw::case_)) s_.stmt.case_label = true;
      // default: and default ->, not Java's default methods
      if (is_word(t, kw::default_) && i + 1 < lexed_.tokens.size() &&
         (is_punct(lexed_.tokens[i + 1], ':') || is_punct(lexed_.tokens[i + 1], '-', '>')))
      {
         s_.stmt.case_label = true;
      }
   }

   void engine::take_open_brace(block kind, const token& before)
   {
      s_.arrow_frames = -1;
      frame f;
      f.bracket = '{';
      f.kind = kind;
      f.line_level = s_.line_level;
      f.inner = s_.line_level + 1;
      if (kind == block::initializer)
      {
         s_.frames.push_back(f);
         return;
      }
      const int b = innermost_block();
      const std::size_t base = b < 0 ? 0 : s_.frames[static_cast<std::size_t>(b)].controls_base;
      f.body_of_control = !s_.stmt.open && s_.controls.size() > base && !s_.controls.back().done;
      f.in_expression = s_.stmt.open && kind == block::switch_like;
      f.extern_block = kind == block::namespace_like && s_.stmt.class_word == kw::extern_;
      f.requirements = (is_punct(before, ')') && s_.closed_requires) || is_word(before, kw::requires_);
      f.controls_base = s_.controls.size();
      f.outer = s_.stmt;
      s_.frames.push_back(f);
      s_.block_index = static_cast<int>(s_.frames.size()) - 1;
      s_.stmt = statement{};
      s_.prev_block_open = true;
   }

   void engine::take_close(const token& t)
   {
      (void)t;
      std::size_t k = s_.frames.size();
      while (k > 0 && s_.frames[k - 1].bracket != '{') --k;
      if (k == 0)
      {
         end_statement();  // a } that closes nothing ends the statement before it
         return;
      }
      const frame f = s_.frames[k - 1];
      s_.frames.resize(k - 1);
      find_innermost_block();
      if (f.kind == block::initializer)
      {
         s_.prev_rows_close = f.rows_below;
         return;
      }
      s_.stmt = f.outer;
      s_.controls.resize(std::min(s_.controls.size(), f.controls_base));
      s_.prev_block_close = true;
      s_.prev_closed = f.kind;
      const int b = innermost_block();
      const std::size_t base = b < 0 ? 0 : s_.frames[static_cast<std::size_t>(b)].controls_base;
      if (f.body_of_control)
      {
         if (s_.controls.size() > base) s_.controls.back().done = true;
         return;
      }
      if (f.kind == block::lambda || f.in_expression) return;
      if ((f.kind == block::class_like || f.kind == block::enum_like) &&
         s_.opts.lang != language::java)
      {
         return;  // the declaration goes on to its semicolon: } name;
      }
      end_statement();
   }

   void engine::take_colon(const token& t)
   {
      (void)t;
      if (!at_block_depth()) return;  // in ( [ or an initialiser: ?: and for
      const statement& st = s_.stmt;
      bool label = st.case_label;
      if (!label && st.tokens == 2 && st.first.kind == tok::identifier &&
         (may_be_label(st.first.word) || is_access(st.first.word)))
      {
         label = true;
      }
      if (!label && st.tokens == 3 && is_access(st.first.word) && st.second.kind == tok::identifier)
      {
         label = true;
      }
      if (!label)
      {
         // A(int v) : v_{v}, w_(v): a constructor's initialisers follow.
         if (st.has_group && !st.has_equals && !st.class_head) s_.stmt.ctor_init = true;
         return;
      }
      s_.stmt = statement{};
      s_.prev_label_end = true;
   }

   void engine::follows_code(const token& t)
   {
      s_.prev_block_open = s_.prev_block_close = s_.prev_statement_end = s_.prev_label_end = false;
      s_.prev_rows_close = false;
      s_.prev_closed = block::none;
      s_.prev_code = t;
   }

   inline void engine::take(std::size_t i, std::string_view text)
   {
      const token& t = lexed_.tokens[i];
      if (!is_code(t)) return;
      statement& open_stmt = s_.stmt;
      if (t.kind == tok::identifier)
      {
         // A macro in capitals after a call's or a lambda's parameters, as an attribute.
         open_stmt.macro_after_group = t.word == kw::none && is_punct(s_.prev_code, ')') &&
            s_.closed_call_like && in_capitals(t, text);
      }
      // Most tokens are names, numbers, literals and operators in the middle of a statement: they
      // change little.
      if (goes_along(t) && open_stmt.open && !open_stmt.operator_name && open_stmt.template_depth == 0 &&
         (!open_stmt.class_head || open_stmt.class_names_done))
      {
         follows_code(t);
         open_stmt.last = t;
         if (at_block_depth() && ++open_stmt.tokens == 2) open_stmt.second = t;
         return;
      }
      take_other(i, text);
   }

   void engine::take_other(std::size_t i, std::string_view text)
   {
      const token& t = lexed_.tokens[i];
      const int b = innermost_block();
      const bool at_depth = at_block_depth();
      const std::size_t base = b < 0 ? 0 : s_.frames[static_cast<std::size_t>(b)].controls_base;
      const token before = s_.prev_code;
      // What a brace is, from what came before it.
      const block brace = is_punct(t, '{') ? classify_brace(i) : block::none;
      follows_code(t);

      // else, a do's while, catch and finally after the body they follow.
      if (!s_.stmt.open && s_.controls.size() > base && s_.controls.back().done)
      {
         control& c = s_.controls.back();
         if (is_word(t, kw::else_) && c.word == kw::if_)
         {
            c = control{kw::else_, c.level, false, s_.input_column};
            return;
         }
         if ((is_word(t, kw::catch_) || is_word(t, kw::finally_)) &&
            (c.word == kw::try_ || c.word == kw::catch_))
         {
            const int level = c.level;
            s_.controls.pop_back();
            if (is_word(t, kw::finally_))
            {
               s_.controls.push_back({kw::finally_, level, false});
               return;
            }
            start_statement(t, before, i);
            s_.stmt.level = level;
            s_.stmt.tokens = 1;
            return;
         }
         if (is_word(t, kw::while_) && c.word == kw::do_)
         {
            const int level = c.level;
            s_.controls.pop_back();
            start_statement(t, before, i);
            s_.stmt.level = level;
            s_.stmt.do_tail = true;
            s_.stmt.tokens = 1;
            return;
         }
      }
      // A brace is no statement's first token: a block's is its own, a statement's body is its
      // control's.
      if (is_punct(t, '{'))
      {
         if (s_.stmt.open) s_.stmt.last = t;
         take_open_brace(brace, before);
         return;
      }
      if (is_punct(t, '}'))
      {
         take_close(t);
         s_.stmt.last = t;
         return;
      }
      const bool try_with_resources =
         is_word(t, kw::try_) && i + 1 < lexed_.tokens.size() && is_punct(lexed_.tokens[i + 1], '(');
      if (!s_.stmt.open)
      {
         start_statement(t, before, i);
         // A macro that may head a block: Q_FOREVER {
         s_.stmt.first_is_macro = t.kind == tok::identifier && t.word == kw::none && in_capitals(t, text);
         // Words that head a body of their own: the statement is the header alone.
         if (is_word(t, kw::else_) || is_word(t, kw::do_) || (is_word(t, kw::try_) && !try_with_resources) ||
            is_word(t, kw::finally_))
         {
            const int level = s_.stmt.level;
            s_.stmt = statement{};
            s_.controls.push_back({t.word, level, false, s_.input_column});
            return;
         }
      }
      statement& st = s_.stmt;
      st.last = t;
      if (at_depth)
      {
         ++st.tokens;
         if (st.tokens == 2) st.second = t;
      }
      // operator= and the like: the name's punctuation is no operator of the statement.
      if (is_word(t, kw::operator_) && !operator_is_a_name(i)) st.operator_name = true;
      if (st.operator_name && t.kind == tok::punct && !(t.a == '(' && t.b == 0) &&
         !(t.a == ';' || t.a == '{' || t.a == '}' || t.a == ','))
      {
         return;
      }
      if (st.operator_name && t.kind == tok::punct && t.a != '(') st.operator_name = false;
      const bool after_operator_name = st.operator_name && is_punct(t, '(');
      if (after_operator_name) st.operator_name = false;
      // template < ... >: its parameters, defaults and all, say nothing of the declaration after.
      if (at_depth && t.kind == tok::punct && is_word(st.first, kw::template_))
      {
         if (t.a == '<' && t.b == 0 && (st.template_depth > 0 || is_word(before, kw::template_)))
         {
            ++st.template_depth;
            return;
         }
         if (st.template_depth > 0 && closes_angle(t))
         {
            st.template_depth = std::max(0, st.template_depth - (t.b == '>' ? 2 : 1));
            if (st.template_depth == 0)
            {
               st.header_tokens = st.tokens;
               st.has_equals = st.has_group = st.class_head = st.new_expression = false;
               st.class_word = kw::none;
            }
            return;
         }
      }
      // The class's own name is over at a base list, template arguments, parentheses, or a word
      // such as extends or final.
      if (st.class_head && st.class_names > 0 &&
         ((t.kind == tok::punct && (t.a == ':' || t.a == '<' || t.a == '(') && t.b == 0) ||
            (t.kind == tok::identifier && t.word != kw::none)))
      {
         st.class_names_done = true;
      }
      if (t.kind == tok::punct)
      {
         // -> after parameters: a trailing return type, up to the body, a , or a ;.
         const int open_now = static_cast<int>(s_.frames.size());
         if (t.a == '-' && t.b == '>')
         {
            s_.arrow_frames = is_punct(before, ')') ? open_now : -1;
         }
         else if ((t.a == ',' || t.a == ';') && t.b == 0 && s_.arrow_frames == open_now)
         {
            s_.arrow_frames = -1;
         }
         if ((t.a == '(' || t.a == '[') && t.b == 0)
         {
            frame f;
            f.bracket = t.a;
            f.kind = block::none;
            f.line_level = s_.line_level;
            // return (T) x, case (1): no call (but throw() after a declarator lists what it throws).
            const bool keyword_before = is_word(before, kw::return_) || is_word(before, kw::case_);
            f.after_call_like = (before.kind == tok::identifier && !keyword_before) ||
               is_punct(before, ')') || is_punct(before, ']') || closes_angle(before) || after_operator_name;
            f.after_array_like = f.after_call_like && !is_word(before, kw::return_);
            // The header's parentheses: the first at its depth (if constexpr ( ... ) has a word
            // before them).
            // Java's synchronized is a method's modifier where no ( follows it.
            if (t.a == '(' && at_depth && !st.opened_paren &&
               (takes_parenthesised_header(st.first.word) || is_word(st.first, kw::try_)) &&
               !st.do_tail && (st.first.word != kw::synchronized_ || is_word(before, kw::synchronized_)))
            {
               f.control_paren = true;
               f.control_word = st.first.word;
            }
            if (t.a == '(' && at_depth) st.opened_paren = true;
            f.switch_paren = t.a == '(' && is_word(before, kw::switch_);
            f.requires_paren = t.a == '(' && is_word(before, kw::requires_);
            f.began_line = s_.token_begins_line;
            s_.frames.push_back(f);
            return;
         }
         if ((t.a == ')' || t.a == ']') && t.b == 0)
         {
            const char open = t.a == ')' ? '(' : '[';
            if (s_.frames.empty() || s_.frames.back().bracket != open) return;  // closes nothing
            const frame f = s_.frames.back();
            s_.frames.pop_back();
            if (static_cast<int>(s_.frames.size()) < s_.arrow_frames) s_.arrow_frames = -1;
            if (open == '(')
            {
               s_.closed_call_like = f.after_call_like;
               s_.closed_switch = f.switch_paren;
               s_.closed_requires = f.requires_paren;
            }
            if (open == '[') s_.closed_array_like = f.after_array_like;
            const bool back_at_depth = at_block_depth();
            if (back_at_depth && open == '(' && st.template_depth == 0) st.has_group = true;
            if (f.control_paren && back_at_depth)
            {
               // The header is whole; its body is the next statement.
               const int level = st.level;
               s_.stmt = statement{};
               s_.controls.push_back({f.control_word, level, false});
            }
            return;
         }
         if (!at_depth) return;
         if (t.a == ';' && t.b == 0)
         {
            end_statement();
            s_.prev_statement_end = true;
            return;
         }
         if (t.a == ',' && t.b == 0 && b >= 0 &&
            s_.frames[static_cast<std::size_t>(b)].kind == block::enum_like)
         {
            end_statement();  // an enumerator
            return;
         }
         if (t.a == ':' && t.b == 0)
         {
            take_colon(t);
            return;
         }
         if (t.a == '-' && t.b == '>' && st.case_label)
         {
            s_.stmt = statement{};  // case X -> the statement that follows, on its line
            return;
         }
         if (t.a == '=' && t.b == 0 && st.template_depth == 0) st.has_equals = true;
         return;
      }
      if (!at_depth || st.template_depth > 0) return;
      // The names after struct and the like, up to a base list or a parenthesis.
      // (a::b is one name)
      if (st.class_head && t.kind == tok::identifier && t.word == kw::none && !st.class_names_done &&
         !is_punct(before, ':', ':') &&
         !(i + 1 < lexed_.tokens.size() && is_punct(lexed_.tokens[i + 1], '(')))
      {
         if (st.class_names == 0)
         {
            st.class_macro = in_capitals(t, text);
         }
         ++st.class_names;
      }
      if (t.kind == tok::identifier)
      {
         switch (t.word)
         {
         case kw::class_:
         case kw::struct_:
         case kw::union_:
         case kw::interface_:
         case kw::namespace_:
         case kw::extern_:
            if (!st.class_head && !st.has_equals && !st.has_group)
            {
               st.class_head = true;
               st.class_word = t.word;
            }
            break;
         case kw::enum_:
            if (!st.has_equals && !st.has_group)
            {
               st.class_head = true;
               st.class_word = kw::enum_;  // enum class is an enum
            }
            break;
         case kw::record_:
            if (s_.opts.lang == language::java && !st.class_head && !st.has_equals &&
               !st.has_group)
            {
               st.class_head = true;
               st.class_word = t.word;
            }
            break;
         case kw::new_:
            st.new_expression = true;
            if (is_punct(before, '=')) st.value_is_new = true;
            break;
         default:
            break;
         }
      }
   }

   void engine::code(std::string_view text, std::size_t first_token)
   {
      const std::vector<token>& tokens = lexed_.tokens;
      // What of the line is not yet written: from `unwritten` to the end of the last token taken.
      std::size_t unwritten = lexed_.began == carry::none ? 0 : lexed_.carried_end;
      std::size_t taken_end = unwritten;
      s_.input_line_start = true;
      s_.input_column = indentation_of(text);
      bool first_output = true;
      // A struct's } that ended its line ended its declaration too (a Java class has no ;).
      if (s_.prev_block_close && s_.stmt.open &&
         (s_.prev_closed == block::class_like || s_.prev_closed == block::enum_like))
      {
         end_statement();
      }
      for (std::size_t i = first_token; i < tokens.size(); ++i)
      {
         const token& t = tokens[i];
         if (is_code(t))
         {
            if (s_.input_line_start && ends_without_semicolon(t)) end_statement();
            s_.input_line_start = false;
            resolve_done_controls(t);
         }
         bool new_line = !s_.line_open;
         // Most tokens go on the line: only braces and what follows an end may not.
         if (!new_line && s_.line_has_code && may_break_before(t) && breaks_before(i, text))
         {
            write(text.substr(unwritten, taken_end - unwritten));
            end_line();
            mark_rows_below();
            new_line = true;
            // The token now begins a line, as it will when the layout is read again.
            if (ends_without_semicolon(t)) end_statement();
            resolve_done_controls(t);
         }
         if (new_line)
         {
            if (first_output && s_.opts.lines)
            {
               // Where a kept line stands against its layout, for the lines laid out after it:
               // one that goes on a statement, or a row of an initialiser, may be aligned by hand.
               s_.line_begins_statement = is_code(t) && !in_initializer() &&
                  !(s_.stmt.open && !is_punct(t, '{') && !is_punct(t, '}'));
            }
            s_.line_level = level_of_line(i);
            if (first_output) s_.line_statement_level = s_.line_level;
            first_output = false;
            begin_line(s_.line_level);
            unwritten = t.begin;
         }
         if (t.kind == tok::block_comment && s_.lexer.open == carry::block_comment &&
            i + 1 == tokens.size())
         {
            write(text.substr(unwritten, t.begin - unwritten));
            unwritten = t.begin;
            s_.comment_column = column_of_end();
         }
         s_.token_begins_line = new_line;
         if (is_code(t)) s_.line_has_code = true;
         take(i, text);
         taken_end = t.end;
      }
      write(text.substr(unwritten, taken_end - unwritten));
      // What goes on to the next line inside a literal keeps its bytes.
      const bool in_literal = s_.lexer.open != carry::none && s_.lexer.open != carry::block_comment;
      end_line(in_literal);
      mark_rows_below();
   }

   void engine::mark_rows_below()
   {
      // What is still open goes on past this output line (for an initialiser, that says its rows
      // are below, as they are when the layout is read again); what opened before is marked already.
      for (std::size_t k = s_.frames.size(); k > 0 && !s_.frames[k - 1].rows_below; --k)
      {
         s_.frames[k - 1].rows_below = true;
      }
   }

}  // namespace lorvi::layout
