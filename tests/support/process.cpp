/*
 * Starts child processes with fork and execv, collects how they ended, and gives tests temporary
 * directories and small file helpers. run_lorvi and run_process both end in run_with_input, which
 * drains standard output and error through poll until both pipes close or the deadline passes,
 * then reaps the child. background_process splits this into a start and a later wait, with pid_
 * telling whether a child is still to be reaped. A program that cannot be started shows up as exit
 * code 127, not as an exception.
 */
#include "support/process.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace lorvi::test
{
   namespace fs = std::filesystem;
   namespace
   {

      /// In the child after fork(): standard output to out_fd, then argv in dir.
      [[noreturn]] void exec_in(const std::vector<std::string>& argv, const fs::path& dir, int out_fd)
      {
         ::dup2(out_fd, STDOUT_FILENO);
         // The directory changes in the child alone, and before execv, so a relative argv[0] is
         // looked up from dir. _exit skips the exit handlers and stdio buffers that fork copied
         // from the test.
         if (::chdir(dir.c_str()) != 0) ::_exit(127);
         std::vector<char*> args;
         for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
         args.push_back(nullptr);
         ::execv(args[0], args.data());
         ::_exit(127);
      }

   }  // namespace

   process_result run_process(const std::vector<std::string>& argv, const fs::path& dir,
      std::chrono::milliseconds timeout)
   {
      return run_with_input(argv, dir, {}, timeout);
   }

   process_result run_with_input(const std::vector<std::string>& argv, const fs::path& dir,
      const std::string& input, std::chrono::milliseconds timeout)
   {
      // Standard input from a file in memory: nothing to feed while the output is read.
      const int in_fd = ::memfd_create("input", MFD_CLOEXEC);
      if (in_fd < 0 ||
         ::write(in_fd, input.data(), input.size()) != static_cast<ssize_t>(input.size()) ||
         ::lseek(in_fd, 0, SEEK_SET) != 0)
      {
         throw std::system_error(errno, std::generic_category());
      }
      int out_fds[2];
      int err_fds[2];
      // Close-on-exec drops the pipe ends the child inherits, while the copies made by dup2 lack
      // the flag and survive. The parent sees end of file only once every write end is closed, so
      // it also closes its own after the fork.
      if (::pipe2(out_fds, O_CLOEXEC) != 0 || ::pipe2(err_fds, O_CLOEXEC) != 0)
      {
         throw std::system_error(errno, std::generic_category());
      }
      const pid_t pid = ::fork();
      if (pid < 0) throw std::system_error(errno, std::generic_category());
      if (pid == 0)
      {
         ::dup2(in_fd, STDIN_FILENO);
         ::dup2(err_fds[1], STDERR_FILENO);
         exec_in(argv, dir, out_fds[1]);
      }
      ::close(in_fd);
      ::close(out_fds[1]);
      ::close(err_fds[1]);
      process_result result;
      const auto deadline = std::chrono::steady_clock::now() + timeout;
      pollfd p[2] = {{out_fds[0], POLLIN, 0}, {err_fds[0], POLLIN, 0}};
      std::string* sinks[2] = {&result.out, &result.err};
      int open_pipes = 2;
      char buf[65536];
      while (open_pipes > 0)
      {
         // Recomputed each round, so output that keeps arriving cannot stretch the bound: with a
         // timeout of 60 s and 45 s gone, poll waits at most 15 s.
         const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
               deadline - std::chrono::steady_clock::now());
         if (left.count() <= 0)
         {
            ::kill(pid, SIGKILL);
            result.timed_out = true;
            break;
         }
         const int ready = ::poll(p, 2, static_cast<int>(left.count()));
         if (ready <= 0) continue;
         for (int i = 0; i < 2; ++i)
         {
            // poll skips negative descriptors, so a pipe that has ended stays in the array as -1.
            // Any event, a hang-up included, leads to read, which tells data from the end.
            if (p[i].fd < 0 || p[i].revents == 0) continue;
            const ssize_t n = ::read(p[i].fd, buf, sizeof buf);
            if (n <= 0)
            {
               ::close(p[i].fd);
               p[i].fd = -1;
               --open_pipes;
            }
            else
            {
               sinks[i]->append(buf, static_cast<std::size_t>(n));
            }
         }
      }
      for (const pollfd& q : p)
      {
         if (q.fd >= 0) ::close(q.fd);
      }
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR)
      {
      }
      if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
      if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
      return result;
   }

   background_process::background_process(const std::vector<std::string>& argv, const fs::path& dir)
   {
      pid_ = ::fork();
      if (pid_ < 0) throw std::system_error(errno, std::generic_category());
      if (pid_ == 0) exec_in(argv, dir, ::open("/dev/null", O_WRONLY));
   }

   background_process::~background_process()
   {
      if (pid_ > 0)
      {
         kill();
         wait();
      }
   }

   void background_process::kill()
   {
      if (pid_ > 0) ::kill(pid_, SIGKILL);
   }

   process_result background_process::wait(std::chrono::milliseconds timeout)
   {
      process_result result;
      if (pid_ <= 0) return result;
      const auto deadline = std::chrono::steady_clock::now() + timeout;
      int status = 0;
      for (;;)
      {
         // WNOHANG returns 0 while the child runs, so the deadline is checked between sleeps of 1
         // ms. After the kill the loop goes on until waitpid hands over the status.
         const pid_t done = ::waitpid(pid_, &status, WNOHANG);
         if (done == pid_) break;
         if (done < 0 && errno != EINTR) return result;
         if (std::chrono::steady_clock::now() > deadline)
         {
            ::kill(pid_, SIGKILL);
            result.timed_out = true;
         }
         ::usleep(1000);
      }
      // Once reaped, the pid may be reused. Clearing it keeps kill() and the destructor from
      // signalling an unrelated process, and makes a second wait() return a default result.
      pid_ = -1;
      if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
      if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
      return result;
   }

   fs::path lorvi_binary()
   {
      return LORVI_BINARY;
   }

   bool library_available(const char* soname)
   {
      void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
      if (handle != nullptr) ::dlclose(handle);
      return handle != nullptr;
   }

   process_result run_lorvi(const fs::path& dir, const std::vector<std::string>& args,
      std::chrono::milliseconds timeout)
   {
      std::vector<std::string> argv{lorvi_binary().string()};
      argv.insert(argv.end(), args.begin(), args.end());
      return run_process(argv, dir, timeout);
   }

   scratch_dir::scratch_dir()
   {
      const char* tmp = std::getenv("TMPDIR");
      // mkdtemp overwrites the X's in place, so pattern must be writable and holds the real name
      // afterwards. An empty TMPDIR counts as unset.
      std::string pattern = (fs::path(tmp && *tmp ? tmp : "/tmp") / "lorvi-test-XXXXXX").string();
      if (::mkdtemp(pattern.data()) == nullptr) throw std::system_error(errno, std::generic_category());
      path_ = pattern;
   }

   scratch_dir::~scratch_dir()
   {
      // Failures are reported here instead of thrown, since an exception leaving a destructor
      // would end the test program.
      std::error_code ec;
      // A test may leave a directory without write permission behind.
      fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
      fs::remove_all(path_, ec);
   }

   ::testing::AssertionResult file_holds(const fs::path& p, const std::string& want)
   {
      const std::string got = read_file(p);
      if (got == want) return ::testing::AssertionSuccess();
      std::size_t at = 0;
      while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
      // Shows up to 40 bytes before the difference and 80 in all: a difference at byte 100 prints
      // bytes 60 to 139. When one text is a prefix of the other, at is the shorter length, which
      // substr still accepts.
      const std::size_t from = at < 40 ? 0 : at - 40;
      return ::testing::AssertionFailure()
         << p << " holds " << got.size() << " bytes, " << want.size() << " expected; first "
         << "difference at byte " << at << ":\n  got  [" << got.substr(from, 80) << "]\n  want ["
         << want.substr(from, 80) << "]";
   }

   std::string read_file(const fs::path& p)
   {
      std::ifstream in(p, std::ios::binary);
      if (!in) throw std::runtime_error("cannot read " + p.string());
      std::ostringstream text;
      text << in.rdbuf();
      return text.str();
   }

   void write_file(const fs::path& p, std::string_view text)
   {
      std::ofstream out(p, std::ios::binary | std::ios::trunc);
      out.write(text.data(), static_cast<std::streamsize>(text.size()));
      if (!out) throw std::runtime_error("cannot write " + p.string());
   }

   std::vector<std::string> names_in(const fs::path& dir)
   {
      std::vector<std::string> names;
      for (const auto& entry : fs::directory_iterator(dir))
      {
         names.push_back(entry.path().filename().string());
      }
      // directory_iterator promises no order; sorting lets tests compare with a literal list.
      std::sort(names.begin(), names.end());
      return names;
   }

}  // namespace lorvi::test
