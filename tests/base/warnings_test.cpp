/*
 * Checks the exact text of backtraces, returned as strings, and of warnings, captured from stderr.
 * The fixture moves the process into a fresh directory because the printed paths depend on it;
 * that directory is shared by the whole process, so these tests can't run side by side in threads.
 * One test then removes its own working directory to check that reporting still works.
 */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "base/backtrace.hpp"
#include "base/warnings.hpp"
#include "test_support.hpp"

namespace Sass {
  namespace {

    using velmora_test::Stderr_Capture;
    using velmora_test::Temp_Directory;
    using velmora_test::Working_Directory;

    Source_Span span(const char* path, size_t line, size_t column = 0, size_t extent = 0)
    {
      return Source_Span(path, "", Position(line, column, 0), Offset(0, extent));
    }

    // All cases run with the working directory at <tmp>/w, so "a.scss" lies
    // inside it and <tmp>/x/f.scss outside.
    class Diagnostics : public ::testing::Test {
    protected:
      void SetUp() override
      {
        work = root.path + "/w";
        // Used only as text in spans; no file is created there.
        outside = root.path + "/x/f.scss";
        ASSERT_EQ(::mkdir(work.c_str(), 0700), 0);
        // Made here and not with the other members, because the directory must exist before it can
        // be entered.
        cwd.reset(new Working_Directory(work));
        ASSERT_TRUE(cwd->ok);
      }
      // Drops the working directory object while root, which holds the directory, still exists.
      void TearDown() override { cwd.reset(); }

      Temp_Directory root;
      std::string work;
      std::string outside;
      std::unique_ptr<Working_Directory> cwd;
    };

    TEST_F(Diagnostics, TraceLayout)
    {
      struct Row { const char* name; Backtraces traces; std::string expected; };
      std::string inside = work + "/sub/b.scss";
      const std::vector<Row> cases = {
        { "empty trace", {}, "\n" },
        { "one frame never prints its caller text",
          { Backtrace(span("a.scss", 0), ", in mixin `m`") },
          "  on line 1 of a.scss\n" },
        { "outer frames close the line before",
          { Backtrace(span("a.scss", 4), ", in mixin `m`"), Backtrace(span("a.scss", 1)) },
          "  on line 2 of a.scss, in mixin `m`\n  from line 5 of a.scss\n" },
        { "three frames, innermost first",
          { Backtrace(span("a.scss", 9), ", in function `f`"),
            Backtrace(span("a.scss", 4), ", in mixin `m`"),
            Backtrace(span("a.scss", 1)) },
          "  on line 2 of a.scss, in mixin `m`\n  from line 5 of a.scss, in function `f`\n"
          "  from line 10 of a.scss\n" },
        { "absolute paths inside the directory become relative",
          { Backtrace(span(inside.c_str(), 2)) }, "  on line 3 of sub/b.scss\n" },
        { "paths outside keep their ../ steps",
          { Backtrace(span(outside.c_str(), 2)) }, "  on line 3 of ../x/f.scss\n" },
        { "a span without a path", { Backtrace(span(nullptr, 0)) }, "  on line 1 of \n" },
      };
      for (const Row& row : cases) {
        EXPECT_EQ(format_backtraces(row.traces, "  "), row.expected) << row.name;
      }
    }

    TEST_F(Diagnostics, WarningLayouts)
    {
      // The print call is stored and not run while the table is built, so that its output falls
      // inside the capture made for its row.
      struct Row { const char* name; std::function<void()> print; std::string expected; };
      const char* out = outside.c_str();
      // Deprecation warnings with a column report the end of the span: column 3 plus extent 4,
      // counted from 1, gives column 8. Unlike a trace, a warning outside the directory shows the
      // full path without ../ steps.
      const std::vector<Row> cases = {
        { "warning at a place",
          [] { print_warning_at("careful", span("a.scss", 2, 4)); },
          "WARNING on line 3, column 5 of a.scss:\ncareful\n\n" },
        { "warning outside the directory shows the path as given",
          [out] { print_warning_at("careful", span(out, 0, 0)); },
          std::string("WARNING on line 1, column 1 of ") + out + ":\ncareful\n\n" },
        { "deprecation notice",
          [] { print_deprecation_notice("old", span("a.scss", 0)); },
          "DEPRECATION WARNING: old\nwill be an error in future versions of Sass.\n"
          "        on line 1 of a.scss\n" },
        { "deprecation warning with column and second message",
          [] { print_deprecation_warning("first", "second", true, span("a.scss", 1, 3, 4)); },
          "DEPRECATION WARNING on line 2, column 8 of a.scss:\nfirst\nsecond\n\n" },
        { "deprecation warning without column or second message",
          [] { print_deprecation_warning("first", "", false, span("a.scss", 1, 3, 4)); },
          "DEPRECATION WARNING on line 2 of a.scss:\nfirst\n\n" },
        { "deprecation warning with an empty path has no \" of \"",
          [] { print_deprecation_warning("first", "", false, span("", 0)); },
          "DEPRECATION WARNING on line 1:\nfirst\n\n" },
        { "future error",
          [] { print_future_error_warning("soon", span("a.scss", 6)); },
          "WARNING: soon\n        on line 7 of a.scss\nThis will be an error in future versions of Sass.\n" },
      };
      for (const Row& row : cases) {
        // A new capture for each row keeps the output of earlier rows out of the comparison.
        Stderr_Capture capture;
        row.print();
        EXPECT_EQ(capture.text(), row.expected) << row.name;
      }
    }

    // Traces and warnings used to throw "cwd gone missing" from inside the
    // error report, which then escaped every handler.
    TEST_F(Diagnostics, MissingWorkingDirectoryShowsPathsAsGiven)
    {
      std::string doomed = root.path + "/doomed";
      ASSERT_EQ(::mkdir(doomed.c_str(), 0700), 0);
      Working_Directory inside(doomed);
      // If the directory had not been entered, removing it would leave the working directory
      // intact and the checks below would prove nothing.
      ASSERT_TRUE(inside.ok);
      // On Linux a process may remove the directory it is in; it stays there, but asking for the
      // current path then fails.
      ASSERT_EQ(::rmdir(doomed.c_str()), 0);

      EXPECT_EQ(format_backtraces({ Backtrace(span("a.scss", 0)) }, ""), "on line 1 of a.scss\n");
      Stderr_Capture capture;
      EXPECT_NO_THROW(print_warning_at("careful", span("a.scss", 0)));
      EXPECT_EQ(capture.text(), "WARNING on line 1, column 1 of a.scss:\ncareful\n\n");
    }

  }
}
