// Work on many files at once, with what is printed in the order of the files.
#pragma once

#include <sys/resource.h>

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <vector>

namespace lorvi::cli
{

   /// At most `wanted` jobs, as many as a limit on the address space (ulimit -v) leaves room for:
   /// the stacks of their threads may take a quarter of it, the rest is for the files.
   inline int jobs_that_fit(int wanted)
   {
      struct rlimit space {};
      struct rlimit stack {};
      if (::getrlimit(RLIMIT_AS, &space) != 0 || space.rlim_cur == RLIM_INFINITY) return wanted;
      const rlim_t per_thread = ::getrlimit(RLIMIT_STACK, &stack) == 0 && stack.rlim_cur != RLIM_INFINITY
         ? std::max<rlim_t>(stack.rlim_cur, 1 << 20)
         : rlim_t{8} << 20;
      const rlim_t room = space.rlim_cur / 4 / per_thread;
      return static_cast<int>(std::clamp<rlim_t>(room, 1, static_cast<rlim_t>(std::max(wanted, 1))));
   }

   /// A result whose work is not all done: held() tells it, settle() does the rest. A thread holds
   /// up to `window` of them, and up to `most_bytes` of the memory they hold (bytes() tells each
   /// one's), while it goes on with later items, then settles them all, so that what they wait for
   /// (their text reaching the disk) is waited for together: together(), when given, is handed
   /// all of them, in the order they were made, before settle() takes each.
   template <typename Result>
   struct finished_later
   {
      std::size_t window = 0;
      std::size_t most_bytes = std::numeric_limits<std::size_t>::max();
      std::function<bool(const Result&)> held;
      std::function<std::size_t(const Result&)> bytes;
      std::function<void(Result&)> settle;
      std::function<void(std::span<Result* const>)> together;
   };

   /// A bound on the results that wait to be handed on, for those before them are not done: no
   /// thread takes a new item while they hold more than `most_bytes` (bytes() tells each one's),
   /// but the one they wait for. For items taken in their order, where the one waited for is never
   /// left untaken.
   template <typename Result>
   struct waiting_bound
   {
      std::size_t most_bytes = std::numeric_limits<std::size_t>::max();
      std::function<std::size_t(const Result&)> bytes;
   };

   /// Runs work(i) for every i below n on up to `jobs` threads, taking them in the order `start`
   /// gives (a permutation of 0 to n - 1, such as the largest files first, so that none is left to
   /// run alone at the end), and hands each result to emit() on the calling thread in the order of
   /// i, as soon as it and all before it are done (with one job, as the work goes on). A result
   /// that `later` holds is settled on the thread that made it, once that thread holds a window of
   /// them or has no item left to take. With `bound`, `start` must be 0 to n - 1 in order.
   /// work() and settle() must not throw.
   template <typename Result>
   void run_in_order(const std::vector<std::size_t>& start, int jobs,
      const std::function<Result(std::size_t)>& work,
      const std::function<void(Result&)>& emit,
      const finished_later<Result>& later = {},
      const waiting_bound<Result>& bound = {})
   {
      const std::size_t n = start.size();
      std::vector<std::optional<Result>> done(n);
      std::mutex m;
      std::condition_variable ready;  // a result is done
      std::condition_variable room;   // results were handed on
      std::size_t next = 0;           // the next item to take, under m
      std::size_t emitted = 0;        // results handed to emit(), under m
      std::size_t waiting = 0;        // the bytes of the results done and not handed on, under m
      // Hands on the results that are ready in order; waits for each when `wait`, else stops at
      // the first that is not.
      const auto emit_ready = [&](bool wait)
      {
         for (;;)
         {
            std::optional<Result> r;
            {
               std::unique_lock lock(m);
               if (emitted == n) return;
               if (wait)
               {
                  ready.wait(lock, [&]
                  {
                     return done[emitted].has_value();
                  });
               }
               else if (!done[emitted].has_value())
               {
                  return;
               }
               r = std::move(done[emitted]);
               done[emitted].reset();
               waiting -= bound.bytes ? bound.bytes(*r) : 0;
               ++emitted;
            }
            room.notify_all();
            emit(*r);
         }
      };
      bool on_caller = false;  // the calling thread does the work: it emits as it goes
      const auto put = [&](std::size_t i, Result&& r)
      {
         {
            std::lock_guard lock(m);
            waiting += bound.bytes ? bound.bytes(r) : 0;
            done[i].emplace(std::move(r));
         }
         ready.notify_all();
         if (on_caller) emit_ready(false);
      };
      const auto worker = [&]
      {
         std::deque<std::pair<std::size_t, Result>> holding;
         std::size_t bytes_held = 0;
         std::vector<Result*> batch;
         const auto settle_all = [&]
         {
            if (later.together && !holding.empty())
            {
               // Without the memory for the list, each is settled by itself.
               bool listed = true;
               try
               {
                  batch.clear();
                  for (auto& held : holding) batch.push_back(&held.second);
               }
               catch (const std::bad_alloc&)
               {
                  listed = false;
               }
               if (listed) later.together(batch);
            }
            for (; !holding.empty(); holding.pop_front())
            {
               auto& [i, r] = holding.front();
               later.settle(r);
               put(i, std::move(r));
            }
            bytes_held = 0;
         };
         for (;;)
         {
            std::size_t i = 0;
            {
               std::unique_lock lock(m);
               const auto may_take = [&]
               {
                  return next == n || waiting <= bound.most_bytes || next == emitted || on_caller;
               };
               if (!may_take())
               {
                  // What this thread holds may be what the results wait for.
                  if (!holding.empty())
                  {
                     lock.unlock();
                     settle_all();
                     continue;
                  }
                  room.wait(lock, may_take);
               }
               if (next == n) break;
               i = start[next++];
            }
            Result r = work(i);
            if (!later.held || !later.held(r))
            {
               put(i, std::move(r));
               continue;
            }
            // Without the memory to hold it, it is settled at once, after those held before it.
            try
            {
               holding.emplace_back(i, std::move(r));  // leaves r as it was where it throws
            }
            catch (const std::bad_alloc&)
            {
               settle_all();
               later.settle(r);
               put(i, std::move(r));
               continue;
            }
            bytes_held += later.bytes ? later.bytes(holding.back().second) : 0;
            if (holding.size() >= std::max<std::size_t>(later.window, 1) ||
               bytes_held >= later.most_bytes)
            {
               settle_all();
            }
         }
         settle_all();
      };
      const std::size_t threads = std::min<std::size_t>(static_cast<std::size_t>(std::max(jobs, 1)), n);
      std::vector<std::thread> pool;
      if (threads > 1)
      {
         // A thread that cannot be made (a process limit, a small address space) means fewer jobs;
         // with none at all, this thread does the work.
         try
         {
            pool.reserve(threads);
            for (std::size_t t = 0; t < threads; ++t) pool.emplace_back(worker);
         }
         catch (const std::system_error&)
         {
         }
         catch (const std::bad_alloc&)
         {
         }
      }
      if (pool.empty())
      {
         on_caller = true;
         worker();
      }
      emit_ready(true);
      for (std::thread& t : pool) t.join();
   }

}  // namespace lorvi::cli
