// The formatter over text in memory, for tests of its routines one at a time.
#pragma once

#include <string>
#include <string_view>

#include "indent/formatter.h"

namespace lorvi::test
{

   struct harness
   {
      explicit harness(std::string_view text, indent::settings s = {}, std::size_t chunk = 4096)
         : src(text), f(src, sink, s, chunk)
      {
      }

      /// Everything the formatter has written so far.
      std::string written()
      {
         f.output().flush();
         return sink.text;
      }
      /// Puts text into the pending line.
      void pend(std::string_view text)
      {
         for (const char c : text) f.store_char(static_cast<unsigned char>(c));
      }

      io::string_source src;
      io::string_sink sink;
      indent::formatter f;
   };

}  // namespace lorvi::test
