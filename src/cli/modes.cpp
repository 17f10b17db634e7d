#include "cli/modes.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <new>
#include <shared_mutex>
#include <optional>
#include <thread>
#include <vector>

#include "cli/quote.h"
#include "cli/style.h"
#include "driver/messages.h"
#include "fs/dir.h"
#include "fs/fd.h"
#include "fs/original.h"
#include "fs/plain_file.h"
#include "fs/replace.h"
#include "indent/settle.h"
#include "layout/layout.h"
#include "io/line_ends.h"
#include "io/sinks.h"
#include "io/text_out.h"
#include "split/splitter.h"

extern char** environ;

namespace lorvi::cli
{
   namespace
   {

      using fs::unique_fd;

      /// The codes the classic form gives the same failures.
      constexpr int cannot_read = static_cast<int>(driver::exit_code::cannot_read);
      constexpr int cannot_write = static_cast<int>(driver::exit_code::cannot_write);
      constexpr int cannot_replace = static_cast<int>(driver::exit_code::cannot_rename);
      constexpr int out_of_memory = static_cast<int>(driver::exit_code::out_of_memory);
      constexpr int usage = 2;  ///< as a usage error

      file_outcome failed(const std::string& what, int code)
      {
         return {{}, "lorvi: " + what + "\n", code, false, {}};
      }

      std::string reason(int error)
      {
         return std::strerror(error);
      }

      /// The file's text, or a failure. The file is never read through a symbolic link.
      struct read_file
      {
         std::string text;
         fs::located at;  ///< its directory, held, and its name there
         unique_fd fd;
         fs::read_stamp stamp;  ///< what it was as it was read
      };

      /// Why the directory of a path could not be opened, as a message says it.
      std::string locate_failure(int error)
      {
         if (error == ENOENT || error == ENOTDIR) return "not found";
         if (error == ELOOP) return "a directory on its way is a symbolic link; not followed";
         return "cannot open a directory on its way: " + reason(error);
      }

      /// Long enough for another run to lay out a large file.
      constexpr auto lock_patience = std::chrono::seconds(30);

      enum class file_lock
      {
         held, busy, none
      };

      /// The lock by which runs in place take turns on a file: a second run that comes to a file the
      /// first one is working on waits for it, then reads what the first one left. Where the file
      /// system has no such locks, none is held.
      file_lock lock_for_run(int fd)
      {
         if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return file_lock::held;
         if (errno != EWOULDBLOCK && errno != EINTR) return file_lock::none;
         const auto until = std::chrono::steady_clock::now() + lock_patience;
         auto pause = std::chrono::milliseconds(1);
         while (std::chrono::steady_clock::now() < until)
         {
            std::this_thread::sleep_for(pause);
            pause = std::min(pause * 2, std::chrono::milliseconds(50));
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return file_lock::held;
         }
         return file_lock::busy;
      }

