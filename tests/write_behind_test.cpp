// Writing on a thread of its own: the bytes arrive in order and whole, and a failed write is
// reported to the writer, never passed over.
#include "driver/write_behind.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "io/stream.h"

namespace lorvi::driver
{
   namespace
   {

      /// Collects what it is given, and fails from its `fail_at`-th write on.
      class failing_sink final : public io::sink
      {
      public:
         explicit failing_sink(int fail_at = -1) : fail_at_(fail_at)
         {
         }
         void write(const char* data, std::size_t n) override
         {
            if (writes_++ == fail_at_) throw std::runtime_error("disk full");
            text.append(data, n);
         }
         std::string text;

      private:
         int fail_at_;
         int writes_ = 0;
      };

      /// Text of n bytes that shows where a piece went missing or came twice.
      std::string numbered_text(std::size_t n)
      {
         std::string text;
         for (int i = 0; text.size() < n; ++i) text += std::to_string(i) + ' ';
         text.resize(n);
         return text;
      }

      TEST(WriteBehind, WritesEverythingInOrderThroughAPassBuffer)
      {
         const std::string text = numbered_text(5 << 20);
         failing_sink dst;
         {
            write_behind behind(dst);
            // Small pieces through the buffered writer, which hands its buffers over, and a piece longer
            // than a buffer, which is copied.
            io::output out(behind, 4096);
            const std::size_t split = std::size_t{1} << 20;
            for (std::size_t at = 0; at < split; at += 1000)
            {
               out.write(std::string_view(text).substr(at, std::min<std::size_t>(1000, split - at)));
            }
            out.flush();
            behind.write(text.data() + split, text.size() - split);
            behind.finish();
         }
         EXPECT_TRUE(dst.text == text) << dst.text.size() << " bytes of " << text.size();
      }

      TEST(WriteBehind, AFailedWriteReachesTheWriterAndNothingIsWrittenAfterIt)
      {
         const std::string text = numbered_text(64 * 4096);
         failing_sink dst(3);
         write_behind behind(dst);
         io::output out(behind, 4096);
         bool thrown = false;
         try
         {
            // The failure comes back at a later write at the latest, or at the end.
            for (std::size_t at = 0; at < text.size(); at += 512)
            {
               out.write(std::string_view(text).substr(at, 512));
            }
            out.flush();
            behind.finish();
         }
         catch (const std::runtime_error& e)
         {
            thrown = true;
            EXPECT_STREQ(e.what(), "disk full");
         }
         EXPECT_TRUE(thrown);
         EXPECT_THROW(behind.finish(), std::runtime_error) << "and again at the end";
         EXPECT_EQ(dst.text, text.substr(0, 3 * 4096)) << "the writes before it, and none after";
      }

      TEST(WriteBehind, ARunThatEndsEarlyDropsWhatIsNotWritten)
      {
         failing_sink dst;
         {
            write_behind behind(dst);
            behind.write("abc", 3);
         }  // no finish(): the thread stops, and nothing hangs
         EXPECT_TRUE(dst.text.empty() || dst.text == "abc");
      }

   }  // namespace
}  // namespace lorvi::driver
