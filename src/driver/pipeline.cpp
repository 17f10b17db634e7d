#include "driver/pipeline.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <system_error>

#include "driver/handover.h"
#include "driver/options.h"
#include "driver/pass_thread.h"
#include "driver/write_behind.h"
#include "fs/dir.h"
#include "fs/fd.h"
#include "fs/lock.h"
#include "fs/metadata.h"
#include "fs/replace.h"
#include "fs/stale.h"
#include "indent/reindent.h"
#include "split/splitter.h"

namespace lorvi::driver
{
   namespace
   {

      using lorvi::fs::file_id;
      using lorvi::fs::unique_fd;

      /// Reads a file; a read error ends the run instead of passing for the end of the file.
      class fd_source final : public io::source
      {
      public:
         fd_source(int fd, std::string_view file_name) : fd_(fd), file_name_(file_name)
         {
         }
         std::size_t read(char* buf, std::size_t n) override
         {
            for (;;)
            {
               const ssize_t got = ::read(fd_, buf, n);
               if (got >= 0) return static_cast<std::size_t>(got);
               if (errno != EINTR) throw failure(exit_code::cannot_read, read_error_message(file_name_));
            }
         }

      private:
         int fd_;
         std::string_view file_name_;
      };

      /// Writes a temporary file; every short or failed write ends the run.
      class fd_sink final : public io::sink
      {
      public:
         /// With `write_out`, the write-out of what is written starts at once, as it goes, and not all
         /// of it at the end: for a writer on a thread of its own.
         fd_sink(int fd, std::string_view temp_name, bool write_out = false)
            : fd_(fd), temp_name_(temp_name), write_out_(write_out)
         {
         }
         void write(const char* data, std::size_t n) override
         {
            if (!fs::write_all(fd_, data, n))
            {
               throw failure(exit_code::cannot_write, write_message(temp_name_));
            }
            if (write_out_)
               (void)::sync_file_range(fd_, written_, static_cast<off_t>(n), SYNC_FILE_RANGE_WRITE);
            written_ += static_cast<off_t>(n);
         }

      private:
         int fd_;
         std::string_view temp_name_;
         bool write_out_;
         off_t written_ = 0;
      };

      /// Writes the split text and tells the second pass how far it is written.
      class announcing_sink final : public io::sink
      {
      public:
         announcing_sink(io::sink& dst, handover& to) : dst_(dst), to_(to)
         {
         }
         void write(const char* data, std::size_t n) override
         {
            dst_.write(data, n);
            to_.wrote(n);
         }

      private:
         io::sink& dst_;
         handover& to_;
      };

      /// Reads the split text through the descriptor it is written with, as far as it is written.
      class handed_over_source final : public io::source
      {
      public:
         handed_over_source(int fd, handover& from, std::string_view file_name)
            : fd_(fd), from_(from), file_name_(file_name)
         {
         }
         std::size_t read(char* buf, std::size_t n) override
         {
            const std::uint64_t there = from_.wait_beyond(offset_);
            if (there == 0) return 0;
            const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(n, there));
            for (;;)
            {
               const ssize_t got = ::pread(fd_, buf, want, static_cast<off_t>(offset_));
               if (got > 0)
               {
                  offset_ += static_cast<std::uint64_t>(got);
                  return static_cast<std::size_t>(got);
               }
               // Text that was written and is not there any more is as unreadable as a failed read.
               if (got == 0 || errno != EINTR)
               {
                  throw failure(exit_code::cannot_read, read_error_message(file_name_));
               }
            }
         }

      private:
         int fd_;
         handover& from_;
         std::string_view file_name_;
         std::uint64_t offset_ = 0;
      };

      /// From this size on, the second pass runs beside the first: below it, starting a thread costs
      /// more than the overlap saves.
      constexpr off_t overlap_from = off_t{1} << 20;

      const std::string split_name(temp_input);
      const std::string result_name(temp_output);

      /// The size of the buffers for a file of `size` bytes.
      std::size_t chunk_for(off_t size)
      {
         return io::chunk_for(static_cast<std::size_t>(std::max<off_t>(size, 0)));
      }