      std::optional<file_outcome> read_input(const input& in, const options& o, read_file& f)
      {
         const std::string& path = in.path;
         // The layout on standard output reads the text as it goes, unless its changed lines are
         // to be found first.
         const bool whole = o.what != mode::to_stdout || !o.since.empty();
         if (path == "-")
         {
            if (o.input_closed) return failed("-: cannot read standard input: it is closed", cannot_read);
            if (whole && !fs::read_all(STDIN_FILENO, f.text))
            {
               return failed("-: cannot read standard input: " + reason(errno), cannot_read);
            }
            return std::nullopt;
         }
         const std::string shown = quote(path);
         int error = 0;
         std::optional<fs::located> at = fs::locate(path, in.named, error);
         if (!at) return failed(shown + ": " + locate_failure(error), cannot_read);
         f.at = std::move(*at);
         for (int attempt = 0;; ++attempt)
         {
            f.fd = unique_fd(::openat(f.at.dir.get(), f.at.base.c_str(),
                     O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
            if (!f.fd)
            {
               if (errno == ELOOP) return failed(shown + ": is a symbolic link; not followed", cannot_read);
               if (errno == ENOENT) return failed(shown + ": not found", cannot_read);
               return failed(shown + ": cannot open: " + reason(errno), cannot_read);
            }
            struct stat info {};
            if (::fstat(f.fd.get(), &info) != 0)
            {
               return failed(shown + ": cannot look at it: " + reason(errno), cannot_read);
            }
            if (!S_ISREG(info.st_mode)) return failed(shown + ": not a regular file", cannot_read);
            if (fs::on_kernel_file_system(f.fd.get()))
            {
               return failed(shown + ": a file of the kernel's (such as /proc), not of a disk; not read",
                  cannot_read);
            }
            if (o.what != mode::in_place) break;
            if (lock_for_run(f.fd.get()) == file_lock::busy)
            {
               return failed(shown + ": another run holds it; left as it is", cannot_replace);
            }
            // The run that held it may have replaced it meanwhile: then the name is read anew.
            if (fs::names_file_at(f.at.dir.get(), f.at.base, fs::id_of(info))) break;
            if (attempt == 10)
            {
               return failed(shown + ": changed or moved meanwhile; left as it is", cannot_replace);
            }
         }
         if (!fs::stamp_before_read(f.fd.get(), f.stamp))
         {
            return failed(shown + ": cannot look at it: " + reason(errno), cannot_read);
         }
         // O_NONBLOCK, which kept a FIFO from blocking the open, means nothing to a regular file.
         if (whole && !fs::read_all(f.fd.get(), f.text, static_cast<std::size_t>(f.stamp.info.st_size)))
         {
            return failed(shown + ": cannot read: " + reason(errno), cannot_read);
         }
         return std::nullopt;
      }

      /// A read that failed while the layout went on.
      class read_failure : public std::exception
      {
      public:
         explicit read_failure(int error) : error_(error)
         {
         }
         int error() const
         {
            return error_;
         }
         const char* what() const noexcept override
         {
            return "read failed";
         }

      private:
         int error_;
      };

      /// A text read from a descriptor as the layout wants it, a chunk at a time; where its lines end
      /// in CR LF, without the carriage return before each line feed.
      class text_reader final : public io::source
      {
      public:
         explicit text_reader(int fd) : fd_(fd)
         {
         }

         /// Reads up to the end of the first line: true when it ends in CR LF.
         bool first_line_crlf()
         {
            for (;;)
            {
               const std::size_t lf = head_.find('\n');
               if (lf != std::string::npos) return lf > 0 && head_[lf - 1] == '\r';
               const std::size_t had = head_.size();
               head_.resize(had + io::default_chunk);
               const std::size_t got = raw_read(head_.data() + had, io::default_chunk);
               head_.resize(had + got);
               if (got == 0) return false;
            }
         }
         void strip_carriage_returns()
         {
            strip_ = true;
         }

         std::size_t read(char* buf, std::size_t n) override
         {
            // Nothing read ahead and nothing to take out: straight into the caller's buffer.
            if (!strip_ && ready_at_ == ready_.size() && head_at_ == head_.size()) return raw_read(buf, n);
            while (ready_at_ == ready_.size())
            {
               if (!refill()) return 0;
            }
            const std::size_t k = std::min(n, ready_.size() - ready_at_);
            std::memcpy(buf, ready_.data() + ready_at_, k);
            ready_at_ += k;
            return k;
         }

      private:
         /// The next piece of the text into ready_; false at its end.
         bool refill()
         {
            ready_.clear();
            ready_at_ = 0;
            std::string_view raw;
            if (head_at_ < head_.size())
            {
               raw = std::string_view(head_).substr(head_at_);
               head_at_ = head_.size();
            }
            else
            {
               chunk_.resize(io::default_chunk);
               raw = std::string_view(chunk_.data(), raw_read(chunk_.data(), chunk_.size()));
            }
            if (raw.empty())
            {
               if (!held_cr_) return false;
               held_cr_ = false;
               ready_.push_back('\r');  // the last byte of the text
               return true;
            }
            if (!strip_)
            {
               ready_.assign(raw);
               return true;
            }
            if (held_cr_ && raw[0] != '\n') ready_ += '\r';
            held_cr_ = false;
            for (std::size_t i = 0; i < raw.size(); ++i)
            {
               if (raw[i] != '\r')
               {
                  ready_ += raw[i];
               }
               else if (i + 1 == raw.size())
               {
                  held_cr_ = true;  // a line feed may follow in the next piece
               }
               else if (raw[i + 1] != '\n')
               {
                  ready_ += '\r';
               }
            }
            return true;
         }
         std::size_t raw_read(char* buf, std::size_t n)
         {
            for (;;)
            {
               const ssize_t got = ::read(fd_, buf, n);
               if (got >= 0) return static_cast<std::size_t>(got);
               if (errno != EINTR) throw read_failure(errno);
            }
         }

         int fd_;
         std::string head_;  ///< what was read ahead to see the first line
         std::size_t head_at_ = 0;
         std::string chunk_;  ///< a piece as read
         std::string ready_;  ///< a piece as the layout is to have it
         std::size_t ready_at_ = 0;
         bool strip_ = false;
         bool held_cr_ = false;  ///< a carriage return ended the last piece
      };

      /// The layout on standard output: held back while it is small, so that a failure writes
      /// nothing; past a few megabytes, written as it comes. Where the text's lines end in CR LF,
      /// each line feed gets its carriage return back.
      class output_writer final : public io::sink
      {
      public:
         output_writer(io::text_out& out, bool crlf) : out_(out), crlf_(crlf)
         {
         }
         void write(const char* data, std::size_t n) override
         {
            if (!crlf_ && released_)
            {
               out_ << std::string_view(data, n);  // past what is held back: no copy of its own
               return;
            }
            if (!crlf_ && held_.size() + n >= hold_limit)
            {
               // What is held back goes out, and then what comes, without a copy of its own.
               out_ << held_ << std::string_view(data, n);
               std::string().swap(held_);
               released_ = true;
               return;
            }
            if (!crlf_)
            {
               // Grown once to what is held back, not doubled on the way with a copy each time.
               if (held_.size() + n > held_.capacity()) held_.reserve(hold_limit);
               held_.append(data, n);
            }
            else
            {
               for (std::size_t i = 0; i < n; ++i)
               {
                  if (data[i] == '\n') held_ += '\r';
                  held_ += data[i];
               }
            }
            if (held_.size() >= hold_limit)
            {
               out_ << held_;
               std::string().swap(held_);
               released_ = true;
            }
         }
         void finish()
         {
            out_ << held_;
            held_.clear();
         }

      private:
         static constexpr std::size_t hold_limit = std::size_t{4} << 20;
         io::text_out& out_;
         bool crlf_;
         bool released_ = false;  ///< the first hold_limit bytes went out
         std::string held_;
      };

      /// A file whose first line ends in CR LF keeps CR LF; the layout itself writes line feeds.
      /// A file of its own in memory, for diff to read as /dev/fd/N.
      unique_fd memory_file(const std::string& text)
      {
         unique_fd fd(::memfd_create("lorvi", 0));
         if (fd && !fs::write_all(fd.get(), text.data(), text.size())) return unique_fd();
         return fd;
      }

      /// diff as it would start from a shell: no signal blocked or ignored by this process.
      struct spawn_attributes
      {
         posix_spawnattr_t attr;
         spawn_attributes()
         {
            posix_spawnattr_init(&attr);
            sigset_t none;
            sigset_t defaults;
            sigemptyset(&none);
            sigemptyset(&defaults);
            for (const int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGIO}) sigaddset(&defaults, sig);
            posix_spawnattr_setsigmask(&attr, &none);
            posix_spawnattr_setsigdefault(&attr, &defaults);
            posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
         }
         ~spawn_attributes()
         {
            posix_spawnattr_destroy(&attr);
         }
         spawn_attributes(const spawn_attributes&) = delete;
         spawn_attributes& operator=(const spawn_attributes&) = delete;
      };

      /// A path as a diff's header names it: "./src/x.c" as "src/x.c", "/tmp/x.c" as "tmp/x.c".
      std::string diff_name(std::string_view path)
      {
         for (;;)
         {
            if (path.starts_with("./"))
            {
               path.remove_prefix(2);
            }
            else if (path.starts_with('/'))
            {
               path.remove_prefix(1);
            }
            else
            {
               return std::string(path);
            }
         }
      }

      /// The unified diff of before and after, labelled a/NAME and b/NAME, from diffutils' diff.
      std::optional<std::string> unified_diff(const std::string& name, const std::string& before,
         const std::string& after)
      {
         // Above the descriptors diff is given (1, 3, 4), so that no dup2 of the child overwrites
         // another it still has to make; other threads open and close descriptors meanwhile.
         const auto high = [](unique_fd fd)
         {
            return fd ? unique_fd(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 10)) : unique_fd();
         };
         const unique_fd a = high(memory_file(before));
         const unique_fd b = high(memory_file(after));
         int pipe_fds[2];
         if (!a || !b || ::pipe2(pipe_fds, O_CLOEXEC) != 0) return std::nullopt;
         unique_fd from_diff(pipe_fds[0]);
         unique_fd to_us = high(unique_fd(pipe_fds[1]));
         if (!to_us) return std::nullopt;
         posix_spawn_file_actions_t actions;
         posix_spawn_file_actions_init(&actions);
         posix_spawn_file_actions_adddup2(&actions, to_us.get(), STDOUT_FILENO);
         posix_spawn_file_actions_adddup2(&actions, a.get(), 3);
         posix_spawn_file_actions_adddup2(&actions, b.get(), 4);
         // Quoted where a name would break the header lines that patch reads; without a leading
         // ./ or /, which git apply would not take.
         const std::string shown = diff_name(name);
         std::string label_a = c_quote("a/" + shown);
         std::string label_b = c_quote("b/" + shown);
         std::string args[] = {"diff",    "-u",    "--label",   label_a,
            "--label", label_b, "/dev/fd/3", "/dev/fd/4"
         };
         std::vector<char*> argv;
         for (std::string& s : args) argv.push_back(s.data());
         argv.push_back(nullptr);
         pid_t pid = 0;
         const spawn_attributes attributes;
         const int spawned = posix_spawnp(&pid, "diff", &actions, &attributes.attr, argv.data(), environ);
         posix_spawn_file_actions_destroy(&actions);
         to_us.close();
         if (spawned != 0) return std::nullopt;
         std::string text;
         const bool read = fs::read_all(from_diff.get(), text);
         int status = 0;
         while (::waitpid(pid, &status, 0) < 0 && errno == EINTR)
         {
         }
         // diff answers 1 for files that differ; 2 is trouble.
         if (!read || !WIFEXITED(status) || WEXITSTATUS(status) > 1) return std::nullopt;
         return text;
      }

