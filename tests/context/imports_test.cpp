// The files an @import names in one directory: the partial and extension
// forms tried, and the paths a candidate is registered under.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "ast/ast.hpp"
#include "base/test_support.hpp"
#include "context/context.hpp"

namespace Sass {
  namespace {

    using velmora_test::Temp_Directory;

    // Builds a small directory tree and checks which files an import path names from its "sub"
    // folder, with the import text and full path recorded for each. Candidates are compared in
    // order, so for "both" the partial must come before the plain file. A name without a match
    // gives an empty list, not an error.
    TEST(ImportCandidates, NamesJoinTheDirectoryAndTheImportsFolders)
    {
      Temp_Directory root;
      // mkdir does not create parents, so "/sub" has to precede "/sub/d".
      for (const char* dir : { "/sub", "/sub/d", "/d" }) ASSERT_EQ(::mkdir((root.path + dir).c_str(), 0700), 0);
      root.file("sub/_a.scss");
      root.file("b.scss");
      root.file("sub/d/_c.scss");
      root.file("d/c.sass");
      root.file("sub/plain");
      root.file("sub/both.scss");
      root.file("sub/_both.scss");

      struct Row {
        const char* import_path;
        std::vector<std::pair<std::string, std::string>> expected;  // import path, path under the root
      };
      const std::vector<Row> cases = {
        { "a", { { "_a.scss", "/sub/_a.scss" } } },
        { "../b", { { "../b.scss", "/b.scss" } } },
        { "d/c", { { "d/_c.scss", "/sub/d/_c.scss" } } },
        { "../d/c", { { "../d/c.sass", "/d/c.sass" } } },
        { "plain", { { "plain", "/sub/plain" } } },
        { "both", { { "_both.scss", "/sub/_both.scss" }, { "both.scss", "/sub/both.scss" } } },
        { "missing", {} },
      };
      // The directory ends in a slash, while the expected full paths show "../" already resolved:
      // "../b" becomes "/b.scss" under the root.
      const std::string directory = root.path + "/sub/";
      for (const Row& row : cases) {
        std::vector<Resolved_Include> found = find_import_candidates(directory, Import_Request(row.import_path, "."));
        // Stops on a size mismatch, because the loop below indexes both lists.
        ASSERT_EQ(found.size(), row.expected.size()) << row.import_path;
        for (size_t i = 0; i < found.size(); ++i) {
          EXPECT_EQ(found[i].import_path, row.expected[i].first) << row.import_path;
          EXPECT_EQ(found[i].resolved_path, root.path + row.expected[i].second) << row.import_path;
        }
      }
    }

  }
}
