#include "layout/pieces.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "layout/engine.h"

namespace lorvi::layout
{
   namespace
   {

      /// A state that a piece's layout passed through, at the start of one of its lines.
      struct mark
      {
         std::size_t at = 0;       ///< where the line begins in the piece's text
         std::size_t written = 0;  ///< the bytes of the piece's output before it
         layout_state state;
      };

      struct piece
      {
         std::string text;   ///< whole lines; the last piece may end without a line feed
         bool last = false;  ///< the text's last piece
         // What a worker made of it, from the state at a text's start.
         std::string out;
         /// Where its layout was at rest (the first at the piece's start), in order.
         std::vector<mark> marks;
         /// Where it had no #if open and the line may close one (#endif, #else, #elif): where a
         /// layout that went on from the text's start, with branches open from before the piece,
         /// would close one of those, in order.
         std::vector<mark> floors;
         layout_state end;
         bool usable = false;  ///< the worker's layout is whole: `out`, `marks`, `floors`, `end` hold
         bool done = false;    ///< the worker is through with it (under the crew's lock)
      };

      bool is_blank(char c)
      {
         return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
      }

      /// True for a line that may be an #else, #elif or #endif (and for #error and #embed, which it
      /// does not tell apart).
      bool may_close_branch(std::string_view line)
      {
         std::size_t i = 0;
         while (i < line.size() && is_blank(line[i])) ++i;
         if (i == line.size() || line[i] != '#') return false;
         ++i;
         while (i < line.size() && is_blank(line[i])) ++i;
         return i < line.size() && line[i] == 'e';
      }

      /// Calls `f(begin, line, whole)` for each line of `text` from `from` in turn, while it returns
      /// true: a text that does not end with a line feed ends with a line that is not whole.
      template<class F>
      void each_line(std::string_view text, std::size_t from, F&& f)
      {
         while (from < text.size())
         {
            const void* lf = std::memchr(text.data() + from, '\n', text.size() - from);
            if (lf == nullptr)
            {
               f(from, text.substr(from), false);
               return;
            }
            const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(lf) - text.data());
            if (!f(from, text.substr(from, at - from), true)) return;
            from = at + 1;
         }
      }

      /// The most marks a piece has where its layout comes to rest (a few hundred bytes each).
      constexpr std::size_t most_marks = 4096;

      /// The layout of a piece as if it began a text, with marks where it comes to rest and at least
      /// every `spacing` bytes in a rest, by engine `e` that writes to `sink` and is handed the state
      /// `start` of a text's start. A layout over four times the piece's size is left off (the piece
      /// is then laid out from the text's start alone, with the bounds that layout has), and so is
      /// one the crew is stopped in.
      void lay_out(piece& p, engine& e, io::string_sink& sink, const layout_state& start,
         std::size_t spacing, const std::atomic<bool>& stop)
      {
         e.restore(start);
         std::swap(sink.text, p.out);  // the piece's buffer, as large as it grew before
         sink.text.clear();
         const std::size_t bound = 4 * p.text.size() + (std::size_t{1} << 16);
         p.marks.push_back({0, 0, start});
         std::size_t next_mark = spacing;
         bool resting = true;
         bool whole = true;
         each_line(p.text, 0, [&](std::size_t begin, std::string_view line, bool full)
         {
            // A mark where the layout comes to rest, where two layouts that went apart come together
            // again (after a file's last #endif, say), and in a long rest now and then.
            const bool rest = e.at_rest();
            const bool entered = rest && !resting && p.marks.size() < most_marks;
            resting = rest;
            if (begin > 0 && (entered || (rest && begin >= next_mark)))
            {
               e.flush();
               p.marks.push_back({begin, sink.text.size(), e.state()});
               next_mark = begin + spacing;
            }
            if (e.state().ifs.empty() && may_close_branch(line))
            {
               e.flush();
               p.floors.push_back({begin, sink.text.size(), e.state()});
            }
            e.line(line, full);
            whole = sink.text.size() <= bound && !stop.load(std::memory_order_relaxed);
            return whole;
         });
         e.flush();
         std::swap(sink.text, p.out);
         if (!whole) return;
         p.end = e.state();
         p.usable = true;
      }