      /// The directory part of a path, with its slash, as messages show it.
      std::string directory_part(const std::string& path)
      {
         const std::size_t slash = path.rfind('/');
         return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
      }

      /// Gives a text that a refused replacement leaves under a temporary name a name of its own,
      /// which no later run removes; returns the name it is under now.
      std::string keep(int dir, const std::string& name)
      {
         std::string kept;
         if (!fs::is_temporary_name(name) || !fs::kept_name(kept) ||
            !fs::rename_no_replace(dir, name, dir, kept))
         {
            return name;
         }
         return kept;
      }

      constexpr const char* moved_away = "another file took its name meanwhile; that file stays";

      /// What a replacement that did not happen says.
      file_outcome not_replaced(const std::string& path, const read_file& f, fs::swap_outcome done,
         const std::string& temporary)
      {
         const int dir = f.at.dir.get();
         std::string what;
         if (done.moved)
         {
            what = moved_away;
            // After the exchange, the text that was read is under the temporary name.
            if (done.kept.empty() && !temporary.empty() &&
               fs::names_file_at(dir, temporary, fs::id_of(f.stamp.info)))
            {
               done.kept = temporary;
            }
         }
         else if (done.changed)
         {
            what = "changed while it was laid out; left as it is";
         }
         else if (done.result == fs::swap_result::failed)
         {
            what = "cannot be replaced: " + reason(done.error) + "; left as it is";
         }
         else
         {
            what = "changed or moved meanwhile; left as it is";
         }
         if (!done.kept.empty())
         {
            what += "; a text it held is kept in " + quote(directory_part(path) + keep(dir, done.kept));
         }
         return failed(quote(path) + ": " + what, cannot_replace);
      }

   }  // namespace

