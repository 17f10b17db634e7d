// The names a run has given its temporary files, for the clean-up when a signal ends it, and the
// hold that keeps that clean-up from coming between the steps that make, exchange and remove
// names.
#pragma once

#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "fs/fd.h"

namespace lorvi::fs
{

   class live_names
   {
   public:
      live_names() = default;
      live_names(const live_names&) = delete;
      live_names& operator=(const live_names&) = delete;

      /// While held, no clean-up runs: a run's names are made, exchanged and removed under it. Any
      /// number of threads hold it at once.
      std::shared_lock<std::shared_mutex> hold()
      {
         return std::shared_lock(held_);
      }
      /// `name` in `dir` now stands for the file `id`, a temporary file of this run.
      void add(int dir, const std::string& name, const file_id& id);
      /// The name is no longer this run's to remove.
      void remove(int dir, const std::string& name);
      /// Removes every name listed that still stands for its file, and keeps the hold for good:
      /// the process is about to end.
      void remove_all_for_good();

   private:
      struct entry
      {
         int dir;
         std::string name;
         file_id id;
      };
      std::shared_mutex held_;  ///< shared by the steps, taken whole by the clean-up
      std::mutex m_;
      std::vector<entry> entries_;  ///< under m_
   };

}  // namespace lorvi::fs