      /// The threads that lay out pieces, each as if it began a text.
      class crew
      {
      public:
         crew(unsigned workers, const options& o, std::size_t spacing) : opts_(o), spacing_(spacing)
         {
            for (unsigned k = 0; k < workers; ++k)
            {
               try
               {
                  threads_.emplace_back([this]
                  {
                     work();
                  });
               }
               catch (const std::system_error&)
               {
                  break;  // fewer threads (a limit on them): the pieces are laid out all the same
               }
            }
         }
         crew(const crew&) = delete;
         crew& operator=(const crew&) = delete;
         ~crew()
         {
            {
               const std::lock_guard<std::mutex> lock(mutex_);
               stop_ = true;
            }
            more_.notify_all();
            for (std::thread& t : threads_) t.join();
         }

         std::size_t size() const
         {
            return threads_.size();
         }

         void give(piece& p)
         {
            {
               const std::lock_guard<std::mutex> lock(mutex_);
               if (threads_.empty())
               {
                  p.done = true;  // not laid out: the layout from the start does it
                  return;
               }
               queue_.push_back(&p);
            }
            more_.notify_one();
         }

         void wait(piece& p)
         {
            std::unique_lock<std::mutex> lock(mutex_);
            done_.wait(lock, [&]
            {
               return p.done;
            });
         }

      private:
         void work()
         {
            // One engine for all the pieces this thread lays out, each from the state of a fresh one.
            io::string_sink sink;
            engine e(opts_, sink);
            const layout_state start = e.state();
            for (;;)
            {
               piece* p = nullptr;
               {
                  std::unique_lock<std::mutex> lock(mutex_);
                  more_.wait(lock, [&]
                  {
                     return stop_ || !queue_.empty();
                  });
                  if (stop_) return;
                  p = queue_.front();
                  queue_.pop_front();
               }
               try
               {
                  lay_out(*p, e, sink, start, spacing_, stop_);
               }
               catch (...)
               {
                  p->usable = false;  // memory ran out: the layout from the start does it
               }
               {
                  const std::lock_guard<std::mutex> lock(mutex_);
                  p->done = true;
               }
               done_.notify_all();
            }
         }

         const options& opts_;
         const std::size_t spacing_;
         std::mutex mutex_;
         std::condition_variable more_;
         std::condition_variable done_;
         std::deque<piece*> queue_;
         std::atomic<bool> stop_ = false;
         std::vector<std::thread> threads_;
      };

      /// Reads a source in pieces of whole lines, of at least `size` bytes but the last.
      class piece_reader
      {
      public:
         piece_reader(io::source& in, std::size_t size) : in_(in), size_(std::max<std::size_t>(size, 1))
         {
         }

         /// The next piece, in `p` when one is given: a piece done with, whose buffers are used again.
         std::unique_ptr<piece> next(std::unique_ptr<piece> p = nullptr)
         {
            if (p)
            {
               p->last = p->usable = p->done = false;
               p->marks.clear();
               p->floors.clear();
            }
            else
            {
               p = std::make_unique<piece>();
            }
            std::string& text = p->text;
            text.clear();
            text.append(rest_);
            rest_.clear();
            std::size_t searched = text.size();  // what is carried over holds no line feed
            for (;;)
            {
               if (text.size() >= size_)
               {
                  const void* lf = memrchr(text.data() + searched, '\n', text.size() - searched);
                  if (lf != nullptr)
                  {
                     const std::size_t cut =
                        static_cast<std::size_t>(static_cast<const char*>(lf) - text.data()) + 1;
                     rest_.assign(text, cut);
                     text.resize(cut);
                     return p;
                  }
                  searched = text.size();  // one long line: the piece grows until it ends
               }
               const std::size_t had = text.size();
               text.resize(had + size_);
               const std::size_t got = in_.read(text.data() + had, size_);
               text.resize(had + got);
               if (got == 0)
               {
                  p->last = true;
                  return p;
               }
            }
         }

