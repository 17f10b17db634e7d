#include "split/splitter.h"

#include <string.h>  // memrchr

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "io/scan.h"

namespace lorvi::split
{
   namespace
   {

      // Bytes from 128 up are never whitespace, whatever the locale.
      bool is_space(char c)
      {
         return c == ' ' || (c >= '\t' && c <= '\r');
      }
      /// The bytes for which is_space() holds, but the line feed.
      constexpr std::string_view blank_bytes = " \t\v\f\r";
      /// A line of a block comment that holds only a brace, as the second pass writes it: split, it
      /// would gain one more comment line on every run.
      constexpr std::string_view comment_brace = "* {";

      std::string_view trim_end(std::string_view line)
      {
         std::size_t n = line.size();
         while (n > 0 && is_space(line[n - 1])) --n;
         return line.substr(0, n);
      }

      /// The index of the last "{" or "}", or npos.
      std::size_t last_brace(std::string_view text)
      {
         const auto* open = static_cast<const char*>(::memrchr(text.data(), '{', text.size()));
         const auto* close = static_cast<const char*>(::memrchr(text.data(), '}', text.size()));
         if (open == nullptr && close == nullptr) return std::string_view::npos;
         const char* last = open == nullptr ? close : close == nullptr ? open : std::max(open, close);
         return static_cast<std::size_t>(last - text.data());
      }

      /// Writes a line (trailing whitespace removed, no line feed) with the brace at `brace` moved
      /// to a line of its own when it is a "{", as the pass does with a line's last brace; npos: the
      /// line as it is. Every written line ends with a line feed. A line that ends in its brace loses
      /// its leading whitespace.
      void split_at(std::string_view text, std::size_t brace, io::output& out)
      {
         if (text.empty())
         {
            out.put('\n');
            return;
         }
         const std::size_t last = text.size() - 1;
         if (brace == last && text[last] == '{')
         {
            // A line that ends in a brace: its leading whitespace goes, the blank before the brace
            // stays.
            std::size_t first = 0;
            while (is_space(text[first])) ++first;
            if (first < last)
            {
               out.write(text.substr(first, last - first));
               out.put('\n');
            }
            out.write("{\n");
            return;
         }
         if (brace == std::string_view::npos || text[brace] != '{')
         {
            out.write(text);
            out.put('\n');
            return;
         }
         // The brace opens inside the line: the text before it, the brace, the rest, each on a line.
         out.write(text.substr(0, brace));
         out.write("\n{\n");
         out.write(text.substr(brace + 1));
         out.put('\n');
      }

   }  // namespace

   void split_line(std::string_view line, io::output& out)
   {
      const std::string_view text = trim_end(line);
      if (text.empty())
      {
         out.put('\n');
         return;
      }
      if (text.back() == '{')
      {
         std::size_t first = 0;
         while (is_space(text[first])) ++first;
         if (text.substr(first) == comment_brace)
         {
            out.write(text);  // a comment line that a run before this one made
            out.put('\n');
            return;
         }
         split_at(text, text.size() - 1, out);
         return;
      }
      split_at(text, last_brace(text), out);
   }

   namespace
   {

      /// Splits the whole lines buffered in the reader and takes them. A line without an opening brace
      /// and without trailing whitespace leaves the pass as it came, so runs of such lines are copied
      /// at once; only the others go through split_line(). Line feeds, braces and blanks are found 64
      /// bytes at a time (the bytes that follow the buffered ones are none of the first two), and a
      /// stretch of 64 bytes in which no line changes needs no look at its lines.
      void split_buffered_lines(io::input& reader, io::output& writer)
      {
         constexpr std::size_t stretch = 64;
         static_assert(io::input::padding >= stretch && io::input::sentinel != '\n' &&
            io::input::sentinel != '{');
         const std::string_view ahead = reader.buffered();
         const char* const begin = ahead.data();
         const char* const end = begin + ahead.size();
         const char* line = begin;        // start of the line looked at
         const char* unchanged = begin;   // start of the lines not yet written
         bool line_has_open = false;      // a "{" on this line, in the stretches before this one
         std::uint64_t blank_before = 0;  // the stretch before this one ended in whitespace
         for (const char* at = begin; at < end; at += stretch)
         {
            std::uint64_t feeds = io::match_mask64(at, "\n");
            std::uint64_t opens = io::match_mask64(at, "{");
            const std::uint64_t blanks = io::match_mask64(at, blank_bytes);
            // Line feeds that end a line in whitespace. (A line feed before one ends an empty line.)
            const std::uint64_t blank_ends = feeds & (blanks << 1 | blank_before);
            blank_before = blanks >> (stretch - 1);
            if ((opens | blank_ends) == 0 && !(line_has_open && feeds != 0))
            {
               if (feeds != 0) line = at + stretch - std::countl_zero(feeds);
               continue;
            }
            while (feeds != 0)
            {
               const int bit = std::countr_zero(feeds);
               const char* lf = at + bit;
               const std::uint64_t below = (std::uint64_t{1} << bit) - 1;
               if (line_has_open || (opens & below) != 0 || (blank_ends >> bit & 1) != 0)
               {
                  writer.write({unchanged, static_cast<std::size_t>(line - unchanged)});
                  split_line({line, static_cast<std::size_t>(lf + 1 - line)}, writer);
                  unchanged = lf + 1;
               }
               line = lf + 1;
               line_has_open = false;
               opens &= ~below;
               feeds &= feeds - 1;
            }
            if (opens != 0) line_has_open = true;
         }
         writer.write({unchanged, static_cast<std::size_t>(line - unchanged)});
         reader.skip(static_cast<std::size_t>(line - begin));
      }