   /// A file's new text in a new file beside it, with the file's properties, its write-out begun.
   struct held_replacement
   {
      held_replacement(std::string path, read_file&& file, bool backup, fs::live_names& live)
         : path(std::move(path)), f(std::move(file)), backup(backup), next(f.at.dir.get(), f.at.base, &live),
         live(live)
      {
      }
      std::string path;
      read_file f;
      bool backup;
      fs::sibling_file next;
      fs::live_names& live;
      std::string done;  ///< what the run tells once the text is in place
   };

   namespace
   {

      /// Writes the new text to a new file beside the file and begins its write-out: the rest
      /// (finish_replacement()) waits for the disk.
      std::optional<file_outcome> begin_replacement(const std::string& path, read_file& f,
         const std::string& text, bool backup, fs::live_names& live, file_outcome& held)
      {
         const std::string shown = quote(path);
         auto r = std::make_shared<held_replacement>(path, std::move(f), backup, live);
         fs::sibling_file& next = r->next;
         if (!next) return failed(shown + ": cannot create a file beside it: " + reason(errno), cannot_write);
         if (!next.write(text) || !next.finish(r->f.fd.get(), r->f.stamp.info))
         {
            return failed(shown + ": cannot write the new text beside it: " + reason(errno), cannot_write);
         }
         held.rest = std::move(r);
         return std::nullopt;
      }