      private:
         io::source& in_;
         std::size_t size_;
         std::string rest_;  ///< read past the last piece's last line feed
      };

      /// Writes the layout of piece `p`, going on from the state `e` holds. From a line where `e`
      /// has the state the worker had there (but for #if branches opened before), the worker's
      /// layout is written, up to a line where `e` would close one of those branches; from that line,
      /// and before the first such, `e` lays the lines out itself.
      void join(engine& e, const piece& p, io::sink& out)
      {
         std::size_t m = 0;  // the next mark
         std::size_t f = 0;  // the next floor
         std::size_t from = 0;
         bool look = true;  // at a line where marks are looked at
         while (from < p.text.size())
         {
            while (p.usable && look && m < p.marks.size() && p.marks[m].at < from) ++m;
            if (p.usable && look && m < p.marks.size() && p.marks[m].at == from)
            {
               std::vector<layout_state::if_branch> below = e.take_branches();
               const bool same = e.state() == p.marks[m].state;
               if (same)
               {
                  while (f < p.floors.size() && p.floors[f].at < from) ++f;
                  const bool floor = f < p.floors.size();
                  const mark& until = floor ? p.floors[f] : mark{p.text.size(), p.out.size(), {}};
                  e.flush();
                  out.write(p.out.data() + p.marks[m].written, until.written - p.marks[m].written);
                  e.restore(floor ? until.state : p.end);
                  e.put_branches_below(std::move(below));
                  if (!floor) return;
                  from = until.at;  // its own from this line on, which closes a branch of before
                  ++f;
                  look = false;
                  continue;
               }
               e.put_branches_below(std::move(below));
               ++m;
            }
            look = true;
            const void* lf = std::memchr(p.text.data() + from, '\n', p.text.size() - from);
            const std::size_t end =
               lf == nullptr ? p.text.size() : static_cast<std::size_t>(static_cast<const char*>(lf) - p.text.data());
            e.line(std::string_view(p.text).substr(from, end - from), lf != nullptr);
            from = end + 1;
         }
      }

   }  // namespace

   void format_in_pieces(io::source& in, const options& o, io::sink& out, unsigned workers,
      std::size_t piece_size)
   {
      engine e(o, out);
      piece_reader reader(in, piece_size);
      std::unique_ptr<piece> first = reader.next();
      if (first->last || workers < 2)
      {
         for (std::unique_ptr<piece> p = std::move(first);; p = reader.next(std::move(p)))
         {
            each_line(p->text, 0, [&](std::size_t, std::string_view line, bool whole)
            {
               e.line(line, whole);
               return true;
            });
            if (p->last) break;
         }
         e.finish();
         return;
      }
      // The pieces in order, those being laid out and those laid out; the crew is stopped before
      // they go.
      std::deque<std::unique_ptr<piece>> flight;
      std::unique_ptr<piece> spare;  // the last piece written, whose buffers the next one gets
      crew workers_of(workers, o, std::max<std::size_t>(piece_size / 128, 64));
      const std::size_t depth = workers_of.size() + 2;
      bool more = true;
      flight.push_back(std::move(first));
      workers_of.give(*flight.back());
      while (!flight.empty())
      {
         while (more && flight.size() < depth)
         {
            flight.push_back(reader.next(std::move(spare)));
            more = !flight.back()->last;
            workers_of.give(*flight.back());
         }
         workers_of.wait(*flight.front());
         join(e, *flight.front(), out);
         spare = std::move(flight.front());
         flight.pop_front();
      }
      e.finish();
   }

}  // namespace lorvi::layout
