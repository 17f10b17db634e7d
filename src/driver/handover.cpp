/*
 * Keeps a byte count and two end flags under one mutex; each change wakes the reader, which
 * rechecks them all.
 */
#include "driver/handover.h"

namespace lorvi::driver
{

   void handover::wrote(std::uint64_t n)
   {
      {
         const std::lock_guard lock(mutex_);
         written_ += n;
      }
      // Wakes a single waiter, so this counts on one reading thread.
      changed_.notify_one();
   }

   void handover::finish()
   {
      {
         const std::lock_guard lock(mutex_);
         finished_ = true;
      }
      changed_.notify_one();
   }

   void handover::abandon()
   {
      {
         const std::lock_guard lock(mutex_);
         abandoned_ = true;
      }
      changed_.notify_one();
   }

   std::uint64_t handover::wait_beyond(std::uint64_t offset)
   {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&]
      {
         return abandoned_ || finished_ || written_ > offset;
      });
      // Tested first, so abandoning wins even over bytes still unread.
      if (abandoned_) throw handover_abandoned{};
      // With 100 written, offset 60 gives 40; the comparison keeps the unsigned subtraction from
      // wrapping.
      return written_ > offset ? written_ - offset : 0;
   }

}  // namespace lorvi::driver
