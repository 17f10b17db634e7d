// Work on many items at once: results in the order of the items, and the results held for later
// settled once each, on the thread that made them, a window at a time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "cli/jobs.h"
#include "cli/modes.h"

namespace lorvi::cli
{
   namespace
   {

      struct item_result
      {
         std::size_t item = 0;
         bool held = false;
         int settled = 0;  ///< how many times settle() took it
         int handed = 0;   ///< how many times together() had it, before it was settled
         std::thread::id made_on;
         std::thread::id settled_on;
      };

      /// What one thread did, in order: "w3" for work on item 3, "t3,4" for the items handed
      /// together before they are settled, "s3" for the settling of 3, "e3" for its result handed
      /// on. Item i holds i bytes, and the thread at most `most_bytes` (0: no bound).
      std::string events_with_one_job(std::size_t items, std::size_t window, std::size_t most_bytes)
      {
         std::vector<std::size_t> start(items);
         for (std::size_t i = 0; i < items; ++i) start[i] = i;
         std::string events;
         finished_later<item_result> later;
         later.window = window;
         if (most_bytes > 0) later.most_bytes = most_bytes;
         later.held = [](const item_result& r)
         {
            return r.held;
         };
         later.bytes = [](const item_result& r)
         {
            return r.item;
         };
         later.settle = [&](item_result& r)
         {
            events.append(1, 's').append(std::to_string(r.item)).append(1, ' ');
            r.held = false;
         };
         later.together = [&](std::span<item_result* const> batch)
         {
            events.append(1, 't');
            for (const item_result* r : batch)
            {
               events.append(std::to_string(r->item)).append(r == batch.back() ? " " : ",");
            }
         };
         std::string emitted;
         run_in_order<item_result>(
            start, 1,
            [&](std::size_t i)
            {
               events.append(1, 'w').append(std::to_string(i)).append(1, ' ');
               // Item 2 needs nothing more: it goes out without waiting for the window.
               return item_result{i, i != 2, 0, 0, {}, {}};
            },
            [&](item_result& r)
            {
               EXPECT_FALSE(r.held);
               emitted += std::to_string(r.item);
               events.append(1, 'e').append(std::to_string(r.item)).append(1, ' ');
            },
            later);
         EXPECT_EQ(emitted, std::string("0123456").substr(0, items));
         return events;
      }

      TEST(Jobs, AThreadSettlesAWindowAtATimeAndOneJobHandsEachResultOnOnceItAndThoseBeforeAreDone)
      {
         struct
         {
            std::size_t items;
            std::size_t window;
            std::size_t most_bytes;
            const char* events;
         } const cases[] = {
            {5, 0, 0, "w0 t0 s0 e0 w1 t1 s1 e1 w2 e2 w3 t3 s3 e3 w4 t4 s4 e4 "},
            {5, 1, 0, "w0 t0 s0 e0 w1 t1 s1 e1 w2 e2 w3 t3 s3 e3 w4 t4 s4 e4 "},
            {5, 2, 0, "w0 w1 t0,1 s0 e0 s1 e1 w2 e2 w3 w4 t3,4 s3 e3 s4 e4 "},
            // Item 2, done at once, waits for the items before it.
            {7, 3, 0, "w0 w1 w2 w3 t0,1,3 s0 e0 s1 e1 e2 s3 e3 w4 w5 w6 t4,5,6 s4 e4 s5 e5 s6 e6 "},
            {4, 8, 0, "w0 w1 w2 w3 t0,1,3 s0 e0 s1 e1 e2 s3 e3 "},
            // The bytes held end a batch before the window does: 0 + 1 + 3 = 4, then 4, then 5.
            {7, 8, 4, "w0 w1 w2 w3 t0,1,3 s0 e0 s1 e1 e2 s3 e3 w4 t4 s4 e4 w5 t5 s5 e5 w6 t6 s6 e6 "},
            {7, 8, 9, "w0 w1 w2 w3 w4 w5 t0,1,3,4,5 s0 e0 s1 e1 e2 s3 e3 s4 e4 s5 e5 w6 t6 s6 e6 "},
         };
         for (const auto& c : cases)
         {
            EXPECT_EQ(events_with_one_job(c.items, c.window, c.most_bytes), c.events)
               << "window " << c.window << ", bytes " << c.most_bytes;
         }
      }

