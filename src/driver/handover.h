// The split text handed from the first pass to the second while it is written: on a large file
// the two passes run at once, the second reading what the first has written so far.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace lorvi::driver
{

   /// Thrown to the second pass when the run ends before the first pass did its part.
   struct handover_abandoned
   {
   };

   /// How far the first pass has written, told to a second pass that waits for it.
   class handover
   {
   public:
      /// The first pass has written n more bytes, all of them where the second pass can read them.
      void wrote(std::uint64_t n);
      /// The first pass has ended: all it wrote is there.
      void finish();
      /// The run ends early: the second pass stops at its next wait, even after finish().
      void abandon();
      /// Waits until text beyond `offset` is written or the first pass has ended, and answers how
      /// many bytes beyond it there are (0 only at the end). Throws handover_abandoned.
      std::uint64_t wait_beyond(std::uint64_t offset);

   private:
      std::mutex mutex_;
      std::condition_variable changed_;
      std::uint64_t written_ = 0;
      bool finished_ = false;
      bool abandoned_ = false;
   };

}  // namespace lorvi::driver
