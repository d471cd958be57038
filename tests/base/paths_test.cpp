/*
 * Checks path handling mostly through tables: a row holds the inputs and the exact result
 * expected, and a loop feeds it through the function and adds the input to any failure message.
 * Tests of the working directory and of file kinds use the real file system instead. They build a
 * Temp_Directory and step into it with a Working_Directory, whose destructor runs first and so
 * leaves the directory before it is removed. The working directory belongs to the whole process,
 * so these tests must not run beside other threads that depend on it.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "base/exceptions.hpp"
#include "base/paths.hpp"
#include "test_support.hpp"

namespace Sass {
  namespace {

    using velmora_test::Temp_Directory;
    using velmora_test::Working_Directory;

    struct Two_Way_Case {
      const char* a;
      const char* b;
      const char* expected;
    };

    TEST(Paths, NormalizePath)
    {
      struct Row { const char* path; const char* expected; };
      const std::vector<Row> cases = {
        { "./a/./b/.", "a/b" }, { "a\\b", "a/b" }, { "/a//b", "/a/b" },
        { "//server//share", "//server/share" }, { "file://host//x", "file://host/x" },
        { "a/../b", "a/../b" }, { "a//b", "a//b" }, { "a/b//c///d", "a/b/c/d" },
        { "/././a", "/a" }, { "/.", "" }, { "./././x", "x" }, { "C:/a//b", "C:/a/b" },
        { "", "" }, { "/", "/" },
      };
      for (const Row& row : cases) {
        EXPECT_EQ(normalize_path(row.path), row.expected) << row.path;
      }
    }

    // Runs of "//" or "/./" are folded in one pass: an import path made of
    // them must not cost quadratic time.
    TEST(Paths, NormalizePathIsLinearOnLongRuns)
    {
      std::string slashes = "/a" + std::string(200000, '/') + "b";
      // Comparing inside EXPECT_TRUE keeps a failure from printing a string of 200,000 characters.
      EXPECT_TRUE(normalize_path(slashes) == "/a/b");
      std::string dots = "/";
      for (int i = 0; i < 100000; ++i) dots += "./";
      EXPECT_TRUE(normalize_path(dots + "x") == "/x");
    }

    // An absolute right side, be it a root, a drive or a URL, replaces the left one, and an empty
    // side yields the other. Leading "../" steps remove directories but stop at the root: "C:/a/"
    // with "../../c" gives "C:/c", the second step having nothing left to remove. A right side of
    // just "../" is appended unresolved.
    TEST(Paths, CombinePaths)
    {
      const std::vector<Two_Way_Case> cases = {
        { "C:/a/b/", "../c", "C:/a/c" }, { "C:/a/", "../../c", "C:/c" }, { "C:/a/", "/x", "/x" },
        { "C:/a/", "D:/x", "D:/x" }, { "C:/a", "b", "C:/a/b" }, { "C:/a/", "../", "C:/a/../" },
        { "/a/b/", "../c", "/a/c" }, { "/a/", "http://x/y", "http://x/y" }, { "", "x", "x" },
        { "/a", "", "/a" }, { "a\\b", "c\\d", "a/b/c/d" }, { "/a/./", "../x", "/x" },
        { "/a//", "../x", "/x" },
      };
      for (const Two_Way_Case& row : cases) {
        EXPECT_EQ(combine_paths(row.a, row.b), row.expected) << row.a << " + " << row.b;
      }
    }

    // The limit is an inclusive index and may lie past the end of the text. In "a/b/c" a limit of
    // 2 hides the slash at 3 and finds the one at 1; a limit of 0 still sees a leading slash, and
    // -1 leaves nothing to search.
    TEST(Paths, LastSlashPosition)
    {
      struct Row { const char* path; long limit; long expected; };
      const std::vector<Row> cases = {
        { "", 5, -1 }, { "abc", 5, -1 }, { "a/b/c", 10, 3 }, { "a/b/c", 2, 1 },
        { "a\\b", 5, 1 }, { "/a", -1, -1 }, { "/a", 0, 0 },
      };
      for (const Row& row : cases) {
        EXPECT_EQ(last_slash_position(row.path, row.limit), row.expected) << row.path << " @" << row.limit;
      }
    }

    // The base is resolved against the working directory first, then the path against that: "sub/"
    // in "/w" gives "/w/sub/", from which "../a.scss" reaches "/w/a.scss". An absolute path
    // ignores both but is still normalized.
    TEST(Paths, AbsolutePath)
    {
      struct Row { const char* path; const char* base; const char* cwd; const char* expected; };
      const std::vector<Row> cases = {
        { "a.scss", "/", "/", "/a.scss" },
        { "a.scss", "/w", "/", "/w/a.scss" },
        { "a.scss", "sub", "/w/", "/w/sub/a.scss" },
        { "../a.scss", "sub/", "/w", "/w/a.scss" },
        { "/x/./a.scss", "sub", "/w", "/x/a.scss" },
      };
      for (const Row& row : cases) {
        EXPECT_EQ(absolute_path(row.path, row.base, row.cwd), row.expected) << row.path << " in " << row.base;
      }
    }

    // The result climbs one "../" for each base directory not shared with the path, so "/a.scss"
    // seen from "/w/v/" needs two. Where no relative form exists, as with another drive or a URL,
    // the path comes back unchanged.
    TEST(Paths, RelativePath)
    {
      struct Row { const char* path; const char* base; const char* expected; };
      const std::vector<Row> cases = {
        { "C:/w/sub/f.scss", "C:/w/", "sub/f.scss" },
        { "C:/x/f.scss", "C:/w/", "../x/f.scss" },
        { "D:/f.scss", "C:/w/", "D:/f.scss" },
        { "/x/f.scss", "/w/", "../x/f.scss" },
        { "/w/a/b.scss", "/w/", "a/b.scss" },
        { "/a.scss", "/w/v/", "../../a.scss" },
        { "http://host/f.scss", "/w/", "http://host/f.scss" },
      };
      for (const Row& row : cases) {
        EXPECT_EQ(relative_path(row.path, row.base, row.base), row.expected) << row.path;
      }
    }

    // With a working directory of "/" every absolute path used to come out
    // as "//x", and its relative form as "/x".
    TEST(Paths, RootWorkingDirectory)
    {
      Working_Directory root("/");
      // The constructor records a failed chdir in `ok` without throwing, so the test has to stop
      // here itself.
      ASSERT_TRUE(root.ok);
      EXPECT_EQ(current_directory(), "/");
      EXPECT_EQ(absolute_path("a.scss", "/", "/"), "/a.scss");
      EXPECT_EQ(relative_path("/x/f.scss", "/", "/"), "x/f.scss");
      EXPECT_EQ(relative_path("x/f.scss", "/", "/"), "x/f.scss");
    }

    // The absolute form is shown when it is exactly what was given; otherwise the relative form
    // is. The last row tells the relative form from an echo of the input: "./sub/f.scss" is shown
    // as "sub/f.scss".
    TEST(Paths, DisplayPath)
    {
      struct Row { const char* relative; const char* absolute; const char* given; const char* expected; };
      const std::vector<Row> cases = {
        { "a.scss", "/w/a.scss", "a.scss", "a.scss" },
        { "../x/f.scss", "/x/f.scss", "../x/f.scss", "../x/f.scss" },
        { "../x/f.scss", "/x/f.scss", "/x/f.scss", "/x/f.scss" },
        { "sub/f.scss", "/w/sub/f.scss", "/w/sub/f.scss", "/w/sub/f.scss" },
        { "sub/f.scss", "/w/sub/f.scss", "./sub/f.scss", "sub/f.scss" },
      };
      for (const Row& row : cases) {
        EXPECT_EQ(display_path(row.relative, row.absolute, row.given), row.expected) << row.given;
      }
    }

    // Unlike normalize_path, this resolves ".." by text alone. A step up that has no segment to
    // remove is kept in a relative path, so "a/../../b" becomes "../b", and dropped at the root,
    // so "/.." becomes "/". A relative path that folds away entirely becomes ".", not an empty
    // string.
    TEST(Paths, FoldPathSegments)
    {
      struct Row { const char* path; const char* expected; };
      const std::vector<Row> cases = {
        { "/w/sub/../self.scss", "/w/self.scss" }, { "/w/./a//b/", "/w/a/b/" }, { "/..", "/" },
        { "a/../../b", "../b" }, { "a/..", "." }, { "/w/a/b/../../c", "/w/c" },
        { "../a/..", ".." }, { "../../a/b/../", "../../a/" }, { "./", "." }, { "/", "/" },
        { "a/b/../../..", ".." }, { "x", "x" }, { "/w/a/b/", "/w/a/b/" }, { "a/./", "a/" },
        { "/w/.a/..b/c.", "/w/.a/..b/c." }, { "/w/a/.", "/w/a" },
      };
      for (const Row& row : cases) {
        EXPECT_EQ(fold_path_segments(row.path), row.expected) << row.path;
      }
    }

    TEST(Paths, CurrentDirectory)
    {
      std::string cwd = current_directory();
      ASSERT_FALSE(cwd.empty());
      EXPECT_EQ(cwd.back(), '/');
      // The size test must come first: for "/" the index size() - 2 would wrap around to a huge
      // value.
      EXPECT_TRUE(cwd.size() == 1 || cwd[cwd.size() - 2] != '/') << cwd;

      Temp_Directory root;
      std::string doomed = root.path + "/doomed";
      ASSERT_EQ(::mkdir(doomed.c_str(), 0700), 0);
      Working_Directory inside(doomed);
      // Removing the directory the process stands in leaves it without a path, which makes the
      // lookup below fail.
      ASSERT_EQ(::rmdir(doomed.c_str()), 0);
      try {
        current_directory();
        ADD_FAILURE() << "nothing thrown";
      }
      catch (const Exception::OperationError& e) {
        EXPECT_STREQ(e.what(), "cwd gone missing");
      }
    }

    TEST(Paths, IsRegularFile)
    {
      Temp_Directory root;
      root.file("f.scss", "a {}");
      ASSERT_EQ(::mkfifo((root.path + "/pipe").c_str(), 0600), 0);
      ASSERT_EQ(::mkdir((root.path + "/dir").c_str(), 0700), 0);
      Working_Directory inside(root.path);
      ASSERT_TRUE(inside.ok);

      // The path is a std::string because some rows are joined at run time; a const char* into
      // such a temporary would dangle.
      struct Row { std::string path; bool expected; };
      const std::vector<Row> cases = {
        { "f.scss", true },
        { root.path + "/f.scss", true },
        { "dir", false },
        { "missing.scss", false },
        { "missing/../f.scss", true },
        { "dir/../f.scss", true },
        // A FIFO or a device used to count as a file: an import of
        // /dev/zero read until memory ran out, a FIFO blocked the compile.
        { "pipe", false },
        { "/dev/zero", false },
        { "/dev/null", false },
      };
      for (const Row& row : cases) {
        EXPECT_EQ(is_regular_file(row.path), row.expected) << row.path;
      }
    }

    TEST(Paths, IsRegularFileReportsOverlongPaths)
    {
      // The first path is a single name longer than the usual limit of 255 bytes, the second
      // exceeds the usual Linux limit of 4096 for a whole path. Both must raise an error instead
      // of passing for a missing file.
      for (const std::string& path : { std::string(300, 'a'), "/" + std::string(0x8000, 'b') }) {
        try {
          is_regular_file(path);
          ADD_FAILURE() << "nothing thrown for a path of " << path.size() << " bytes";
        }
        catch (const Exception::OperationError& e) {
          EXPECT_STREQ(e.what(), "Path is too long");
        }
      }
    }

  }
}
