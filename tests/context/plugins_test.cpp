// Plug-in libraries: real shared objects built beside this test, loaded from
// their directories into compiles through the flat interface.

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "context/plugins.hpp"
#include "support/flat_compile.hpp"
#include "velmora.h"

namespace {

  // Loads plug-in libraries from directories, either directly through Plugin_Loader or by a
  // compile with a plug-in path, and checks which ones are accepted and what their hooks do to the
  // CSS. The compile helper can add a function and an importer through the options as well, so the
  // output shows which side wins. mixed_directory prepares a folder of usable and unusable
  // entries, and is_loaded asks the dynamic linker what is still in the process.
  const std::string plugin_root = VELMORA_PLUGIN_DIR "/";

  using velmora_test::Compiled;

  Sass_Value* option_function(Sass_Value*, Sass_Host_Function*, Sass_Compilation*)
  {
    return new_string_value("option");
  }

  // Answers every path, so a missing ".option" rule in the CSS means that a plug-in importer
  // answered first.
  Sass_Import_Record** option_importer(const char* path, Sass_Import_Handler*, Sass_Compilation*)
  {
    Sass_Import_Record** records = new_import_entry_array(1);
    records[0] = new_import_entry(path, nullptr, heap_copy_of_string(".option { x: y; }"), nullptr);
    return records;
  }

  Compiled compile(const char* source, const std::string& plugin_path, bool with_option_hooks = false)
  {
    return velmora_test::compile_data(source, [&](Sass_Compile_Options* options) {
      assign_plugin_path(options, plugin_path.c_str());
      assign_output_style(options, SASS_STYLE_COMPRESSED);
      if (!with_option_hooks) return;
      Sass_Host_Function** functions = new_host_function_array(1);
      // The signature is the one the plug-ins use, so the two definitions compete and the printed
      // value names the winner.
      functions[0] = new_host_function("plugged()", option_function, nullptr);
      assign_host_functions(options, functions);
      Sass_Import_Handler** importers = new_import_handler_array(1);
      importers[0] = new_import_handler(option_importer, 0, nullptr);
      assign_importers(options, importers);
    });
  }

  bool is_loaded(const std::string& path)
  {
    // RTLD_NOLOAD yields a handle only for a library already in the process and never loads one. A
    // successful call still adds a reference, which dlclose gives back so that the check changes
    // nothing.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
  }

  // A directory of links to the "mixed" libraries beside files that are no
  // libraries at all: a text file, a directory and a broken link, each named
  // like one.
  std::string mixed_directory()
  {
    char pattern[] = "/tmp/velmora-plugins-XXXXXX";
    const std::string dir = std::string(mkdtemp(pattern)) + "/";
    for (const char* name : {"a_upper.DLL", "b_so.so", "c_empty.dll", "d_noversion.dll", "e_old.dll",
                             "f_null.dll", "g_good.dll"}) {
      // The links give all libraries a path in the new directory, which the expected messages and
      // is_loaded use.
      EXPECT_EQ(symlink((plugin_root + "mixed/" + name).c_str(), (dir + name).c_str()), 0) << name;
    }
    std::ofstream(dir + "x.dll") << "not a library\n";
    EXPECT_EQ(mkdir((dir + "y.dll").c_str(), 0755), 0);
    EXPECT_EQ(symlink((dir + "missing").c_str(), (dir + "z.dll").c_str()), 0);
    return dir;
  }

}

// "3.50" passes while "3" and "3.4.9" do not, so the leading text "3.5" decides and not the size
// of the number.
TEST(PluginsTest, VersionsCompatibleWithTheLibrary)
{
  struct Row {
    const char* version;
    bool compatible;
  };
  const Row rows[] = {
      {"3.5.0", true}, {"3.5.5", true}, {"3.5", true}, {"3.50", true},
      {"3.4.9", false}, {"3", false}, {"[na]", false}, {"", false}, {"4.5.5", false},
  };
  for (const Row& row : rows) EXPECT_EQ(Sass::Plugin_Loader::is_compatible(row.version), row.compatible) << row.version;
}

TEST(PluginsTest, NullVersionTextIsIncompatibleInsteadOfACrash)
{
  EXPECT_FALSE(Sass::Plugin_Loader::is_compatible(nullptr));
}

TEST(PluginsTest, FunctionImporterAndHeaderOfAPlugin)
{
  const Compiled result = compile("a { b: plugged(); } @import \"plugin/x\";", plugin_root + "one");
  ASSERT_EQ(result.status, 0) << result.message;
  EXPECT_EQ(result.css, ".one-header{x:y}a{b:one}.one{from:plugin/x}\n");
}