      /// Puts the new text under the file's name, once it is on the disk, only while the file still
      /// holds what was read.
      std::optional<file_outcome> complete_replacement(held_replacement& r)
      {
         const std::string& path = r.path;
         read_file& f = r.f;
         fs::sibling_file& next = r.next;
         const bool backup = r.backup;
         fs::live_names& live = r.live;
         const std::string shown = quote(path);
         const int dir = f.at.dir.get();
         // On the disk before it takes the file's place: a crash never leaves a short file there.
         if (!next.make_durable())
         {
            return failed(shown + ": cannot write the new text beside it: " + reason(errno), cannot_write);
         }
         const auto unchanged = [&](bool renamed)
         {
            return fs::still_as_read(f.fd.get(), f.stamp, f.text, renamed);
         };
         const std::shared_lock<std::shared_mutex> hold = live.hold();
         if (backup)
         {
            if (!unchanged(false))
            {
               return failed(shown + ": changed while it was laid out; left as it is", cannot_replace);
            }
            if (!fs::back_up(dir, f.at.base, f.at.base + ".bak", f.fd.get(), f.stamp.info))
            {
               return failed(shown + ": cannot back it up; left as it is", cannot_replace);
            }
            // The second link moved the file's change time.
            if (!fs::restamp_after_own_change(f.fd.get(), f.stamp))
            {
               return failed(shown + ": changed while it was laid out; left as it is", cannot_replace);
            }
         }
         const fs::read_lease lease(f.fd.get());
         if (lease.file_is_being_written())
         {
            return failed(shown + ": another program has it open for writing; left as it is",
               cannot_replace);
         }
         // Proven once, bytes and all where its times are too recent to tell, before the new text has a
         // name; while the lease holds, nothing can change the file unseen, and its status tells after.
         if (!fs::names_file_at(dir, f.at.base, fs::id_of(f.stamp.info)))
         {
            return failed(shown + ": " + moved_away, cannot_replace);
         }
         if (!unchanged(false))
         {
            return failed(shown + ": changed while it was laid out; left as it is", cannot_replace);
         }
         const fs::swap_outcome done =
            next.replace(fs::id_of(f.stamp.info), [&](bool renamed)
            {
               return !lease.broken() &&
                  fs::still_as_read(f.fd.get(), f.stamp, f.text, renamed, !lease.held());
            });
         if (done.result == fs::swap_result::replaced) return std::nullopt;
         return not_replaced(path, f, done, next.name());
      }

      /// How --check names a file that would change.
      std::string listed(const std::string& path, const options& o)
      {
         return o.null_names ? path + '\0' : quote(path) + "\n";
      }

      file_outcome work_with(const input& in, const options& o, read_file& f, layout::options lo,
         fs::live_names& live, io::text_out* stream, unsigned threads);

      /// The lines of the file at `path` (its text `text`, with line feeds only) that changed since
      /// the revision: nothing with `lines` untouched where the revision does not have the file.
      std::optional<file_outcome> changed_lines(const std::string& path, const std::string& text,
         git::repository& since, std::optional<std::vector<layout::line_range>>& lines)
      {
         const std::string shown = quote(path);
         const std::size_t slash = path.rfind('/');
         const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
         const std::string real = fs::real_path(dir);
         const std::string& tree = since.work_tree();
         const std::string full = real.empty() ? std::string() : real + "/" + path.substr(slash + 1);
         if (!full.starts_with(tree + "/"))
         {
            return failed(shown + ": not in the git work tree that --since compares with", usage);
         }
         bool whole = false;
         std::string error;
         auto ranges = since.changed_lines(full.substr(tree.size() + 1), text, whole, error);
         if (!ranges) return failed(shown + ": " + error + "; left as it is", cannot_read);
         if (!whole) lines = std::move(*ranges);
         return std::nullopt;
      }