      /// The last component of a name.
      std::string base_of(const std::string& name)
      {
         return name.substr(name.rfind('/') + 1);
      }

      /// The file the run works on, reached through its directory: see fs::locate.
      struct the_file
      {
         const std::string& name;  ///< as given, for messages
         fs::located at;           ///< its directory and its name there
         unique_fd fd;             ///< open for reading
         struct stat info {};      ///< its status when opened
         file_id id() const
         {
            return fs::id_of(info);
         }
         /// True while its name still holds the file that was opened.
         bool in_place() const
         {
            return fs::names_file_at(at.dir.get(), at.base, id());
         }
      };

      /// Opens the file for reading. A symbolic link, a FIFO or a device is refused before it is
      /// ever read: what the run reads and replaces is the file the name itself holds.
      void open_input(the_file& f)
      {
         f.fd = unique_fd(::openat(f.at.dir.get(), f.at.base.c_str(),
                  O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
         if (!f.fd)
         {
            if (errno == ELOOP) throw failure(exit_code::cannot_read, not_regular_message(f.name));
            throw failure(exit_code::cannot_read, not_found_message(f.name));
         }
         if (::fstat(f.fd.get(), &f.info) != 0)
         {
            throw failure(exit_code::cannot_read, read_error_message(f.name));
         }
         if (!S_ISREG(f.info.st_mode)) throw failure(exit_code::cannot_read, not_regular_message(f.name));
         // O_NONBLOCK, which kept a FIFO from blocking the open, means nothing to a regular file.
      }

      bool same_file(const std::string& name, const struct stat& info)
      {
         struct stat other {};
         return ::stat(name.c_str(), &other) == 0 && fs::id_of(other) == fs::id_of(info);
      }

      /// True when the backup name is the file's own entry (a file system that ignores case) or a
      /// symbolic link to it. A second hard link is no such name: it is what an early end leaves, the
      /// original under both names, and replacing it loses nothing.
      bool backup_is_the_file(const the_file& f, const std::string& backup_base)
      {
         struct stat entry {};
         if (::fstatat(f.at.dir.get(), backup_base.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0)
         {
            return false;
         }
         if (S_ISLNK(entry.st_mode))
         {
            struct stat target {};
            return ::fstatat(f.at.dir.get(), backup_base.c_str(), &target, 0) == 0 &&
               fs::id_of(target) == f.id();
         }
         return fs::id_of(entry) == f.id() && entry.st_nlink == 1;
      }

      /// Deleting an old backup or temporary file must never delete the file itself.
      void refuse_self_names(const the_file& f, const std::string& backup_base)
      {
         if (backup_is_the_file(f, backup_base) || same_file(split_name, f.info) ||
            same_file(result_name, f.info))
         {
            throw failure(exit_code::bad_name, self_name_message(f.name));
         }
      }

      /// The temporary files of one run in the current directory. The first one is also the run's
      /// lock on both names; the second is locked too, so that a run that finds it can tell a live
      /// one from one left by a run that was killed. Whatever way the run ends, the names are removed
      /// (the second one's after its rename, or kept on purpose), the second before the first, so
      /// that no other run can take the names before this one has left them.
      class temp_files
      {
      public:
         temp_files() = default;
         temp_files(const temp_files&) = delete;
         temp_files& operator=(const temp_files&) = delete;
         ~temp_files()
         {
            drop_result();
            remove_split();
         }

         /// Takes the first temporary file, empty, waiting for a run of this user before this one.
         void lock()
         {
            fs::locked_file taken = fs::lock_temp_file(split_name.c_str());
            switch (taken.status)
            {
            case fs::lock_status::locked:
               break;
            case fs::lock_status::cannot_lock:
               throw failure(exit_code::cannot_write, lock_message(temp_input));
            case fs::lock_status::not_ours:
               throw failure(exit_code::cannot_write, foreign_temp_message(temp_input));
            case fs::lock_status::cannot_create:
               throw failure(exit_code::cannot_write, create_message(temp_input));
            }
            split_ = std::move(taken.fd);
            split_id_ = taken.id;
         }
         int split() const
         {
            return split_.get();
         }
         /// True while the first temporary file is still this run's, and so the names are.
         bool still_locked() const
         {
            return fs::names_file(split_name.c_str(), split_id_);
         }

         /// Creates the second temporary file afresh. An old one of this user's that no live run
         /// holds is deleted first; anything else under the name (a link, another user's file, the
         /// file of a run that still goes on) stops the run.
         void create_result()
         {
            struct stat info {};
            if (::lstat(result_name.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
               info.st_uid == ::geteuid())
            {
               const unique_fd old(
                  ::open(result_name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
               if (old && ::flock(old.get(), LOCK_EX | LOCK_NB) != 0)
               {
                  throw failure(exit_code::cannot_write, lock_message(temp_output));
               }
               if (old && fs::names_file(result_name.c_str(), fs::id_of_fd(old.get())))
               {
                  ::unlink(result_name.c_str());
               }
            }
            if (!open_result()) throw failure(exit_code::cannot_write, create_message(temp_output));
         }
         /// Creates the second temporary file where nothing is under its name; false, with nothing
         /// done, otherwise. What is there is left to create_result() at its usual moment.
         bool create_result_if_free()
         {
            struct stat info {};
            return ::lstat(result_name.c_str(), &info) != 0 && errno == ENOENT && open_result();
         }
         int result() const
         {
            return result_.get();
         }
         const file_id& result_id() const
         {
            return result_id_;
         }
         /// Closes the second temporary file; false when the close reports lost data.
         bool close_result()
         {
            return result_.close();
         }
         /// Closes and removes the second temporary file, to be created again later.
         void discard_result()
         {
            drop_result();
            result_.close();
         }
         /// The second temporary file is no longer under its name, or is to stay there.
         void release_result()
         {
            result_named_ = false;
         }

         /// Removes the first temporary file and lets the lock go; false when the name stays.
         bool remove_split()
         {
            if (!split_) return true;
            bool removed = true;
            if (still_locked() && ::unlink(split_name.c_str()) != 0)
            {
               removed = false;
               (void)::ftruncate(split_.get(), 0);  // no copy of the text is left behind
            }
            split_.close();
            return removed;
         }

      private:
         bool open_result()
         {
            result_ = unique_fd(
                  ::open(result_name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
            if (!result_) return false;
            result_id_ = fs::id_of_fd(result_.get());
            result_named_ = true;
            (void)::flock(result_.get(), LOCK_EX | LOCK_NB);
            return true;
         }
         void drop_result()
         {
            if (result_named_ && fs::names_file(result_name.c_str(), result_id_))
            {
               ::unlink(result_name.c_str());
            }
            result_named_ = false;
         }

         unique_fd split_;
         file_id split_id_;
         unique_fd result_;
         file_id result_id_;
         bool result_named_ = false;
      };

      /// The name that holds the original text after a failed replacement.
      const std::string& holder(const the_file& f, const std::string& backup_name)
      {
         return f.in_place() ? f.name : backup_name;
      }

      /// Puts the result under the file's name, but only while the name holds the file that was read
      /// and the temporary names are still this run's: nothing else is ever replaced. On another file
      /// system than the current directory, the result is copied into a new file beside the file,
      /// which then replaces it.
      void put_result_in_place(const the_file& f, const std::string& backup_name, temp_files& files)
      {
         // Written out from now on, as a rename over the file would have ext4 do; closed before the
         // names change, since a failed close means lost data.
         (void)::sync_file_range(files.result(), 0, 0, SYNC_FILE_RANGE_WRITE);
         if (!fs::keep_properties(f.fd.get(), f.info, files.result()) || !files.close_result())
         {
            throw failure(exit_code::cannot_write, write_message(temp_output));
         }
         if (!files.still_locked())
         {
            throw failure(exit_code::cannot_rename, replace_message(f.name, holder(f, backup_name)));
         }
         const int dir = f.at.dir.get();
         const fs::swap_outcome swapped =
            fs::swap_into(AT_FDCWD, result_name, files.result_id(), dir, f.at.base, f.id());
         switch (swapped.result)
         {
         case fs::swap_result::replaced:
            files.release_result();
            return;
         case fs::swap_result::refused:
            throw failure(exit_code::cannot_rename, replace_message(f.name, holder(f, backup_name)));
         case fs::swap_result::failed:
            break;
         }
         // On another file system: the result, opened again and checked to be this run's, is copied.
         const unique_fd copy_source(swapped.error == EXDEV
            ? ::open(result_name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)
            : -1);
         if (copy_source && fs::id_of_fd(copy_source.get()) == files.result_id())
         {
            fs::sibling_file copy(dir, f.at.base);
            if (copy && fs::copy_contents(copy_source.get(), copy.fd()) &&
               copy.finish(f.fd.get(), f.info) &&
               copy.replace(f.id()).result == fs::swap_result::replaced)
            {
               return;
            }
         }
         throw failure(exit_code::cannot_rename, replace_message(f.name, holder(f, backup_name)));
      }

      /// The names and messages of one run.
      struct run_names
      {
         const std::string& backup_name;
         std::string backup_base;
         std::string progress;
      };

      /// The first pass, from the file into `dst`.
      void first_pass(const the_file& f, io::sink& dst)
      {
         fd_source src(f.fd.get(), f.name);
         split::split_braces(src, dst, chunk_for(f.info.st_size));
      }

      /// The backup. The file keeps its name and text until the result replaces it: every early end
      /// from here on leaves it as it was.
      bool make_backup(const the_file& f, const run_names& names)
      {
         return fs::back_up(f.at.dir.get(), f.at.base, names.backup_base, f.fd.get(), f.info);
      }

      /// The progress message, once the backup is made.
      void tell_progress(const run_names& names, io::text_out& out)
      {
         out << names.progress;
         out.flush();
      }

      /// The backup, then the progress message: what follows a first pass that ended normally.
      void back_up(const the_file& f, const run_names& names, io::text_out& out)
      {
         if (!make_backup(f, names))
         {
            throw failure(exit_code::cannot_rename, backup_message(f.name, names.backup_name));
         }
         tell_progress(names, out);
      }

      /// Runs the second pass, or waits for its end; an overflow stop keeps what it wrote.
      template <class Pass>
      void end_second_pass(temp_files& files, Pass&& pass)
      {
         try
         {
            pass();
         }
         catch (const indent::overflow_stop& stop)
         {
            files.release_result();  // the output written up to the stop stays for the user
            if (!files.close_result()) throw failure(exit_code::cannot_write, write_message(temp_output));
            throw failure(exit_code::overflow, overflow_message(stop.pending()));
         }
      }

      /// The second pass after the first: it reads what the first one wrote, through the descriptor
      /// it wrote with.
      void second_pass_in_turn(std::span<const std::string_view> args, const the_file& f,
         temp_files& files)
      {
         files.create_result();
         const indent::settings settings = read_options(args);
         const off_t split_size = ::lseek(files.split(), 0, SEEK_CUR);
         if (split_size < 0 || ::lseek(files.split(), 0, SEEK_SET) != 0)
         {
            throw failure(exit_code::cannot_read, read_error_message(f.name));
         }
         fd_source src(files.split(), f.name);
         fd_sink dst(files.result(), temp_output);
         end_second_pass(files, [&]
         {
            indent::reindent(src, settings, dst, chunk_for(split_size));
         });
      }

      /// A sink written on a thread of its own where one can be had, or else the sink itself.
      class written_behind
      {
      public:
         explicit written_behind(io::sink& dst) : dst_(dst)
         {
            try
            {
               behind_.emplace(dst);
            }
            catch (const std::system_error&)
            {
            }
         }
         io::sink& sink()
         {
            return behind_ ? *behind_ : dst_;
         }
         /// Waits until everything is written, and throws the first failure.
         void finish()
         {
            if (behind_) behind_->finish();
         }

      private:
         io::sink& dst_;
         std::optional<write_behind> behind_;
      };

      /// What follows a first pass that ended normally, step after step: the backup and the progress
      /// message, the second pass, the result in place.
      void finish_in_turn(std::span<const std::string_view> args, const the_file& f,
         const run_names& names, temp_files& files, io::text_out& out)
      {
         back_up(f, names, out);
         second_pass_in_turn(args, f, files);
         put_result_in_place(f, names.backup_name, files);
      }

      void run_in_turn(std::span<const std::string_view> args, const the_file& f, const run_names& names,
         temp_files& files, io::text_out& out)
      {
         {
            fd_sink dst(files.split(), temp_input);
            first_pass(f, dst);
         }
         finish_in_turn(args, f, names, files, out);
      }

      /// The second pass on a thread of its own, reading the split text as the first pass writes it.
      class second_pass_beside
      {
      public:
         second_pass_beside(const indent::settings& settings, const the_file& f, temp_files& files)
            : settings_(settings),
            chunk_(chunk_for(f.info.st_size)),
            split_fd_(files.split()),
            src_(files.split(), split_text, f.name),
            dst_(files.result(), temp_output, /*write_out=*/true)
         {
            try
            {
               thread_.start([this]
               {
                  run();
               });
            }
            catch (const std::system_error&)
            {
               // No thread to be had: the pass runs after the first, in wait().
            }
            catch (const std::bad_alloc&)
            {
            }
         }
         second_pass_beside(const second_pass_beside&) = delete;
         second_pass_beside& operator=(const second_pass_beside&) = delete;
         /// However the run ends, the pass stops and is waited for before what it uses is gone.
         ~second_pass_beside()
         {
            stop();
         }

         /// What the first pass writes and how far.
         handover split_text;

         /// Waits for the end of the pass and passes on how it ended.
         void wait()
         {
            if (thread_.joinable())
            {
               std::unique_lock lock(mutex_);
               ended_.wait(lock, [&]
               {
                  return done_;
               });
            }
            else
            {
               run();
            }
            if (end_) std::rethrow_exception(end_);
         }
         /// Stops the pass where it is.
         void stop()
         {
            if (thread_.joinable())
            {
               split_text.abandon();
               thread_.join();
            }
         }

      private:
         void run()
         {
            try
            {
               written_behind out(dst_);
               try
               {
                  indent::reindent(src_, settings_, out.sink(), chunk_);
               }
               catch (...)
               {
                  // A write that failed before the pass ended would have ended it first.
                  out.finish();
                  throw;
               }
               out.finish();
            }
            catch (...)
            {
               end_ = std::current_exception();
            }
            {
               const std::lock_guard lock(mutex_);
               done_ = true;
            }
            ended_.notify_all();
            // The split text is all read and no longer needed: its pages go while the result is put
            // in place, not after it.
            if (!end_) (void)::ftruncate(split_fd_, 0);
         }

         const indent::settings& settings_;
         std::size_t chunk_;
         int split_fd_;
         handed_over_source src_;
         fd_sink dst_;
         std::exception_ptr end_;
         std::mutex mutex_;
         std::condition_variable ended_;
         bool done_ = false;
         pass_thread thread_;
      };

      /// The passes at once, on a large file. The user sees what the passes in turn would show: the
      /// backup and the progress message follow the first pass, and each way of ending is reported as
      /// it would be then. Where the two passes could have got in each other's way (the first pass
      /// or the backup fails while the second one takes disk space and memory), the run takes up the
      /// passes in turn from where that step began, so that the outcome is theirs.
      void run_at_once(std::span<const std::string_view> args, const indent::settings& settings,
         const the_file& f, const run_names& names, temp_files& files, io::text_out& out)
      {
         second_pass_beside second(settings, f, files);
         bool split = false;
         try
         {
            fd_sink written(files.split(), temp_input);
            announcing_sink announced(written, second.split_text);
            written_behind dst(announced);
            first_pass(f, dst.sink());
            dst.finish();
            split = true;
         }
         catch (const failure&)
         {
         }
         catch (const std::bad_alloc&)
         {
         }
         if (!split)
         {
            second.stop();
            files.discard_result();
            if (::ftruncate(files.split(), 0) != 0 || ::lseek(files.split(), 0, SEEK_SET) != 0 ||
               ::lseek(f.fd.get(), 0, SEEK_SET) != 0)
            {
               throw failure(exit_code::cannot_write, write_message(temp_input));
            }
            run_in_turn(args, f, names, files, out);
            return;
         }
         second.split_text.finish();
         if (!make_backup(f, names))
         {
            second.stop();
            files.discard_result();
            finish_in_turn(args, f, names, files, out);
            return;
         }
         tell_progress(names, out);
         try
         {
            end_second_pass(files, [&]
            {
               second.wait();
            });
         }
         catch (const std::bad_alloc&)
         {
            // Memory that the passes at once took and the passes in turn would not have.
            second.stop();
            files.discard_result();
            second_pass_in_turn(args, f, files);
         }
         // While the second pass's thread lets the split text go.
         put_result_in_place(f, names.backup_name, files);
      }

      /// No limit is set on the run's memory. Under one, the passes run in turn: their threads, their
      /// buffers at the same time and the order of their allocations would make a run at once need
      /// other memory than the passes in turn, and where it runs out is part of what the run shows.
      bool memory_unlimited()
      {
         for (const int resource : {RLIMIT_AS, RLIMIT_DATA})
         {
            struct rlimit limit {};
            if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur != RLIM_INFINITY) return false;
         }
         return true;
      }

      /// The settings the arguments give, or nothing when they are not valid.
      std::optional<indent::settings> valid_settings(std::span<const std::string_view> args)
      {
         try
         {
            return read_options(args);
         }
         catch (const failure&)
         {
            return std::nullopt;
         }
      }

      exit_code run_on_file(std::span<const std::string_view> args, const std::string& file_name,
         const std::string& backup_name, io::text_out& out)
      {
         // Every message is made before the file is touched: running out of memory later cannot
         // leave a step half done for the sake of a message.
         const run_names names{backup_name, base_of(backup_name), progress_message(backup_name)};
         const std::string success = success_message(file_name);

         int error = 0;
         std::optional<fs::located> at = fs::locate(file_name, std::string::npos, error);
         if (!at) throw failure(exit_code::cannot_read, not_found_message(file_name));
         the_file f{file_name, std::move(*at), unique_fd(), {}};
         open_input(f);
         refuse_self_names(f, names.backup_base);
         temp_files files;
         files.lock();
         // A run that waited for the lock may find the file replaced by the run before it: it takes
         // the text that is there now.
         if (!f.in_place())
         {
            open_input(f);
            refuse_self_names(f, names.backup_base);
         }
         // What runs that were killed left beside the file, and nobody holds any more.
         fs::remove_stale(f.at.dir.get());

         // The passes at once where they gain by it and nothing stands in the way: no limit on the
         // memory, valid settings (a bad width is reported after the first pass) and no file under
         // the second temporary name (an old one is dealt with after the backup).
         const std::optional<indent::settings> settings =
            f.info.st_size >= overlap_from && memory_unlimited() ? valid_settings(args) : std::nullopt;
         if (settings && files.create_result_if_free())
         {
            run_at_once(args, *settings, f, names, files, out);
         }
         else
         {
            run_in_turn(args, f, names, files, out);
         }
         if (!files.remove_split()) throw failure(exit_code::cannot_write, delete_message(temp_input));
         out << success;
         out.flush();
         return exit_code::success;
      }

   }  // namespace

   exit_code run(std::span<const std::string_view> args, io::text_out& out)
   {
      if (args.empty())
      {
         out << usage_text();
         return exit_code::usage;
      }
      const std::string file_name(args[0]);
      if (has_backup_extension(file_name))
      {
         throw failure(exit_code::bad_name, backup_extension_message());
      }
      const std::string backup_name = backup_name_for(file_name);
      // Running out of memory is passed on as it is: the caller reports it without asking for more.
      return run_on_file(args, file_name, backup_name, out);
   }

}  // namespace lorvi::driver
