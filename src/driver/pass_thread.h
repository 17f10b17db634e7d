// A thread for a pass or its writer: a small stack, since the passes keep their text on the heap
// and never recurse, so that the threads cost little of an address space that may be limited.
#pragma once

#include <pthread.h>

#include <functional>

namespace lorvi::driver
{

   class pass_thread
   {
   public:
      pass_thread() = default;
      pass_thread(const pass_thread&) = delete;
      pass_thread& operator=(const pass_thread&) = delete;
      pass_thread(pass_thread&&) = delete;
      pass_thread& operator=(pass_thread&&) = delete;
      /// The thread must have been joined.
      ~pass_thread() = default;

      /// Starts `work`; throws std::system_error when no thread can be had.
      void start(std::function<void()> work);
      bool joinable() const
      {
         return started_;
      }
      void join();

   private:
      static void* start(void* self);

      std::function<void()> work_;
      pthread_t thread_{};
      bool started_ = false;
   };

}  // namespace lorvi::driver
