// The second pass: re-indents split text character by character.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "indent/state.h"
#include "io/stream.h"

namespace lorvi::indent {

/// A literal outgrew the pending line (or never ended): the run stops here. Everything
/// written before the stop has reached the sink.
class overflow_stop : public std::exception {
 public:
  explicit overflow_stop(std::string pending, std::size_t offset = 0)
      : pending_(std::move(pending)), offset_(offset) {}
  /// The pending text at the stop, as it stands.
  const std::string& pending() const { return pending_; }
  /// How many bytes of the pass's input come before the quote of the literal that stopped it.
  std::size_t offset() const { return offset_; }
  const char* what() const noexcept override { return "String exceeding MAXLEN=256"; }

 private:
  std::string pending_;
  std::size_t offset_;
};

/// Runs the pass from in to out until the end of the input. Throws overflow_stop.
void reindent(io::source& in, const settings& s, io::sink& out,
              std::size_t chunk = io::default_chunk);

class formatter;

/// One text laid out in two parts at once, each on a thread of its own: the later part from a
/// line start part way through, taken to follow a top-level line with nothing open or pending,
/// and the earlier part from the beginning. Where the earlier part comes to that line start in
/// such a state, and the later part relied on nothing else (no slot of a stack, no cell of a
/// table that the earlier part left other than 0), the later part's output is exactly what the
/// earlier part would have written from there on: the earlier part stops, and its output up to
/// the line start followed by the later part's is the whole. Otherwise the earlier part lays out
/// the whole text, and the later part's output is not used.
class two_parts {
 public:
  explicit two_parts(const settings& s);
  ~two_parts();
  two_parts(const two_parts&) = delete;
  two_parts& operator=(const two_parts&) = delete;

  // Told by the later part's thread.
  /// The later part begins at this offset of the input, a line start; 0: there is none.
  void later_begins_at(std::uint64_t offset);
  /// Lays out the later part from `in`, which begins at that offset, to `out`, flushed. False
  /// when it did not end normally (an overflow stop, a failed read or write) or cannot be used;
  /// never throws.
  bool run_later(io::source& in, io::sink& out, std::size_t chunk) noexcept;
  /// False once the later part's output can no longer be used: its source may stop.
  bool later_wanted() const { return wanted_.load(std::memory_order_acquire); }

  // Told by the earlier part's thread.
  /// reindent() of the whole input from `in` to `out`, or up to the later part's beginning
  /// when its output can be used there: then the answer is how many bytes the pass had written
  /// at that line start (what it wrote after them is not part of the result).
  std::optional<std::uint64_t> run_earlier(io::source& in, io::sink& out, std::size_t chunk);
  /// After run_earlier() stopped at the later part's beginning: the rest of the text, from a
  /// source that begins there, laid out as the earlier part would have, for when the later
  /// part's output cannot be had after all. Throws overflow_stop.
  void run_rest(io::source& in, io::sink& out, std::size_t chunk);

 private:
  /// Under the lock: once both parts have come to the line start, the later part's output is
  /// used when what it took holds.
  void decide();
  /// Under the lock: the earlier part went past the line start, or ended.
  void leave();

  settings settings_;
  std::atomic<std::uint64_t> begins_at_{std::numeric_limits<std::uint64_t>::max()};
  std::atomic<bool> joined_{false};
  std::atomic<bool> wanted_{true};
  std::mutex mutex_;
  enum class earlier_state { on_the_way, there, gone } earlier_ = earlier_state::on_the_way;
  enum class later_state { running, ended, failed } later_ = later_state::running;
  std::unique_ptr<formatter_state> at_join_;  ///< the earlier part's state at the line start
  std::uint64_t written_at_join_ = 0;
  std::unique_ptr<formatter> later_part_;  ///< what the later part noted, once it ended
};

/// The pass on text in memory. Throws overflow_stop.
std::string reindent_text(std::string_view text, const settings& s = {});

}  // namespace lorvi::indent
