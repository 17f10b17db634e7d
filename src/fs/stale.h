// Temporary files left by runs that were killed: removed by a later run of the same user.
#pragma once

#include <string>
#include <vector>

namespace lorvi::fs
{

   /// Removes from `dir` each of `names` (every name in it when `names` is empty) that a run of the
   /// tool makes for its temporary files (see is_temporary_name) and that is a regular file of this
   /// process's user which nobody holds: every live run holds a lock on each of its files, the
   /// file it works on included, so a file that can be locked is the left-over of a run that ended
   /// without removing it, such as one that was killed. Returns how many were removed.
   int remove_stale(int dir, const std::vector<std::string>& names = {});

}  // namespace lorvi::fs
