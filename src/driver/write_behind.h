// Writing on a thread of its own, so that a pass goes on with its text while the kernel copies
// what it wrote before.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include "driver/pass_thread.h"
#include "io/stream.h"

namespace lorvi::driver
{

   /// A buffer handed to the writer.
   struct write_behind_piece
   {
      std::unique_ptr<char[]> data;
      std::size_t size = 0;  ///< of the buffer
      std::size_t n = 0;     ///< bytes to write
   };

   /// A sink that hands what it is given to a thread that writes it to another sink, in order. A
   /// failure of that sink is thrown by the next write after it and by finish(); nothing is written
   /// after it.
   class write_behind final : public io::sink
   {
   public:
      /// Starts the thread; throws std::system_error when there is none to be had.
      explicit write_behind(io::sink& dst);
      write_behind(const write_behind&) = delete;
      write_behind& operator=(const write_behind&) = delete;
      /// What is not yet written is dropped: a run that ends before finish() keeps none of it.
      ~write_behind() override;

      void write(const char* data, std::size_t n) override;
      void write_buffer(std::unique_ptr<char[]>& buffer, std::size_t size, std::size_t n) override;
      /// Waits until everything handed over is written, and throws the first failure.
      void finish();

   private:
      using piece = write_behind_piece;
      /// How many pieces wait at most: the memory stays that of a few buffers.
      static constexpr std::size_t most_waiting = 3;

      void run();
      // The rest is called with the lock held.
      /// Waits until a piece may be queued; throws the failure of an earlier write.
      void wait_for_room(std::unique_lock<std::mutex>& lock);
      /// A written buffer of `size` bytes to use again, or a new one.
      std::unique_ptr<char[]> spare(std::size_t size);
      void queue(piece& p);

      io::sink& dst_;
      std::mutex mutex_;
      std::condition_variable changed_;
      std::deque<piece> waiting_;
      std::vector<piece> spares_;
      bool writing_ = false;
      bool stopping_ = false;
      std::exception_ptr failure_;
      pass_thread thread_;
   };

}  // namespace lorvi::driver
