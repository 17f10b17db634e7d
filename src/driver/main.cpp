// The only function that returns a number to the operating system.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "cli/cli.h"
#include "driver/pipeline.h"
#include "io/text_out.h"
#include "lsp/server.h"

namespace
{

   using lorvi::driver::exit_code;

   /// A run whose messages or results were lost still does its work, then says so where it can.
   /// Lost output turns the codes that report nothing gone wrong into a failure of its own: 0 and
   /// the classic form's usage text, or the extended form's 0 and 1 (a finding of --check or
   /// --diff, which is its output). A file that failed keeps its code.
   int with_messages_checked(exit_code code, lorvi::io::text_out& out, lorvi::io::text_out& err)
   {
      out.flush();
      if (!out.good())
      {
         err << lorvi::driver::print_error_message();
         err.flush();
         if (code == exit_code::success || code == exit_code::usage) code = exit_code::cannot_print;
      }
      return static_cast<int>(code);
   }

   /// Standard input, output and error open, on /dev/null where they were closed: otherwise the
   /// first file the run opens would take the place of one, and its messages would go into it.
   /// Returns which of the three were closed (bit 0 for standard input).
   unsigned open_standard_descriptors()
   {
      unsigned closed = 0;
      for (int fd = 0; fd <= 2; ++fd)
      {
         if (::fcntl(fd, F_GETFD) < 0)
         {
            ::open("/dev/null", O_RDWR);
            closed |= 1u << fd;
         }
      }
      return closed;
   }

   void put(int fd, const char* text)
   {
      for (std::size_t n = std::strlen(text); n > 0;)
      {
         const ssize_t done = ::write(fd, text, n);
         if (done <= 0) return;
         text += done;
         n -= static_cast<std::size_t>(done);
      }
   }

   /// Out of memory: the message asks for none.
   int out_of_memory(const char* file_name, bool extended)
   {
      if (extended)
      {
         put(STDERR_FILENO, "lorvi: not enough memory\n");
      }
      else
      {
         put(STDOUT_FILENO, "Not enough memory for ");
         put(STDOUT_FILENO, file_name);
         put(STDOUT_FILENO, "\n");
      }
      return static_cast<int>(exit_code::out_of_memory);
   }

}  // namespace

int main(int argc, char** argv)
{
   const unsigned closed = open_standard_descriptors();
   // A closed pipe on standard output must not end the run half way: the write fails instead.
   ::signal(SIGPIPE, SIG_IGN);
   // Likewise a file size limit: the write fails, and the run ends through its own clean-up.
   ::signal(SIGXFSZ, SIG_IGN);
   const bool extended = argc > 1 && lorvi::cli::is_extended(argv[1]);
   if (argc == 2 && std::strcmp(argv[1], "--lsp") == 0)
   {
      // A language server: its standard output carries the protocol's messages and nothing else.
      return lorvi::lsp::serve(STDIN_FILENO, STDOUT_FILENO, LORVI_VERSION);
   }
   try
   {
      const std::vector<std::string_view> args(argv + 1, argv + argc);
      // The extended form's output is its result: lost when standard output was closed. The
      // classic form's messages go to /dev/null then, as they always have.
      lorvi::io::text_out out(stdout, extended && (closed & 2u) != 0);
      lorvi::io::text_out err(stderr);
      if (extended)
      {
         const int code = lorvi::cli::run(args, out, err, (closed & 1u) != 0);
         return with_messages_checked(static_cast<exit_code>(code), out, err);
      }
      try
      {
         return with_messages_checked(lorvi::driver::run(args, out), out, err);
      }
      catch (const lorvi::driver::failure& f)
      {
         out << f.message();  // messages go to standard output, exactly as written
         if (f.code() == exit_code::cannot_read && !args.empty())
         {
            // Standard error, apart from the messages: what was probably meant.
            out.flush();
            err << lorvi::cli::classic_hint(args[0]);
            err.flush();
         }
         return with_messages_checked(f.code(), out, err);
      }
   }
   catch (const std::bad_alloc&)
   {
      return out_of_memory(argc > 1 ? argv[1] : "", extended);
   }
}
