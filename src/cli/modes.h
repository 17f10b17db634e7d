// What the extended form does with one file: in place, on standard output, check or diff.
#pragma once

#include <memory>
#include <span>
#include <string>

#include "cli/args.h"
#include "cli/style.h"
#include "cli/walk.h"
#include "fs/live.h"
#include "git/repository.h"
#include "io/text_out.h"

namespace lorvi::cli
{

   struct held_replacement;

   /// What working on one file gave, to be printed in the order of the files.
   struct file_outcome
   {
      std::string out;       ///< for standard output
      std::string err;       ///< for standard error
      int code = 0;          ///< 0, or the exit code of the failure
      bool changed = false;  ///< the file's layout is not the settled one
      /// The new text, written beside the file and on its way to the disk, that is still to take
      /// the file's place (finish_replacement()); none when nothing is left to do.
      std::shared_ptr<held_replacement> rest;
   };

   /// Works on one file as the options say. Never throws; a file that fails is left as it was.
   /// `live` lists the names the run makes, for the clean-up after a signal. With --stdout, the
   /// layout goes to `stream` as it is made, where one is given. With `since`, only the lines
   /// that differ from its revision may change (all of a file it does not have). A long text is
   /// laid out in pieces on up to `threads` threads at once.
   file_outcome work_on(const input& in, const options& o, editorconfig_finder& finder,
      fs::live_names& live, io::text_out* stream = nullptr, git::repository* since = nullptr,
      unsigned threads = 1);

   /// Once its new text is on the disk, puts it in the file's place, if the file still holds what
   /// was read; the outcome then tells how that went. Never throws.
   void finish_replacement(file_outcome& r);

   /// Puts the new texts that `held` are waiting for on the disk at once, where their file
   /// systems allow, before finish_replacement() takes each. Never throws.
   void make_durable_together(std::span<file_outcome* const> held);

   /// How many replacements each of `jobs` threads may hold at once, as the limit on open files
   /// leaves room for.
   std::size_t replacements_held(int jobs);

   /// Grows the table of open descriptors to what `jobs` threads holding their replacements use,
   /// while the calling thread is the process's only one. Grown once threads share it, each
   /// doubling waits for every processor to pass a quiescent state, and each thread that opens a
   /// file meanwhile waits with it.
   void make_room_for_descriptors(int jobs);

   /// The memory a held replacement holds: the text that was read, to prove the file still holds it.
   std::size_t held_bytes(const file_outcome& r);

}  // namespace lorvi::cli
