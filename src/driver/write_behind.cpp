#include "driver/write_behind.h"

#include <algorithm>
#include <cstring>

#include "io/caches.h"

namespace lorvi::driver
{
   namespace
   {

      /// Room for every buffer there can be, so that the writer never needs memory to put one back:
      /// at most `most_waiting`, one being written and one in the pass, of each of the two sizes.
      std::vector<write_behind_piece> reserved_spares()
      {
         std::vector<write_behind_piece> spares;
         spares.reserve(16);
         return spares;
      }

   }  // namespace

   write_behind::write_behind(io::sink& dst) : dst_(dst), spares_(reserved_spares())
   {
      thread_.start([this]
      {
         run();
      });
   }

   write_behind::~write_behind()
   {
      {
         const std::lock_guard lock(mutex_);
         stopping_ = true;
      }
      changed_.notify_all();
      thread_.join();
   }

   void write_behind::run()
   {
      std::unique_lock lock(mutex_);
      for (;;)
      {
         changed_.wait(lock, [&]
         {
            return !waiting_.empty() || stopping_;
         });
         if (stopping_) return;
         piece p = std::move(waiting_.front());
         waiting_.pop_front();
         writing_ = true;
         const bool failed = failure_ != nullptr;
         lock.unlock();
         std::exception_ptr end;
         if (!failed)
         {
            try
            {
               dst_.write(p.data.get(), p.n);
            }
            catch (...)
            {
               end = std::current_exception();
            }
         }
         lock.lock();
         if (!failed && waiting_.empty())
         {
            // The pass fills the buffer again next, most likely on another processor. Only while the
            // writer keeps up with the pass: otherwise the time would be the run's.
            lock.unlock();
            io::drop_from_caches(p.data.get(), p.n);
            lock.lock();
         }
         writing_ = false;
         if (end && !failure_) failure_ = end;
         spares_.push_back(std::move(p));
         changed_.notify_all();
      }
   }

   void write_behind::wait_for_room(std::unique_lock<std::mutex>& lock)
   {
      changed_.wait(lock, [&]
      {
         return waiting_.size() < most_waiting || failure_;
      });
      if (failure_) std::rethrow_exception(failure_);
   }

   std::unique_ptr<char[]> write_behind::spare(std::size_t size)
   {
      const auto same =
         std::find_if(spares_.begin(), spares_.end(), [&](const piece& p)
         {
            return p.size == size;
         });
      if (same == spares_.end()) return std::unique_ptr<char[]>(new char[size]);
      std::unique_ptr<char[]> buffer = std::move(same->data);
      spares_.erase(same);
      return buffer;
   }

   void write_behind::queue(piece& p)
   {
      // On a throw the piece keeps its buffer: a deque that cannot grow leaves it as it was.
      waiting_.push_back(std::move(p));
      changed_.notify_all();
   }

   void write_behind::write_buffer(std::unique_ptr<char[]>& buffer, std::size_t size, std::size_t n)
   {
      std::unique_lock lock(mutex_);
      wait_for_room(lock);
      std::unique_ptr<char[]> next = spare(size);
      piece p{std::move(buffer), size, n};
      try
      {
         queue(p);
      }
      catch (...)
      {
         buffer = std::move(p.data);
         throw;
      }
      buffer = std::move(next);
   }

   void write_behind::write(const char* data, std::size_t n)
   {
      while (n > 0)
      {
         const std::size_t k = std::min(n, io::default_chunk);
         std::unique_lock lock(mutex_);
         wait_for_room(lock);
         piece p{spare(io::default_chunk), io::default_chunk, k};
         std::memcpy(p.data.get(), data, k);
         queue(p);
         data += k;
         n -= k;
      }
   }

   void write_behind::finish()
   {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&]
      {
         return (waiting_.empty() && !writing_) || failure_;
      });
      if (failure_) std::rethrow_exception(failure_);
   }

}  // namespace lorvi::driver
