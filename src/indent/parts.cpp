/*
 * Lays out one input in two passes that may run at the same time, and settles whether their
 * outputs can be joined. The later pass keeps its finished formatter; the earlier one keeps a copy
 * of its state where the later part begins. Whichever gets there second makes decide() compare the
 * two under mutex_. If they don't fit, the earlier pass carries on to the end of the input.
 */
#include <new>

#include "indent/formatter.h"
#include "indent/reindent.h"

namespace lorvi::indent {

two_parts::two_parts(const settings& s) : settings_(s) {}

two_parts::~two_parts() = default;

void two_parts::later_begins_at(std::uint64_t offset) {
  if (offset == 0) wanted_.store(false, std::memory_order_release);
  begins_at_.store(offset, std::memory_order_release);
}

void two_parts::decide() {
  // Called from both sides, so the first call returns here and the second one decides.
  if (earlier_ != earlier_state::there || later_ != later_state::ended) return;
  if (later_part_->takes_up(*at_join_)) {
    joined_.store(true, std::memory_order_release);
  } else {
    leave();
  }
}

void two_parts::leave() {
  earlier_ = earlier_state::gone;
  joined_.store(false, std::memory_order_release);
  wanted_.store(false, std::memory_order_release);
}

bool two_parts::run_later(io::source& in, io::sink& out, std::size_t chunk) noexcept {
  std::unique_ptr<formatter> f;
  try {
    f = std::make_unique<formatter>(in, out, settings_, chunk, formatter::later_part_t{});
    run_to_end(*f);
  } catch (...) {
    // An empty f marks the failure below, even when the formatter was built and only its run
    // threw.
    f.reset();
  }
  // Taken only after the whole run, so the earlier pass can reach the join without waiting for
  // this one.
  const std::lock_guard lock(mutex_);
  if (!f) {
    later_ = later_state::failed;
    wanted_.store(false, std::memory_order_release);
    return false;
  }
  later_part_ = std::move(f);
  later_ = later_state::ended;
  decide();
  return true;
}

std::optional<std::uint64_t> two_parts::run_earlier(io::source& in, io::sink& out,
                                                    std::size_t chunk) {
  formatter f(in, out, settings_, chunk);
  const auto arrived = [&](bool there) {
    const std::lock_guard lock(mutex_);
    if (!there || later_ == later_state::failed) return leave();
    try {
      at_join_ = std::make_unique<formatter_state>(f);
    } catch (const std::bad_alloc&) {
      return leave();  // the pass goes on alone, as it would have without the later part
    }
    // Set before decide() can raise joined_, as this count is what run_earlier() returns after a
    // stop.
    written_at_join_ = f.output().written();
    earlier_ = earlier_state::there;
    decide();
  };
  bool stopped = false;
  run_to_end(f, [&] {
    try {
      stopped = f.run_watching(begins_at_, joined_, arrived);
    } catch (...) {
      const std::lock_guard lock(mutex_);
      // Marks the earlier side gone, so that a later part ending after this finds nothing to join.
      leave();
      throw;
    }
    if (!stopped) {
      // The end of the input came first: the whole output is this pass's.
      const std::lock_guard lock(mutex_);
      leave();
    }
  });
  if (stopped) return written_at_join_;
  return std::nullopt;
}

void two_parts::run_rest(io::source& in, io::sink& out, std::size_t chunk) {
  // Starts from the state copied at the join, so at_join_ must have been set by run_earlier().
  formatter f(in, out, settings_, chunk, *at_join_);
  run_to_end(f);
}

}  // namespace lorvi::indent
