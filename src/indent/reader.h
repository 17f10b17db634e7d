// The only way the re-indenter gets its input: one character at a time, with a
// one-character push-back, carriage returns dropped, and the end of the input as
// a value of its own that every later call returns again.
#pragma once

#include "indent/formatter.h"

namespace lorvi::indent {

inline int formatter::read_char() {
  for (;;) {
    int c;
    if (pushback != no_char) {
      c = pushback;
      pushback = no_char;
    } else {
      // The history the newline handler needs: the last non-blank character of the line.
      if (last_char != ' ' && last_char != '\t') prev_sig_char = last_char;
      c = in_.get();
    }
    last_char = c;
    if (c != '\r') return c;
  }
}

}  // namespace lorvi::indent