      /// Reads the file and lays it out with its settings.
      file_outcome work(const input& in, const options& o, editorconfig_finder& finder,
         fs::live_names& live, io::text_out* stream, git::repository* since, unsigned threads)
      {
         read_file f;
         if (auto failure = read_input(in, o, f)) return *failure;
         std::string why;
         // Standard input as the file --assume-filename names: its .editorconfig applies.
         const std::string& style_path =
            in.path == "-" && !o.assume_filename.empty() ? o.assume_filename : in.path;
         const std::optional<layout::options> settings = settings_for(style_path, o, finder, why);
         std::string notices;
         for (const std::string& notice : finder.take_notices()) notices += "lorvi: " + notice + "\n";
         if (!settings)
         {
            file_outcome r = failed(quote(in.path) + ": " + why + "; left as it is", cannot_read);
            r.err.insert(0, notices);
            return r;
         }
         layout::options lo = *settings;
         if (since != nullptr)
         {
            // Standard input as the file --assume-filename names: that file's lines in the revision.
            if (style_path == "-")
            {
               return failed("-: --since compares a file: name it with --assume-filename", usage);
            }
            const std::string text = io::uses_crlf(f.text) ? io::without_crlf(f.text) : f.text;
            if (auto failure = changed_lines(style_path, text, *since, lo.lines))
            {
               failure->err.insert(0, notices);
               return *failure;
            }
         }
         file_outcome done = work_with(in, o, f, lo, live, stream, threads);
         done.err.insert(0, notices);
         return done;
      }

      file_outcome work_with(const input& in, const options& o, read_file& f, layout::options lo,
         fs::live_names& live, io::text_out* stream, unsigned threads)
      {
         // The layout works on line feeds: a file of CR LF lines is laid out without the carriage
         // return of each line end (one, so that a line copied whole keeps its bytes), which the result
         // gets back.
         lo.lang = in.path != "-"                ? layout::language_of(in.path)
            : !o.assume_filename.empty() ? layout::language_of(o.assume_filename)
            : layout::language::unknown;
         if (o.lines) lo.lines = o.lines;
         if (o.what == mode::to_stdout && stream != nullptr && o.since.empty())
         {
            // Read and written as it goes: the memory it takes is its longest line's.
            text_reader reader(in.path == "-" ? STDIN_FILENO : f.fd.get());
            try
            {
               const bool crlf = reader.first_line_crlf();
               if (crlf) reader.strip_carriage_returns();
               output_writer writer(*stream, crlf);
               layout::format(reader, lo, writer, threads);
               writer.finish();
            }
            catch (const read_failure& e)
            {
               return failed(quote(in.path) + ": cannot read: " + reason(e.error()), cannot_read);
            }
            return {};
         }
         const bool crlf = io::uses_crlf(f.text);
         const std::string lf_text = crlf ? io::without_crlf(f.text) : std::string();
         const std::string& text = crlf ? lf_text : f.text;
         io::string_source source(text);
         std::string laid_out;
         try
         {
            if (o.what == mode::check)
            {
               // The layout is its own fixed point: a file is laid out when the layout leaves it as it
               // is, which the layout tells up to the first byte that differs.
               io::compare_sink expected(text);
               bool changed = crlf && io::with_crlf(text) != f.text;
               try
               {
                  layout::format(source, lo, expected);  // a line at a time: it may stop soon
                  changed = changed || !expected.complete();
               }
               catch (const io::differs&)
               {
                  changed = true;
               }
               return {changed && !o.quiet ? listed(in.path, o) : std::string(), {}, 0, changed, {}};
            }
            io::bounded_string_sink out(indent::layout_limit(text.size()));
            layout::format(source, lo, out, threads);
            laid_out = std::move(out.text);
         }
         catch (const io::past_bound&)
         {
            return failed(quote(in.path) +
               ": its layout would be over 64 times its size (nesting too deep); left "
               "as it is",
               out_of_memory);
         }
         const std::string result = crlf ? io::with_crlf(laid_out) : std::move(laid_out);
         file_outcome done;
         done.changed = result != f.text;
         switch (o.what)
         {
         case mode::to_stdout:
            done.out = result;
            break;
         case mode::check:
            break;  // answered above
         case mode::diff:
            if (done.changed)
            {
               std::optional<std::string> diff = unified_diff(in.path, f.text, result);
               if (!diff) return failed(quote(in.path) + ": cannot run diff", cannot_write);
               done.out = std::move(*diff);
            }
            break;
         case mode::in_place:
            if (done.changed)
            {
               if (auto failure = begin_replacement(in.path, f, result, o.backup, live, done))
               {
                  return *failure;
               }
               if (!o.quiet) done.rest->done = "lorvi: " + quote(in.path) + ": reformatted\n";
            }
            break;
         }
         return done;
      }

   }  // namespace

