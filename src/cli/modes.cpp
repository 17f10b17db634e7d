#include "cli/modes.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "cli/style.h"
#include "driver/messages.h"
#include "fs/dir.h"
#include "fs/fd.h"
#include "fs/replace.h"
#include "indent/settle.h"
#include "split/splitter.h"

extern char** environ;

namespace lorvi::cli {
namespace {

using fs::unique_fd;

/// The codes the classic form gives the same failures.
constexpr int cannot_read = static_cast<int>(driver::exit_code::cannot_read);
constexpr int cannot_write = static_cast<int>(driver::exit_code::cannot_write);
constexpr int cannot_replace = static_cast<int>(driver::exit_code::cannot_rename);
constexpr int out_of_memory = static_cast<int>(driver::exit_code::out_of_memory);
constexpr int overflow = static_cast<int>(driver::exit_code::overflow);
constexpr int unsettled = static_cast<int>(driver::exit_code::unsettled);

file_outcome failed(const std::string& what, int code) {
  return {{}, "lorvi: " + what + "\n", code, false};
}

/// The file's text, or a failure. The file is never read through a symbolic link.
struct read_file {
  std::string text;
  fs::located at;  ///< its directory, held, and its name there
  unique_fd fd;
  struct stat info {};
};

std::optional<file_outcome> read_input(const std::string& path, std::size_t named, read_file& f) {
  if (path == "-") {
    if (!fs::read_all(STDIN_FILENO, f.text))
      return failed("-: cannot read standard input", cannot_read);
    return std::nullopt;
  }
  std::optional<fs::located> at = fs::locate(path, named);
  if (!at)
    return failed(path + ": not found, or a directory on its way became a link", cannot_read);
  f.at = std::move(*at);
  f.fd = unique_fd(::openat(f.at.dir.get(), f.at.base.c_str(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!f.fd) {
    if (errno == ELOOP) return failed(path + ": is a symbolic link; not followed", cannot_read);
    if (errno == ENOENT) return failed(path + ": not found", cannot_read);
    return failed(path + ": cannot open: " + std::strerror(errno), cannot_read);
  }
  if (::fstat(f.fd.get(), &f.info) != 0 || !S_ISREG(f.info.st_mode)) {
    return failed(path + ": not a regular file", cannot_read);
  }
  // O_NONBLOCK, which kept a FIFO from blocking the open, means nothing to a regular file.
  if (!fs::read_all(f.fd.get(), f.text, static_cast<std::size_t>(f.info.st_size))) {
    return failed(path + ": cannot read", cannot_read);
  }
  return std::nullopt;
}

/// A file whose first line ends in CR LF keeps CR LF; the layout itself writes line feeds.
bool uses_crlf(const std::string& text) {
  const std::size_t lf = text.find('\n');
  return lf != std::string::npos && lf > 0 && text[lf - 1] == '\r';
}

/// A file of its own in memory, for diff to read as /dev/fd/N.
unique_fd memory_file(const std::string& text) {
  unique_fd fd(::memfd_create("lorvi", 0));
  if (fd && !fs::write_all(fd.get(), text.data(), text.size())) return unique_fd();
  return fd;
}

/// The unified diff of before and after, labelled a/NAME and b/NAME, from diffutils' diff.
std::optional<std::string> unified_diff(const std::string& name, const std::string& before,
                                        const std::string& after) {
  // Above the descriptors diff is given (1, 3, 4), so that no dup2 of the child overwrites
  // another it still has to make; other threads open and close descriptors meanwhile.
  const auto high = [](unique_fd fd) {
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
  std::string label_a = "a/" + name;
  std::string label_b = "b/" + name;
  std::string args[] = {"diff",    "-u",    "--label",   label_a,
                        "--label", label_b, "/dev/fd/3", "/dev/fd/4"};
  std::vector<char*> argv;
  for (std::string& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "diff", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  to_us.close();
  if (spawned != 0) return std::nullopt;
  std::string text;
  const bool read = fs::read_all(from_diff.get(), text);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // diff answers 1 for files that differ; 2 is trouble.
  if (!read || !WIFEXITED(status) || WEXITSTATUS(status) > 1) return std::nullopt;
  return text;
}

/// Puts the new text under the file's name, through a new file beside it.
std::optional<file_outcome> replace_file(const std::string& path, const read_file& f,
                                         const std::string& text, bool backup) {
  const int dir = f.at.dir.get();
  fs::sibling_file next(dir, f.at.base);
  if (!next) return failed(path + ": cannot create a file beside it", cannot_write);
  if (!next.write(text) || !next.finish(f.fd.get(), f.info)) {
    return failed(path + ": cannot write the new text beside it", cannot_write);
  }
  if (backup && !fs::back_up(dir, f.at.base, f.at.base + ".bak", f.fd.get(), f.info)) {
    return failed(path + ": cannot back it up; left as it is", cannot_replace);
  }
  if (!next.replace(fs::id_of(f.info))) {
    return failed(path + ": changed or moved meanwhile, or cannot be replaced; left as it is",
                  cannot_replace);
  }
  return std::nullopt;
}

/// The layout did not run to its end: where and why.
file_outcome layout_failure(const std::string& path, const std::string& text,
                            const indent::settings& s, const indent::overflow_stop& stop) {
  // The first run stopped, or a later one: only the first has lines of the file itself.
  try {
    indent::reindent_text(split::split_text(text), s);
  } catch (const indent::overflow_stop& first) {
    return failed(path + ":" + std::to_string(stop_line(text, first.offset())) +
                      ": a literal outgrew the line buffer (" + std::to_string(indent::MAXLEN) +
                      " bytes), or never ended",
                  overflow);
  }
  (void)stop;
  return failed(path + ": a literal outgrew the line buffer in a later run of the layout",
                overflow);
}

file_outcome work(const input& in, const options& o, editorconfig_finder& finder) {
  read_file f;
  if (auto failure = read_input(in.path, in.named, f)) return *failure;
  const indent::settings s = settings_for(in.path, o, finder);
  const bool crlf = uses_crlf(f.text);
  indent::settled_text settled;
  try {
    if (o.what == mode::check) {
      // A file is laid out when one run leaves it as it is; any other has a settled layout
      // that differs from it, whatever that is: one run tells.
      std::string once = indent::layout_once(f.text, s);
      const bool changed = (crlf ? with_crlf(once) : once) != f.text;
      return {changed && !o.quiet ? in.path + "\n" : std::string(), {}, 0, changed};
    }
    settled = indent::settle(f.text, s);
  } catch (const indent::overflow_stop& stop) {
    return layout_failure(in.path, f.text, s, stop);
  } catch (const indent::unsettled& u) {
    return failed(in.path + ": the layout did not settle within " + std::to_string(u.runs()) +
                      " runs; left as it is",
                  unsettled);
  }
  const std::string result = crlf ? with_crlf(settled.text) : settled.text;
  file_outcome done;
  done.changed = result != f.text;
  switch (o.what) {
    case mode::to_stdout:
      done.out = result;
      break;
    case mode::check:
      break;  // answered above
    case mode::diff:
      if (done.changed) {
        std::optional<std::string> diff = unified_diff(in.path, f.text, result);
        if (!diff) return failed(in.path + ": cannot run diff", cannot_write);
        done.out = std::move(*diff);
      }
      break;
    case mode::in_place:
      if (done.changed) {
        if (auto failure = replace_file(in.path, f, result, o.backup)) return *failure;
        if (!o.quiet) done.err = "lorvi: " + in.path + ": reformatted\n";
      }
      break;
  }
  return done;
}

}  // namespace

std::string with_crlf(const std::string& text) {
  std::string out;
  out.reserve(text.size() + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')));
  for (const char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

int stop_line(const std::string& text, std::size_t offset) {
  // The split text's line at the stop, then the line of the file that the first pass made it from.
  const std::string split = split::split_text(text);
  const std::size_t upto = std::min(offset, split.size());
  const auto split_line_no = std::count(split.begin(), split.begin() + upto, '\n') + 1;
  long made = 0;
  int line = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t lf = text.find('\n', start);
    const std::size_t end = lf == std::string::npos ? text.size() : lf + 1;
    const std::string piece = split::split_text(std::string_view(text).substr(start, end - start));
    made += std::count(piece.begin(), piece.end(), '\n');
    ++line;
    if (made >= split_line_no) return line;
    start = end;
  }
  return std::max(line, 1);
}

file_outcome work_on(const input& in, const options& o, editorconfig_finder& finder) {
  if (!in.error.empty()) return failed(in.path + ": " + in.error, in.error_code);
  try {
    return work(in, o, finder);
  } catch (const std::bad_alloc&) {
    // The message may not fit either: the code alone still tells.
    file_outcome r;
    r.code = out_of_memory;
    try {
      r.err = "lorvi: " + in.path + ": not enough memory; left as it is\n";
    } catch (const std::bad_alloc&) {
    }
    return r;
  }
}

}  // namespace lorvi::cli
