// The language server on the protocol itself: requests and the exact answers, malformed messages,
// the edits it answers formatting with, and the server as a process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "lsp/edits.h"
#include "lsp/server.h"
#include "lsp/transport.h"
#include "support/process.h"

namespace lorvi::test
{
   namespace
   {

      // Has id 1, so the other requests sent after it carry ids from 2 on and an answer shows
      // which request it belongs to.
      const std::string initialize = R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"capabilities":{}}})";
      // Compared as text, so the order of the keys counts: they stand sorted by name, "id" before
      // "jsonrpc" before "result". The version "test" is what the Protocol tests give the server's
      // constructor; the process test puts LORVI_VERSION in its place.
      const std::string initialized_answer =
         R"({"id":1,"jsonrpc":"2.0","result":{"capabilities":{"documentFormattingProvider":true,)"
         R"("documentRangeFormattingProvider":true,"textDocumentSync":{"change":1,"openClose":true}},)"
         R"("serverInfo":{"name":"lorvi","version":"test"}}})";

      /// didOpen of an untitled C document: no file, no .editorconfig.
      std::string open_document(const std::string& text_json, const std::string& language = "c")
      {
         // text_json is pasted in as it is, so the caller passes a complete JSON string with its
         // quotes and escapes: in R"("int a;\n")" the \n is turned into a line feed by the JSON
         // parser, not by C++. The message has no id, which makes it a notification, and no answer
         // to it is expected.
         return R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"untitled:a",)"
            R"("languageId":")" + language + R"(","version":1,"text":)" + text_json + "}}}";
      }

      // The uri has to be the one open_document uses, or the server answers that the document is
      // not open. The options are pasted in as raw JSON, so a case can ask for tabs by passing its
      // own object.
      std::string formatting(int id, const std::string& options = R"({"tabSize":4,"insertSpaces":true})")
      {
         return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
            R"(,"method":"textDocument/formatting","params":{"textDocument":{"uri":"untitled:a"},"options":)" +
            options + "}}";
      }

      // Filled by position in the table below, so a new field belongs at the end with a default.
      // Cases that stop after the answers get finished = false, exit_code = 1 and hunks = false.
      struct protocol_case
      {
         // Becomes the last part of the test's name, so it must be unique in the table and hold
         // nothing that GoogleTest refuses in a name, such as spaces or dashes.
         const char* name;
         std::vector<std::string> messages;  ///< bodies, in order
         std::vector<std::string> answers;   ///< every answer to them, in order
         bool finished = false;              ///< exit was said
         // Compared only when finished is true; in the other cases the default has no effect.
         int exit_code = 1;
         bool hunks = false;  ///< the answer has edits apart, found by libgit2's diff
      };

      // GoogleTest finds this by argument-dependent lookup and prints the name for a failing case
      // instead of the raw bytes of the struct.
      void PrintTo(const protocol_case& c, std::ostream* os)
      {
         *os << c.name;
      }

      // Holds no state: the server is made in the test's body, so no case sees documents or an
      // initialize left by another.
      class Protocol : public ::testing::TestWithParam<protocol_case>
      {
      };

      TEST_P(Protocol, AnswersExactly)
      {
         const protocol_case& c = GetParam();
         // Two separate edits come only from libgit2's diff. Without the library one edit spans
         // all the changed lines, and the exact comparison would fail though the answer is a valid
         // one, so the case is skipped.
         if (c.hunks && !library_available("libgit2.so.1.5"))
         {
            GTEST_SKIP() << "no libgit2 for this target: one edit for all the changed lines";
         }
         lsp::server s("test");
         std::vector<std::string> answers;
         // One server takes all the messages in order, because what it answers depends on what
         // came before: the same formatting request gives edits, "not open" or "shut down"
         // according to the messages ahead of it.
         for (const std::string& m : c.messages)
         {
            // A message can give no answer at all, as a notification does, so the answers are
            // gathered in one flat list and not matched to messages one to one.
            for (std::string& a : s.handle(m)) answers.push_back(std::move(a));
         }
         // The whole lists are compared, so a missing, extra or misplaced answer fails as well as
         // a wrong one.
         EXPECT_EQ(answers, c.answers);
         EXPECT_EQ(s.finished(), c.finished);
         // An exit code means something only once exit was received: 0 when shutdown came before
         // it, 1 when it did not.
         if (c.finished)
         {
            EXPECT_EQ(s.exit_code(), c.exit_code);
         }
      }

      INSTANTIATE_TEST_SUITE_P(
         Messages, Protocol,
         ::testing::Values(
            protocol_case{"InitializeSaysWhatItCanDo", {initialize}, {initialized_answer}},
            protocol_case{"InitializeTwice", {initialize, initialize},
               {initialized_answer,
                  R"({"error":{"code":-32600,"message":"initialize was sent before"},"id":1,"jsonrpc":"2.0"})"
               }
            },
            protocol_case{"ARequestBeforeInitialize", {formatting(7)},
               {R"({"error":{"code":-32002,"message":"initialize comes first"},"id":7,"jsonrpc":"2.0"})"}
            },
            protocol_case{"ANotificationBeforeInitializeIsDropped",
               {open_document(R"("int a;")"), initialize, formatting(2)},
               {initialized_answer,
                  R"({"error":{"code":-32602,"message":"the document is not open: untitled:a"},"id":2,"jsonrpc":"2.0"})"
               }
            },
            protocol_case{"NotJson", {"{\"jsonrpc\":"},
               {R"({"error":{"code":-32700,"message":"not JSON"},"id":null,"jsonrpc":"2.0"})"}
            },
            protocol_case{"NotAnObject", {"[1,2]"},
               {R"({"error":{"code":-32600,"message":"not a JSON-RPC message"},"id":null,"jsonrpc":"2.0"})"}
            },
            protocol_case{"AnIdOfNeitherKind", {R"({"jsonrpc":"2.0","id":[1],"method":"shutdown"})"},
               {R"({"error":{"code":-32600,"message":"an id that is neither a number nor a string"},"id":null,"jsonrpc":"2.0"})"}
            },
            protocol_case{"NoMethod", {R"({"jsonrpc":"2.0","id":"x"})"},
               {R"({"error":{"code":-32600,"message":"a message without a method"},"id":"x","jsonrpc":"2.0"})"}
            },
            protocol_case{"AResponseOfTheClientIsNotAnswered", {R"({"jsonrpc":"2.0","id":9,"result":null})"}, {}},
            protocol_case{"AnUnknownRequestAndNotification",
               {initialize, R"({"jsonrpc":"2.0","id":2,"method":"textDocument/hover","params":{}})",
                  R"({"jsonrpc":"2.0","method":"$/setTrace","params":{"value":"off"}})"
               },
               {initialized_answer,
                  R"({"error":{"code":-32601,"message":"no such method: textDocument/hover"},"id":2,"jsonrpc":"2.0"})"
               }
            },
            protocol_case{"FormattingAnswersWithTheChangedLines",
               {initialize, open_document(R"("int f() { return 1; }\nint a;\nint g() {\n  return 2;\n}\n")"),
                  formatting(2)
               },
               {initialized_answer,
                  R"({"id":2,"jsonrpc":"2.0","result":[)"
                  R"({"newText":"int f()\n{\n    return 1;\n}\n","range":{"end":{"character":0,"line":1},"start":{"character":0,"line":0}}},)"
                  R"({"newText":"int g()\n{\n    return 2;\n","range":{"end":{"character":0,"line":4},"start":{"character":0,"line":2}}}]})"
               },
               false, 1, true
            },
            protocol_case{"TabsAsTheRequestSays",
               {initialize, open_document(R"("int f() { return 1; }\n")"),
                  formatting(2, R"({"tabSize":4,"insertSpaces":false})")
               },
               {initialized_answer,
                  R"({"id":2,"jsonrpc":"2.0","result":[)"
                  R"({"newText":"int f()\n{\n\treturn 1;\n}\n","range":{"end":{"character":0,"line":1},"start":{"character":0,"line":0}}}]})"
               }
            },
            protocol_case{"ALaidOutDocumentNeedsNoEdit",
               {initialize, open_document(R"("int a;\n")"), formatting(2)},
               {initialized_answer, R"({"id":2,"jsonrpc":"2.0","result":[]})"}
            },
            // The range's last line is the one before the line its end is at the start of.
            protocol_case{"RangeFormattingChangesOnlyTheRange",
               {initialize,
                  open_document(R"("int f() {\n    int a; int b;\n    int c; int d;\n}\n")"),
                  R"({"jsonrpc":"2.0","id":2,"method":"textDocument/rangeFormatting","params":{"textDocument":{"uri":"untitled:a"},)"
                  R"("range":{"start":{"line":1,"character":3},"end":{"line":2,"character":0}},"options":{"tabSize":4,"insertSpaces":true}}})"
               },
               {initialized_answer,
                  R"({"id":2,"jsonrpc":"2.0","result":[)"
                  R"({"newText":"    int a;\n    int b;\n","range":{"end":{"character":0,"line":2},"start":{"character":0,"line":1}}}]})"
               }
            },
            protocol_case{"TheWholeTextOfAChange",
               {initialize, open_document(R"("int a;\n")"),
                  R"({"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":"untitled:a","version":2},)"
                  R"("contentChanges":[{"text":"int f() { g(); }"}]}})",
                  formatting(2)
               },
               {initialized_answer,
                  R"({"id":2,"jsonrpc":"2.0","result":[)"
                  R"({"newText":"int f()\n{\n    g();\n}\n","range":{"end":{"character":16,"line":0},"start":{"character":0,"line":0}}}]})"
               }
            },
            // Where the text ends without a line feed the end is counted in UTF-16 code units: an
            // emoji is two of them, its four bytes one character.
            protocol_case{"TheEndOfALastLineInUtf16",
               {initialize, open_document(R"("int f() { g(\"\u00e9\ud83d\ude00\"); }")"), formatting(2)},
               {initialized_answer,
                  R"({"id":2,"jsonrpc":"2.0","result":[)"
                  "{\"newText\":\"int f()\\n{\\n    g(\\\"\xc3\xa9\xf0\x9f\x98\x80\\\");\\n}\\n\",\"range\":"
                  R"({"end":{"character":21,"line":0},"start":{"character":0,"line":0}}}]})"
               }
            },
            protocol_case{"CrLfLinesKeepTheirEnds",
               {initialize, open_document(R"("int f() { g(); }\r\nint a;\r\n")"), formatting(2)},
               {initialized_answer,
                  R"({"id":2,"jsonrpc":"2.0","result":[)"
                  R"({"newText":"int f()\r\n{\r\n    g();\r\n}\r\n","range":{"end":{"character":0,"line":1},"start":{"character":0,"line":0}}}]})"
               }
            },
            protocol_case{"AClosedDocumentIsForgotten",
               {initialize, open_document(R"("int a;\n")"),
                  R"({"jsonrpc":"2.0","method":"textDocument/didClose","params":{"textDocument":{"uri":"untitled:a"}}})",
                  formatting(2)
               },
               {initialized_answer,
                  R"({"error":{"code":-32602,"message":"the document is not open: untitled:a"},"id":2,"jsonrpc":"2.0"})"
               }
            },
            protocol_case{"ParametersMissing",
               {initialize, R"({"jsonrpc":"2.0","id":2,"method":"textDocument/formatting","params":{}})"},
               {initialized_answer,
                  R"({"error":{"code":-32602,"message":"its parameters: [json.exception.out_of_range.403] key 'textDocument' not found"},"id":2,"jsonrpc":"2.0"})"
               }
            },
            protocol_case{"ARequestAfterShutdown",
               {initialize, R"({"jsonrpc":"2.0","id":2,"method":"shutdown"})", formatting(3),
                  R"({"jsonrpc":"2.0","method":"exit"})"
               },
               {initialized_answer, R"({"id":2,"jsonrpc":"2.0","result":null})",
                  R"({"error":{"code":-32600,"message":"the server is shut down"},"id":3,"jsonrpc":"2.0"})"
               },
               true, 0
            },
            protocol_case{"ExitWithoutShutdown", {initialize, R"({"jsonrpc":"2.0","method":"exit"})"},
               {initialized_answer}, true, 1
            }),
         [](const auto& info)
         {
            // Without this function GoogleTest would number the cases; with it a test is called
            // Messages/Protocol.AnswersExactly/NotJson and can be picked by a filter.
            return std::string(info.param.name);
         });

      // ---- The base layer: headers.

      TEST(Transport, ReadsMessagesAndSkipsBadHeaders)
      {
         int fds[2];
         ASSERT_EQ(::pipe(fds), 0);
         // The pieces give, in order: a plain message; one with a second header and the length's
         // name in lower case without a space; a header block with no length; one whose length is
         // no number; a message after a stray empty line; a body whose header lacks a length, with
         // the next message right behind it; and a body cut short by the end of the input.
         const std::string input =
            "Content-Length: 2\r\n\r\n{}"
            "Content-Type: application/vscode-jsonrpc; charset=utf-8\r\ncontent-length:3\r\n\r\n[1]"
            "X-Other: 1\r\n\r\n"
            "Content-Length: many\r\n\r\n"
            "\r\nContent-Length: 1\r\n\r\n5"
            // A body without its header: the message after it is found again.
            "X-Other: 1\r\n\r\n{\"id\":1}Content-Length: 4\r\n\r\n[22]"
            "Content-Length: 10\r\n\r\nshort";
         // Written in one go before anything reads, which works because these few hundred bytes
         // fit in the pipe's buffer. An input larger than the buffer would block here for good, as
         // the reader is in the same thread.
         ASSERT_EQ(::write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
         ::close(fds[1]);
         // The write end is closed by now, so the reader meets the end of the input after the last
         // byte; were it still open, the last call of next would wait forever.
         lsp::reader r(fds[0]);
         std::string body;
         EXPECT_EQ(r.next(body), lsp::reader::result::message);
         EXPECT_EQ(body, "{}");
         EXPECT_EQ(r.next(body), lsp::reader::result::message);
         EXPECT_EQ(body, "[1]");
         // Two bad blocks in a row give two results, so the reader gives up just one block at a
         // time and stays in step with the input.
         EXPECT_EQ(r.next(body), lsp::reader::result::bad_header);
         EXPECT_EQ(r.next(body), lsp::reader::result::bad_header);
         EXPECT_EQ(r.next(body), lsp::reader::result::message);
         EXPECT_EQ(body, "5");
         // The block "X-Other: 1" is reported once. The unannounced body {"id":1} gives no result
         // of its own, though the next Content-Length stands on the same line directly after it.
         EXPECT_EQ(r.next(body), lsp::reader::result::bad_header);
         EXPECT_EQ(r.next(body), lsp::reader::result::message);
         EXPECT_EQ(body, "[22]");
         // The header promises 10 bytes and only the 5 of "short" follow, so the cut body is
         // reported as the end and not as a message.
         EXPECT_EQ(r.next(body), lsp::reader::result::end);
         ::close(fds[0]);
      }

      // ---- The edits: the changed lines, apart.

      TEST(Edits, Utf16Length)
      {
         EXPECT_EQ(lsp::utf16_length("abc"), 3u);
         // Two bytes in UTF-8, one unit in UTF-16; the three bytes on the next line are one unit
         // too. Only characters beyond U+FFFF, which take four bytes, need a surrogate pair and
         // count as two.
         EXPECT_EQ(lsp::utf16_length("\xc3\xa9"), 1u);
         EXPECT_EQ(lsp::utf16_length("\xe2\x82\xac"), 1u);
         EXPECT_EQ(lsp::utf16_length("\xf0\x9f\x98\x80"), 2u);
         EXPECT_EQ(lsp::utf16_length("\xff\xc3"), 2u);  // no valid sequence: a unit a byte
      }

      TEST(Edits, OneEditForEachRunOfChangedLines)
      {
         if (!library_available("libgit2.so.1.5")) GTEST_SKIP() << "no libgit2 for this target";
         const auto edits = lsp::edits_between("a\nb\nc\nd\ne\n", "a\nB\nc\nd\nE\nF\n");
         // An assertion that stops the test, since the lines below index the edits.
         ASSERT_EQ(edits.size(), 2u);
         EXPECT_EQ(edits[0].start.line, 1u);
         EXPECT_EQ(edits[0].end.line, 2u);
         EXPECT_EQ(edits[0].text, "B\n");
         EXPECT_EQ(edits[1].start.line, 4u);
         EXPECT_EQ(edits[1].end.line, 5u);
         EXPECT_EQ(edits[1].text, "E\nF\n");
         const auto inserted = lsp::edits_between("a\nc\n", "a\nb\nc\n");
         ASSERT_EQ(inserted.size(), 1u);
         EXPECT_EQ(inserted[0].start.line, 1u);
         EXPECT_EQ(inserted[0].end.line, 1u);
         EXPECT_EQ(inserted[0].text, "b\n");
         EXPECT_TRUE(lsp::edits_between("same\n", "same\n").empty());
      }

      // ---- The server as a process: nothing but messages on standard output.

      std::string framed(const std::string& body)
      {
         // Content-Length counts the bytes of the body, which is what size() gives, not its
         // characters.
         return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
      }

      TEST(Server, AProcessThatAnswersAndEnds)
      {
         scratch_dir dir;
         const std::string shutdown = R"({"jsonrpc":"2.0","id":2,"method":"shutdown"})";
         const std::string exit = R"({"jsonrpc":"2.0","method":"exit"})";
         // The two broken messages stand between good ones: each must be answered with an error
         // while the process reads on and still obeys shutdown and exit.
         const std::string input = framed(initialize) + "garbage\r\n\r\n" + framed("{") + framed(shutdown) +
            framed(exit);
         const process_result r = run_with_input({lorvi_binary().string(), "--lsp"}, dir.path(), input,
               std::chrono::seconds(30));
         EXPECT_EQ(r.exit_code, 0);
         EXPECT_EQ(r.err, "");
         std::string answer = initialized_answer;
         // Replaces the six characters of "test" with its quotes. LORVI_VERSION has to be a string
         // literal, as it is joined to the quotes around it at compile time.
         answer.replace(answer.find("\"test\""), 6, "\"" LORVI_VERSION "\"");
         // Compares all of standard output, so a single stray byte between the messages fails the
         // test. There are four answers to five inputs, as exit gets none.
         EXPECT_EQ(r.out,
            framed(answer) +
            framed(R"({"error":{"code":-32700,"message":"a message header without a valid Content-Length"},"id":null,"jsonrpc":"2.0"})") +
            framed(R"({"error":{"code":-32700,"message":"not JSON"},"id":null,"jsonrpc":"2.0"})") +
            framed(R"({"id":2,"jsonrpc":"2.0","result":null})"));
         // Here the input just stops after initialize. The process must end by itself, with the
         // same code as for an exit without a shutdown.
         const process_result cut = run_with_input({lorvi_binary().string(), "--lsp"}, dir.path(),
               framed(initialize), std::chrono::seconds(30));
         EXPECT_EQ(cut.exit_code, 1) << "the input ended without exit";
      }

      TEST(Server, ATenMegabyteDocument)
      {
         scratch_dir dir;
         // The \\n is a backslash and an n, the JSON escape for a line feed. Each round adds 39
         // bytes, so the loop stops after 256,411 functions, at 10,000,029 bytes of JSON text.
         std::string text;
         while (text.size() < 10'000'000) text += "int f() { if (a) { b(); } return 0; }\\n";
         const std::string input = framed(initialize) + framed(open_document("\"" + text + "\"")) +
            framed(formatting(2)) + framed(R"({"jsonrpc":"2.0","id":3,"method":"shutdown"})") +
            framed(R"({"jsonrpc":"2.0","method":"exit"})");
         const process_result r = run_with_input({lorvi_binary().string(), "--lsp"}, dir.path(), input,
               std::chrono::seconds(120));
         EXPECT_FALSE(r.timed_out);
         EXPECT_EQ(r.exit_code, 0);
         // Only the start of the large answer is compared. In the raw string \n stays two
         // characters, as it is in the JSON that the server writes.
         EXPECT_NE(r.out.find(R"({"id":2,"jsonrpc":"2.0","result":[{"newText":"int f()\n{\n    if (a))"),
            std::string::npos);
         // The answer to shutdown has to be the very end of the output, so the large answer was
         // not cut off and nothing was written after it.
         EXPECT_TRUE(r.out.ends_with(framed(R"({"id":3,"jsonrpc":"2.0","result":null})")));
      }

   }  // namespace
}  // namespace lorvi::test
