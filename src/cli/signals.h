// The end of a run in place by SIGINT (Ctrl-C), SIGTERM (a CI timeout) or SIGHUP (a closed
// terminal): nothing of the run is left behind.
#pragma once

#include <pthread.h>
#include <signal.h>

#include <atomic>

#include "cli/style.h"
#include "fs/live.h"

namespace lorvi::cli
{

   /// For its lifetime, each of SIGINT, SIGTERM and SIGHUP that was not ignored when it began is
   /// taken by a thread of its own (the others never see it): that thread waits for the steps that
   /// make, exchange and remove names to end, removes the run's temporary files and private copies,
   /// and ends the process by that same signal, so that its parent sees 128 plus its number (130,
   /// 143, 129). Where no thread can be made, the signals keep their usual effect. Made before any
   /// other thread of the run, whose threads then inherit the blocked signals.
   class signal_cleanup
   {
   public:
      signal_cleanup(fs::live_names& names, editorconfig_finder& finder);
      ~signal_cleanup();
      signal_cleanup(const signal_cleanup&) = delete;
      signal_cleanup& operator=(const signal_cleanup&) = delete;

   private:
      static void* watch(void* self);

      fs::live_names& names_;
      editorconfig_finder& finder_;
      sigset_t watched_{};
      sigset_t old_mask_{};
      pthread_t thread_{};
      bool started_ = false;
      std::atomic<bool> stopping_{false};
   };

}  // namespace lorvi::cli
