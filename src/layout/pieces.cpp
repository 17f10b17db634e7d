#include "layout/pieces.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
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
         /// Where the start laid out again (below) came to none of the marks: the end of that layout,
         /// which went on from the piece before.
         std::optional<layout_state> end_again;
         bool usable = false;  ///< the worker's layout is whole: `out`, `marks`, `floors`, `end` hold
         // Under the crew's lock:
         bool done = false;    ///< the worker is through with it
         /// The state the worker's layout of the piece before ended in (none for the first piece, or
         /// where that layout was left off), once it is known: a layout that went on from the text's
         /// start has it at this piece's start (but for #if branches opened before that piece),
         /// unless that piece had none of the lines where such a layout comes to the worker's.
         std::optional<layout_state> before_end;
         bool before_known = false;
         piece* next = nullptr;  ///< the piece after, while before_end is to be handed to it
         bool bridge_queued = false;
         /// The start of the piece was laid out again from before_end, up to a mark whose state that
         /// layout came to, and put in front of the rest (or there was nothing to do): it may be
         /// joined.
         bool bridged = false;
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

      /// The most a worker's layout of piece `p` may write: four times the piece. Past it, the piece
      /// is left to the join, with the bounds that layout has.
      std::size_t most_output(const piece& p)
      {
         return 4 * p.text.size() + (std::size_t{
            1
         }
            << 16);
      }

      /// Notes a floor before `line` (at `begin`), where the layout `e` writing to `sink` has no #if
      /// open and the line may close one.
      void note_floor(engine& e, io::string_sink& sink, std::size_t begin, std::string_view line,
         std::vector<mark>& floors)
      {
         if (!e.state().ifs.empty() || !may_close_branch(line)) return;
         e.flush();
         floors.push_back({begin, sink.text.size(), e.state()});
      }

      /// The most marks a piece has where its layout comes to rest (a few hundred bytes each).
      constexpr std::size_t most_marks = 4096;

      /// The layout of a piece as if it began a text, with marks where it comes to rest and at least
      /// every `spacing` bytes in a rest, by engine `e` that writes to `sink` and is handed the state
      /// `start` of a text's start. One past most_output() is left off, and so is one the crew is
      /// stopped in.
      void lay_out(piece& p, engine& e, io::string_sink& sink, const layout_state& start,
         std::size_t spacing, const std::atomic<bool>& stop)
      {
         e.restore(start);
         std::swap(sink.text, p.out);  // the piece's buffer, as large as it grew before
         sink.text.clear();
         const std::size_t bound = most_output(p);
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
            note_floor(e, sink, begin, line, p.floors);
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

      /// The start of piece `p` laid out again, from the state the layout of the piece before ended
      /// in, up to the first of p's marks whose state it comes to; from there the two layouts go on
      /// alike, so p's layout becomes this one followed by the rest of the first. Where it comes to
      /// none, the whole piece is laid out this way.
      void bridge(piece& p, engine& e, io::string_sink& sink, const std::atomic<bool>& stop)
      {
         e.restore(*p.before_end);
         sink.text.clear();
         const std::size_t bound = most_output(p);
         std::vector<mark> floors;
         std::size_t m = 1;  // the first mark is the piece's start
         bool met = false;
         bool whole = true;
         each_line(p.text, 0, [&](std::size_t begin, std::string_view line, bool full)
         {
            while (m < p.marks.size() && p.marks[m].at < begin) ++m;
            if (m < p.marks.size() && p.marks[m].at == begin && e.state() == p.marks[m].state)
            {
               met = true;
               return false;
            }
            note_floor(e, sink, begin, line, floors);
            e.line(line, full);
            whole = sink.text.size() <= bound && !stop.load(std::memory_order_relaxed);
            return whole;
         });
         e.flush();
         if (!whole) return;  // the piece keeps its own layout
         // What may run out of memory comes first, and leaves the piece as it was; the marks are
         // changed in place, so that their room (a few hundred bytes each) is not made anew.
         mark first{0, 0, *p.before_end};
         if (met)
         {
            const std::size_t at = p.marks[m].at;
            const std::size_t from = p.marks[m].written;
            const std::size_t head = sink.text.size();
            // The rest of the first layout, its marks and floors moved by what comes before now.
            for (const mark& k : p.floors)
            {
               if (k.at >= at) floors.push_back({k.at, k.written - from + head, k.state});
            }
            p.out.replace(0, from, sink.text);  // all or nothing, as what comes before
            p.marks.erase(p.marks.begin() + 1, p.marks.begin() + static_cast<std::ptrdiff_t>(m));
            for (std::size_t k = 1; k < p.marks.size(); ++k) p.marks[k].written = p.marks[k].written - from + head;
         }
         else
         {
            p.end_again = e.state();
            std::swap(p.out, sink.text);
            std::string().swap(sink.text);
            p.marks.erase(p.marks.begin() + 1, p.marks.end());
         }
         p.marks[0] = std::move(first);
         p.floors.swap(floors);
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

         /// Gives the crew the piece that follows the one given before (if any).
         void give(piece& p)
         {
            {
               const std::lock_guard<std::mutex> lock(mutex_);
               p.done = p.before_known = p.bridge_queued = p.bridged = false;
               p.before_end.reset();
               p.end_again.reset();
               p.next = nullptr;
               if (threads_.empty())
               {
                  p.done = p.bridged = true;  // not laid out: the layout from the start does it
                  return;
               }
               if (last_ == nullptr)
               {
                  p.before_known = true;  // the text's first piece
               }
               else if (last_->done)
               {
                  hand_end(*last_, p);
               }
               else
               {
                  last_->next = &p;
               }
               last_ = &p;
               queue_.push_back({&p, false});
            }
            more_.notify_one();
         }

         /// Waits until piece `p` may be joined.
         void wait(piece& p)
         {
            std::unique_lock<std::mutex> lock(mutex_);
            done_.wait(lock, [&]
            {
               return p.bridged;
            });
         }

      private:
         void work()
         {
            // One engine for all the pieces this thread lays out, each from the state of a fresh one.
            io::string_sink sink;
            engine e(opts_, sink, std::size_t{1} << 14);  // into memory: a small buffer will do
            const layout_state start = e.state();
            for (;;)
            {
               piece* p = nullptr;
               bool again = false;  // the piece's start to lay out again, from the one before
               {
                  std::unique_lock<std::mutex> lock(mutex_);
                  more_.wait(lock, [&]
                  {
                     return stop_ || !queue_.empty();
                  });
                  if (stop_) return;
                  p = queue_.front().first;
                  again = queue_.front().second;
                  queue_.pop_front();
               }
               if (again)
               {
                  try
                  {
                     bridge(*p, e, sink, stop_);
                  }
                  catch (...)
                  {
                     e.discard_output();  // memory ran out: the piece keeps the layout it had
                  }
                  {
                     const std::lock_guard<std::mutex> lock(mutex_);
                     p->bridged = true;
                  }
                  done_.notify_all();
                  continue;
               }
               try
               {
                  lay_out(*p, e, sink, start, spacing_, stop_);
               }
               catch (...)
               {
                  e.discard_output();
                  p->usable = false;  // memory ran out: the layout from the start does it
               }
               {
                  const std::lock_guard<std::mutex> lock(mutex_);
                  p->done = true;
                  if (p->next != nullptr) hand_end(*p, *p->next);
                  may_bridge(*p);
               }
               done_.notify_all();
            }
         }

         /// Hands the end of piece `before`'s layout to the piece after it (under the lock).
         void hand_end(piece& before, piece& after)
         {
            if (before.usable) after.before_end = before.end;
            after.before_known = true;
            before.next = nullptr;
            may_bridge(after);
         }

         /// Queues the second layout of the start of `p` once it is laid out and the end of the
         /// piece before is known (under the lock); where there is none to make, p may be joined.
         void may_bridge(piece& p)
         {
            if (!p.done || !p.before_known || p.bridge_queued) return;
            p.bridge_queued = true;
            if (p.usable && p.before_end)
            {
               queue_.push_back({&p, true});
               more_.notify_one();
            }
            else
            {
               p.bridged = true;
               done_.notify_all();
            }
         }

         const options& opts_;
         const std::size_t spacing_;
         std::mutex mutex_;
         std::condition_variable more_;
         std::condition_variable done_;
         std::deque<std::pair<piece*, bool>> queue_;  ///< a piece, and whether to lay out its start again
         piece* last_ = nullptr;                     ///< the piece given last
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
               // Room for what a piece of real code takes, made once: buffers that grew now and then
               // on other threads would leave the allocator's arenas ever more scattered.
               p = std::make_unique<piece>();
               p->text.reserve(size_ + first_read);
               p->out.reserve(2 * size_);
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
               // A small first read: a short text (an editor's buffer) costs no piece's room.
               const std::size_t had = text.size();
               const std::size_t want = had < first_read ? first_read - had : size_;
               text.resize(had + want);
               const std::size_t got = in_.read(text.data() + had, want);
               text.resize(had + got);
               if (got == 0)
               {
                  p->last = true;
                  return p;
               }
            }
         }

      private:
         static constexpr std::size_t first_read = std::size_t{1} << 14;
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
               std::vector<layout_state::if_branch> below =
                  e.take_branches_below(p.marks[m].state.ifs.size());
               const bool same = e.state() == p.marks[m].state;
               if (same)
               {
                  while (f < p.floors.size() && p.floors[f].at < from) ++f;
                  const bool floor = f < p.floors.size();
                  const std::size_t until = floor ? p.floors[f].written : p.out.size();
                  e.flush();
                  out.write(p.out.data() + p.marks[m].written, until - p.marks[m].written);
                  e.restore(floor ? p.floors[f].state : p.end_again ? *p.end_again : p.end);
                  e.put_branches_below(std::move(below));
                  if (!floor) return;
                  from = p.floors[f].at;  // its own from this line on, which closes a branch of before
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