      /// A line that goes on past the reader's buffer, held once, in the pieces it was read in: the
      /// pieces are never joined, so a line of any length costs its own size and no more.
      class long_line
      {
      public:
         void add(std::string_view piece)
         {
            pieces_.emplace_back(piece);
         }
         bool empty() const
         {
            return pieces_.empty();
         }

         /// The same as split_line() on the whole line.
         void split(io::output& out) const
         {
            const std::size_t end = find_back(size(), [](char c)
            {
               return !is_space(c);
            });
            if (end == npos)
            {
               out.put('\n');
               return;
            }
            const std::size_t last = end;  // the last byte that is not whitespace
            if (at(last) == '{')
            {
               const std::size_t first = find_front([](char c)
               {
                  return !is_space(c);
               });
               if (last + 1 - first == comment_brace.size() && at(first) == '*' && at(first + 1) == ' ')
               {
                  write(0, last + 1, out);
                  out.put('\n');
                  return;
               }
               if (first < last)
               {
                  write(first, last, out);
                  out.put('\n');
               }
               out.write("{\n");
               return;
            }
            const std::size_t brace = find_back(last + 1, [](char c)
            {
               return c == '{' || c == '}';
            });
            if (brace == npos || at(brace) == '}')
            {
               write(0, last + 1, out);
               out.put('\n');
               return;
            }
            write(0, brace, out);
            out.write("\n{\n");
            write(brace + 1, last + 1, out);
            out.put('\n');
         }

      private:
         static constexpr std::size_t npos = std::string_view::npos;

         std::size_t size() const
         {
            std::size_t n = 0;
            for (const std::string& piece : pieces_) n += piece.size();
            return n;
         }
         char at(std::size_t pos) const
         {
            for (const std::string& piece : pieces_)
            {
               if (pos < piece.size()) return piece[pos];
               pos -= piece.size();
            }
            return '\0';
         }
         /// The position of the first byte for which `match` holds, or npos.
         template <typename Match>
         std::size_t find_front(Match match) const
         {
            std::size_t base = 0;
            for (const std::string& piece : pieces_)
            {
               for (std::size_t i = 0; i < piece.size(); ++i)
               {
                  if (match(piece[i])) return base + i;
               }
               base += piece.size();
            }
            return npos;
         }
         /// The position of the last byte before `limit` for which `match` holds, or npos.
         template <typename Match>
         std::size_t find_back(std::size_t limit, Match match) const
         {
            std::size_t base = size();
            for (auto piece = pieces_.rbegin(); piece != pieces_.rend(); ++piece)
            {
               base -= piece->size();
               if (base >= limit) continue;
               for (std::size_t i = std::min(piece->size(), limit - base); i > 0; --i)
               {
                  if (match((*piece)[i - 1])) return base + i - 1;
               }
            }
            return npos;
         }
         /// Writes the bytes from `from` up to `to`.
         void write(std::size_t from, std::size_t to, io::output& out) const
         {
            std::size_t base = 0;
            for (const std::string& piece : pieces_)
            {
               const std::size_t begin = std::max(from, base);
               const std::size_t end = std::min(to, base + piece.size());
               if (begin < end) out.write(std::string_view(piece).substr(begin - base, end - begin));
               base += piece.size();
            }
         }

         std::vector<std::string> pieces_;
      };

      /// Takes the next line, which the buffer does not hold whole, and splits it. False at the end
      /// of the input.
      bool split_next_line(io::input& reader, io::output& writer)
      {
         long_line line;
         for (;;)
         {
            std::string_view ahead = reader.buffered();
            if (ahead.empty())
            {
               if (reader.refill()) continue;
               if (line.empty()) return false;
               break;  // the last line, without a line feed
            }
            const void* lf = std::memchr(ahead.data(), '\n', ahead.size());
            if (lf != nullptr) ahead = ahead.substr(0, static_cast<const char*>(lf) - ahead.data() + 1);
            reader.skip(ahead.size());
            if (line.empty() && lf != nullptr)
            {
               split_line(ahead, writer);  // the line starts a freshly read buffer and ends in it
               return true;
            }
            line.add(ahead);
            if (lf != nullptr) break;
         }
         line.split(writer);
         return true;
      }

   }  // namespace

   void split_braces(io::source& in, io::sink& out, std::size_t chunk)
   {
      io::input reader(in, chunk);
      io::output writer(out, chunk);
      try
      {
         do
         {
            split_buffered_lines(reader, writer);
         }
         while (split_next_line(reader, writer));
      }
      catch (...)
      {
         io::flush_quietly(writer);
         throw;
      }
      writer.flush();
   }

   std::string split_text(std::string_view text)
   {
      io::string_source in(text);
      io::string_sink out;
      split_braces(in, out, io::chunk_for(text.size()));
      return std::move(out.text);
   }

}  // namespace lorvi::split