// Directories are separated by semicolons and may end in a slash or not. With "one;two" the
// function answers "two" but the importer answers "one", since later functions replace earlier
// ones while importers queue up.
TEST(PluginsTest, DirectoriesLoadInPathOrderAheadOfTheOptionsHooks)
{
  struct Row {
    const char* name;
    std::string path;
    bool option_hooks;
    const char* css;
  };
  // A function stored later replaces one stored earlier; of importers with
  // equal priority the earlier answers first.
  const Row rows[] = {
      {"one then two", plugin_root + "one;" + plugin_root + "two", false,
       ".one-header{x:y}a{b:two}.one{from:plugin/x}\n"},
      {"two then one", plugin_root + "two;" + plugin_root + "one/", false,
       ".one-header{x:y}a{b:one}.two{from:plugin/x}\n"},
      {"options after plug-ins", plugin_root + "one", true, ".one-header{x:y}a{b:option}.one{from:plugin/x}\n"},
  };
  for (const Row& row : rows) {
    const Compiled result = compile("a { b: plugged(); } @import \"plugin/x\";", row.path, row.option_hooks);
    ASSERT_EQ(result.status, 0) << row.name << ": " << result.message;
    EXPECT_EQ(result.css, row.css) << row.name;
  }
}

// The count covers accepted libraries, including one that contributes no hooks. Only a missing
// version entry point and files that cannot be loaded give messages; wrong endings and
// incompatible versions are passed over silently.
TEST(PluginsTest, LoadsOnlyExactDllNamesAndSkipsWhatIsNoLibrary)
{
  const std::string dir = mixed_directory();
  Sass::Plugin_Loader loader;
  testing::internal::CaptureStderr();
  const int loaded = loader.load_directory(dir);
  const std::string messages = testing::internal::GetCapturedStderr();

  // c_empty (an empty importer array) and g_good load; the rest do not count.
  EXPECT_EQ(loaded, 2);
  ASSERT_EQ(loader.host_functions.size(), 1u);
  EXPECT_STREQ(loader.host_functions[0]->signature, "good()");
  EXPECT_TRUE(loader.importers.empty());
  EXPECT_TRUE(loader.headers.empty());
  EXPECT_EQ(messages, "failed loading 'velmora_support' in <" + dir + "d_noversion.dll>\n"
                      "failed loading plugin <" + dir + "x.dll>\n"
                      "failed loading plugin <" + dir + "y.dll>\n"
                      "failed loading plugin <" + dir + "z.dll>\n");
  // Without a version entry point a library is unloaded; an incompatible one stays.
  EXPECT_FALSE(is_loaded(dir + "d_noversion.dll"));
  // Staying in the process does not mean being used: the compile below prints "old()" as plain CSS
  // because its function was not registered.
  EXPECT_TRUE(is_loaded(dir + "e_old.dll"));
  EXPECT_FALSE(is_loaded(dir + "a_upper.DLL"));

  // Captured only to keep the repeated loading messages out of the test output.
  testing::internal::CaptureStderr();
  const Compiled result = compile("a { b: good(); c: old(); }", dir);
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(result.status, 0) << result.message;
  EXPECT_EQ(result.css, "a{b:good;c:old()}\n");
}

// Both an unlistable directory and one without a matching file name give -1. A compile with such a
// plug-in path still succeeds.
TEST(PluginsTest, DirectoryWithoutLibrariesOrUnlistable)
{
  Sass::Plugin_Loader loader;
  EXPECT_EQ(loader.load_directory("/nonexistent/plugins/"), -1);
  char pattern[] = "/tmp/velmora-plugins-XXXXXX";
  const std::string empty = std::string(mkdtemp(pattern)) + "/";
  std::ofstream(empty + "readme.txt") << "no libraries here\n";
  EXPECT_EQ(loader.load_directory(empty), -1);

  const Compiled result = compile("a { b: c; }", "/nonexistent/plugins");
  EXPECT_EQ(result.status, 0) << result.message;
  EXPECT_EQ(result.css, "a{b:c}\n");
}

// The byte 0xff cannot occur in UTF-8. The result is 0 and not -1, so the message is what tells
// this case from a directory whose libraries were all turned down.
TEST(PluginsTest, InvalidUtf8DirectoryIsReported)
{
  Sass::Plugin_Loader loader;
  testing::internal::CaptureStderr();
  EXPECT_EQ(loader.load_directory("/tmp/\xff/"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "plugin path contains invalid utf8\n");
}