      TEST(Jobs, ResultsHeldOnManyThreadsComeOutInOrderEachSettledOnceWhereItWasMade)
      {
         constexpr std::size_t items = 200;
         std::vector<std::size_t> start(items);
         for (std::size_t i = 0; i < items; ++i) start[i] = items - 1 - i;  // the last first
         finished_later<item_result> later;
         later.window = 5;
         later.held = [](const item_result& r)
         {
            return r.held;
         };
         later.settle = [](item_result& r)
         {
            r.settled += 1;
            r.settled_on = std::this_thread::get_id();
         };
         later.together = [](std::span<item_result* const> batch)
         {
            for (item_result* r : batch) r->handed += r->settled == 0 ? 1 : 100;
         };
         std::vector<std::size_t> emitted;
         run_in_order<item_result>(
            start, 6,
            [](std::size_t i)
            {
               if (i % 7 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
               return item_result{i, i % 3 != 0, 0, 0, std::this_thread::get_id(), {}};
            },
            [&](item_result& r)
            {
               emitted.push_back(r.item);
               EXPECT_EQ(r.settled, r.held ? 1 : 0) << "item " << r.item;
               EXPECT_EQ(r.handed, r.held ? 1 : 0) << "item " << r.item;
               if (r.held)
               {
                  EXPECT_EQ(r.settled_on, r.made_on) << "item " << r.item;
               }
            },
            later);
         ASSERT_EQ(emitted.size(), items);
         for (std::size_t i = 0; i < items; ++i) EXPECT_EQ(emitted[i], i);
      }


      TEST(Jobs, ResultsWaitingForASlowFirstItemHoldUpNewWorkOnceTheyHoldTheBound)
      {
         constexpr std::size_t items = 100;
         constexpr std::size_t threads = 4;
         std::vector<std::size_t> start(items);
         for (std::size_t i = 0; i < items; ++i) start[i] = i;
         waiting_bound<item_result> bound;
         bound.most_bytes = 30;
         bound.bytes = [](const item_result&)
         {
            return std::size_t{10};
         };
         std::atomic<std::size_t> emitted = 0;
         std::atomic<std::size_t> furthest_ahead = 0;
         run_in_order<item_result>(
            start, threads,
            [&](std::size_t i)
            {
               // How far ahead of what was handed on this item is taken.
               const std::size_t ahead = i - std::min(i, emitted.load());
               std::size_t seen = furthest_ahead.load();
               while (ahead > seen && !furthest_ahead.compare_exchange_weak(seen, ahead))
               {
               }
               if (i == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
               return item_result{i, false, 0, 0, {}, {}};
            },
            [&](item_result& r)
            {
               EXPECT_EQ(r.item, emitted.load());
               emitted += 1;
            },
            {}, bound);
         EXPECT_EQ(emitted.load(), items);
         // Three results of 10 bytes fit the bound; one more ends it, and each thread may have
         // taken one as it was reached.
         EXPECT_LE(furthest_ahead.load(), 4 + threads);
      }

      /// The size of this process's table of open descriptors (FDSize in /proc/self/status).
      std::size_t descriptor_table_size()
      {
         std::ifstream status("/proc/self/status");
         for (std::string line; std::getline(status, line);)
         {
            if (line.starts_with("FDSize:")) return std::stoul(line.substr(7));
         }
         return 0;
      }

      // Grown while threads share it, the table makes every thread that opens a file wait for
      // each doubling (a quarter of a run in place of 3,183 files on 15 threads went so).
      TEST(Jobs, TheTableOfDescriptorsIsGrownAtOnceToWhatTheJobsHold)
      {
         const std::size_t before = descriptor_table_size();
         ASSERT_GT(before, 0u);
         make_room_for_descriptors(1);
         EXPECT_EQ(descriptor_table_size(), before) << "one job opens few files at a time";
         make_room_for_descriptors(15);
         EXPECT_GE(descriptor_table_size(), 32 + 8 * 15 + 3 * 15 * replacements_held(15));
      }
   }  // namespace
}  // namespace lorvi::cli