   namespace
   {

      /// The file at `path` is left as it is for want of memory.
      void ran_out_of_memory(const std::string& path, file_outcome& r)
      {
         r.code = out_of_memory;
         r.changed = false;
         // The message may not fit either: the code alone still tells.
         try
         {
            r.err += "lorvi: " + quote(path) + ": not enough memory; left as it is\n";
         }
         catch (const std::bad_alloc&)
         {
         }
      }

   }  // namespace

   void finish_replacement(file_outcome& r)
   {
      const std::shared_ptr<held_replacement> rest = std::move(r.rest);
      if (!rest) return;
      try
      {
         if (std::optional<file_outcome> failure = complete_replacement(*rest))
         {
            r.err += failure->err;
            r.code = failure->code;
            r.changed = failure->changed;
         }
         else
         {
            r.err += rest->done;
         }
      }
      catch (const std::bad_alloc&)
      {
         ran_out_of_memory(rest->path, r);
      }
   }

   void make_durable_together(std::span<file_outcome* const> held)
   {
      fs::sibling_file* files[128];
      std::size_t n = 0;
      for (file_outcome* r : held)
      {
         if (r->rest == nullptr) continue;
         files[n++] = &r->rest->next;
         if (n == std::size(files))
         {
            fs::make_durable_together(files);
            n = 0;
         }
      }
      fs::make_durable_together(std::span(files, n));
   }

   std::size_t held_bytes(const file_outcome& r)
   {
      return r.rest ? r.rest->f.text.size() : 0;
   }

   std::size_t replacements_held(int jobs)
   {
      // A replacement held holds three descriptors: the file's, its directory's and the new file's;
      // a thread at work needs a few more, and the run itself some.
      struct rlimit files {};
      if (::getrlimit(RLIMIT_NOFILE, &files) != 0) return 0;
      const rlim_t most = files.rlim_cur == RLIM_INFINITY ? rlim_t{1} << 20 : files.rlim_cur;
      const rlim_t busy = 32 + 8 * static_cast<rlim_t>(std::max(jobs, 1));
      if (most <= busy) return 0;
      return static_cast<std::size_t>(std::min<rlim_t>((most - busy) / 3 / std::max(jobs, 1), 128));
   }

   void make_room_for_descriptors(int jobs)
   {
      const std::size_t threads = static_cast<std::size_t>(std::max(jobs, 1));
      if (threads < 2) return;
      const std::size_t most = 32 + 8 * threads + 3 * threads * replacements_held(jobs);
      struct rlimit files {};
      if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY ||
         most >= files.rlim_cur)
      {
         return;
      }
      // The table does not shrink when the descriptor that grew it is closed.
      const int high = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, static_cast<int>(most));
      if (high >= 0) ::close(high);
   }

   file_outcome work_on(const input& in, const options& o, editorconfig_finder& finder,
      fs::live_names& live, io::text_out* stream, git::repository* since, unsigned threads)
   {
      if (!in.error.empty()) return failed(quote(in.path) + ": " + in.error, in.error_code);
      try
      {
         return work(in, o, finder, live, stream, since, threads);
      }
      catch (const std::bad_alloc&)
      {
         file_outcome r;
         ran_out_of_memory(in.path, r);
         return r;
      }
   }

}  // namespace lorvi::cli
