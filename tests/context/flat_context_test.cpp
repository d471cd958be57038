// Compile contexts, their options and the compile steps, used the way a C
// host uses them.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <functional>
#include <string>
#include <vector>

#include <b64/decode.h>
#include <gtest/gtest.h>

#include "context/heap_count.hpp"
#include "velmora.h"

namespace {

  // Drives compile contexts through the C interface and checks what a host can read back: status,
  // messages, JSON report, CSS, source map and included files. A Host_Context owns one context of
  // either kind; a test sets options through options(), calls run(), then reads the results
  // through base(). Two tests step a Sass_Compilation by hand instead, and delete it before the
  // context it was made from goes away. Tests that change the working directory create their
  // Temporary_Directory before the context, so that it is destroyed last.
  char* text(const char* source) { return heap_copy_of_string(source); }

  // Building a std::string from a null pointer is undefined, so a missing message is turned into a
  // visible text and shows up as a failed comparison.
  std::string text_or_null(const char* text) { return text ? text : "(null)"; }

  // One compile context of either kind, deleted with the test.
  class Host_Context {
  public:
    // The source is copied to the heap first because the context takes over the buffer it is given
    // and frees it on deletion. A literal passed directly would end up in that free.
    static Host_Context data(const char* source) { return Host_Context(new_data_compile_context(text(source))); }
    explicit Host_Context(Sass_Data_Compile_Context* data) : data_(data), file_(nullptr) {}
    explicit Host_Context(Sass_File_Compile_Context* file) : data_(nullptr), file_(file) {}
    // Both pointers of the source object are cleared, otherwise its destructor would delete the
    // context a second time. Declaring the move also removes the implicit copy, so two objects
    // cannot own one context.
    Host_Context(Host_Context&& other) noexcept : data_(other.data_), file_(other.file_)
    {
      other.data_ = nullptr;
      other.file_ = nullptr;
    }
    // At most one of the two pointers is set, and neither after a move, so both delete functions
    // have to accept null.
    ~Host_Context()
    {
      delete_data_compile_context(data_);
      delete_file_compile_context(file_);
    }

    // data_ decides the kind. An object that was moved from has neither pointer and would pass
    // null to the file function, so it must not be used again.
    Sass_Compile_Context* base() { return data_ ? data_compile_context_base(data_) : file_compile_context_base(file_); }
    Sass_Compile_Options* options() { return compile_context_options(base()); }
    int32_t run() { return data_ ? run_data_compilation(data_) : run_file_compilation(file_); }

  private:
    Sass_Data_Compile_Context* data_;
    Sass_File_Compile_Context* file_;
  };

  // Gives the exact layout of the JSON report for an error without a source position. The
  // formatted text ends in a newline, which JSON writes as a backslash and an n, hence the doubled
  // backslash. The message is inserted unescaped, so it must not contain quotes or backslashes.
  std::string internal_error_json(const std::string& message)
  {
    return "{\n  \"status\": 3,\n  \"message\": \"" + message + "\",\n  \"formatted\": \"Internal Error: " + message +
           "\\n\"\n}";
  }

  // make is a function, not a finished context, so that each context is created inside the loop,
  // under the trace that names its row.
  struct Creation_Case {
    const char* name;
    std::function<Host_Context()> make;
    const char* message;
  };

  TEST(FlatContext, CreationErrorsGiveStatusThreeAndTheRunReturnsItUntouched)
  {
    const Creation_Case cases[] = {
      { "file without path", [] { return Host_Context(new_file_compile_context(nullptr)); },
        "File context created without an input path" },
      { "file with empty path", [] { return Host_Context(new_file_compile_context("")); },
        "File context created with empty input path" },
      { "data without source", [] { return Host_Context(new_data_compile_context(nullptr)); },
        "Data context created without a source string" },
      { "data with empty source", [] { return Host_Context::data(""); },
        "Data context created with empty source string" },
    };
    for (const Creation_Case& row : cases) {
      SCOPED_TRACE(row.name);
      Host_Context context = row.make();
      Sass_Compile_Context* c = context.base();
      ASSERT_NE(c, nullptr);
      EXPECT_EQ(compile_context_error_status(c), 3);
      EXPECT_STREQ(compile_context_error_message(c), row.message);
      EXPECT_EQ(compile_context_error_text(c), "Internal Error: " + std::string(row.message) + "\n");
      EXPECT_EQ(compile_context_error_json(c), internal_error_json(row.message));
      EXPECT_EQ(compile_context_error_file(c), nullptr);

      // The run has to stop at the status left by creation: 3 again, no CSS, and a null file list
      // instead of an empty one. The message is read once more to show that the run did not
      // replace it.
      EXPECT_EQ(context.run(), 3);
      EXPECT_EQ(compile_context_output_text(c), nullptr);
      EXPECT_EQ(compile_context_included_files(c), nullptr);
      EXPECT_STREQ(compile_context_error_message(c), row.message);
    }
  }

  TEST(FlatContext, RunWithoutInputReportsTheMissingPathOrSource)
  {
    Host_Context file(new_file_compile_context("x.scss"));
    // The path given at creation passes the checks made there, and is removed through the options
    // afterwards. That leaves the run's own check to find it, with a different wording: "has no
    // input path" and not "created without an input path".
    assign_input_path(file.options(), nullptr);
    EXPECT_EQ(file.run(), 3);
    EXPECT_STREQ(compile_context_error_message(file.base()), "File context has no input path");

    Host_Context empty(new_file_compile_context("x.scss"));
    assign_input_path(empty.options(), "");
    EXPECT_EQ(empty.run(), 3);
    EXPECT_STREQ(compile_context_error_message(empty.base()), "File context has empty input path");
  }

  // A directory opens on POSIX; reading one used to hand uninitialised bytes
  // to the parser.
  TEST(FlatContext, UnreadableEntryFileIsAnInternalError)
  {
    // The first path does not exist and the second is a directory among the fixtures. Both must
    // give the same message, ending in the path exactly as the host passed it.
    for (const char* path : { "no/such/file.scss", VELMORA_CONTEXT_TEST_DIR "/fixtures/partials/sub" }) {
      SCOPED_TRACE(path);
      Host_Context file(new_file_compile_context(path));
      EXPECT_EQ(file.run(), 3);
      EXPECT_EQ(text_or_null(compile_context_error_message(file.base())),
                std::string("File to read not found or unreadable: ") + path);
      EXPECT_EQ(compile_context_output_text(file.base()), nullptr);
      EXPECT_EQ(compile_context_included_files(file.base()), nullptr);
    }
  }

  TEST(FlatContext, ClearingFreesEveryTextButKeepsStatusLineAndColumn)
  {
    Host_Context context = Host_Context::data("a {\n  b: ;\n}");
    ASSERT_EQ(context.run(), 1);
    Sass_Compile_Context* c = context.base();
    uint32_t line = compile_context_error_line(c);
    uint32_t column = compile_context_error_column(c);
    // Lines count from 1, and the declaration without a value is on the second. Status and line
    // are therefore both nonzero, so a clear that reset them would be noticed below.
    EXPECT_EQ(line, 2u);
    // These options are set after the run only to give the clear something to release. The
    // importer array needs no handlers, since the test looks at nothing but the pointer.
    assign_output_path(context.options(), "out.css");
    assign_include_path(context.options(), "inc");
    add_include_path_entry(context.options(), "more");
    assign_importers(context.options(), new_import_handler_array(0));

    clear_compile_context(c);
    // The fields are read directly, to see the pointers themselves. Each must be null and not just
    // freed, because the destructor of Host_Context deletes the same context later and would free
    // a stale pointer again.
    EXPECT_EQ(c->output_text, nullptr);
    EXPECT_EQ(c->source_map_text, nullptr);
    EXPECT_EQ(c->error_json, nullptr);
    EXPECT_EQ(c->error_message, nullptr);
    EXPECT_EQ(c->error_text, nullptr);
    EXPECT_EQ(c->error_file, nullptr);
    EXPECT_EQ(c->error_source, nullptr);
    EXPECT_EQ(c->included_files, nullptr);
    EXPECT_EQ(c->options.output_path, nullptr);
    EXPECT_EQ(c->options.include_paths, nullptr);
    EXPECT_EQ(c->options.importers, nullptr);
    EXPECT_EQ(compile_context_error_status(c), 1);
    EXPECT_EQ(compile_context_error_line(c), line);
    EXPECT_EQ(compile_context_error_column(c), column);
  }

  // Setting a text to the one already held used to free it before copying it.
  TEST(FlatContext, SettersAcceptTheTextTheyAlreadyHold)
  {
    Host_Context context(new_file_compile_context("style.scss"));
    Sass_Compile_Options* options = context.options();
    assign_input_path(options, options->input_path);
    EXPECT_STREQ(options->input_path, "style.scss");
    assign_source_map_file(options, "map.json");
    assign_source_map_file(options, options->source_map_file);
    EXPECT_STREQ(options->source_map_file, "map.json");
  }

  // A second array used to leave the first one allocated.
  TEST(FlatContext, AssigningHookArraysTwiceFreesTheFirst)
  {
    // The count is taken before the context exists and compared after the inner block has
    // destroyed it, so whatever the context still owned at its end is included in the check.
    long live = heap_count::live();
    {
      Host_Context context = Host_Context::data("a{b:c}");
      // The second round replaces what the first one stored. If the first arrays were kept, a
      // counting build would end 7 blocks higher: array and handler for importers, the same for
      // headers, and array, record and signature for the function.
      for (int i = 0; i < 2; ++i) {
        Sass_Import_Handler** importers = new_import_handler_array(1);
        // Null hooks are enough here, because the context is never run and nothing calls them.
        importers[0] = new_import_handler(nullptr, 0, nullptr);
        assign_importers(context.options(), importers);
        Sass_Import_Handler** headers = new_import_handler_array(1);
        headers[0] = new_import_handler(nullptr, 0, nullptr);
        assign_headers(context.options(), headers);
        Sass_Host_Function** functions = new_host_function_array(1);
        functions[0] = new_host_function("f()", nullptr, nullptr);
        assign_host_functions(context.options(), functions);
      }
    }
    EXPECT_EQ(heap_count::live(), live);
  }

  TEST(FlatContext, StepsAnswerMissingRecordsAndStepsOutOfOrder)
  {
    EXPECT_EQ(compilation_parse_step(nullptr), 1);
    EXPECT_EQ(compilation_execute_step(nullptr), 1);

    Host_Context context = Host_Context::data("a{b:c}");
    Sass_Compilation* compilation = new_compilation(context.base());
    ASSERT_NE(compilation, nullptr);
    EXPECT_EQ(compilation_state(compilation), SASS_COMPILATION_CREATED);
    // Executing before parsing answers -1 and leaves the record usable: the parse that follows
    // still succeeds, and the context's status is 0 at the end. A null record answers 1 instead.
    EXPECT_EQ(compilation_execute_step(compilation), -1);
    EXPECT_EQ(compilation_parse_step(compilation), 0);
    // Repeating a finished step answers 0 again and does not move the state on. Going back is
    // refused, so a parse after the execute step gives -1.
    EXPECT_EQ(compilation_parse_step(compilation), 0);
    EXPECT_EQ(compilation_state(compilation), SASS_COMPILATION_PARSED);
    EXPECT_EQ(compilation_execute_step(compilation), 0);
    EXPECT_EQ(compilation_execute_step(compilation), 0);
    EXPECT_EQ(compilation_parse_step(compilation), -1);
    EXPECT_EQ(compilation_state(compilation), SASS_COMPILATION_EXECUTED);
    // The results belong to the context and not to the run record, so they can still be read once
    // the record is deleted. There is no source map because no map file was set.
    delete_compilation(compilation);
    EXPECT_EQ(compile_context_error_status(context.base()), 0);
    EXPECT_NE(compile_context_output_text(context.base()), nullptr);
    EXPECT_EQ(compile_context_source_map_text(context.base()), nullptr);
  }

  // The internal styles 4 and 5 were outside the declared range of the
  // style's type (undefined behaviour in the setter), and values past them
  // went on to the writers.
  TEST(FlatContext, OutputStylesOutsideTheKnownOnesAreTakenAsNested)
  {
    // stored is the value expected in the options before the run. A null output means that only
    // the success of the run is checked, not its CSS.
    struct Row {
      int32_t style;
      bool via_setter;
      int32_t stored;
      const char* output;
    };
    const char* nested = "a {\n  b: c; }\n";
    const Row rows[] = {
      { SASS_STYLE_COMPRESSED, true, SASS_STYLE_COMPRESSED, "a{b:c}\n" },
      { SASS_STYLE_INSPECT, true, SASS_STYLE_INSPECT, nullptr },
      { SASS_STYLE_TO_SASS, true, SASS_STYLE_TO_SASS, nullptr },
      { 6, true, SASS_STYLE_NESTED, nested },
      { -1, true, SASS_STYLE_NESTED, nested },
      { INT32_MAX, true, SASS_STYLE_NESTED, nested },
      { 9, false, 9, nested },
    };
    for (const Row& row : rows) {
      SCOPED_TRACE(row.style);
      Host_Context context = Host_Context::data("a{b:c}");
      // The direct write goes around the setter's check. In the last row 9 therefore stays in the
      // options, and the CSS is nested only because the run does not rely on the setter having
      // replaced unknown styles.
      if (row.via_setter) assign_output_style(context.options(), static_cast<Sass_Output_Style>(row.style));
      else context.options()->output_style = row.style;
      EXPECT_EQ(context.options()->output_style, row.stored);
      ASSERT_EQ(context.run(), 0);
      if (row.output) {
        EXPECT_STREQ(compile_context_output_text(context.base()), row.output);
      }
    }
  }

  // A step used to answer 0 after a failed parse, and when called again
  // after a failure in it.
  TEST(FlatContext, StepsReportAFailureInsteadOfSuccessEveryTimeTheyAreCalled)
  {
    struct Row {
      const char* name;
      const char* source;
      int32_t parse_status;
      int32_t execute_status;
    };
    // The first source never closes its block and fails in the parser. The second parses, but 1px
    // * 1px has the unit px*px, which CSS cannot express, so it fails only when the media query is
    // rendered: 0 from the parse step, then 1.
    const Row rows[] = {
      { "a failed parse", "a{", 1, 1 },
      { "a failed render", "$x: 1px * 1px; @media (min-width: $x) { a { b: c } }", 0, 1 },
    };
    for (const Row& row : rows) {
      SCOPED_TRACE(row.name);
      Host_Context context = Host_Context::data(row.source);
      Sass_Compilation* compilation = new_compilation(context.base());
      ASSERT_NE(compilation, nullptr);
      EXPECT_EQ(compilation_parse_step(compilation), row.parse_status);
      EXPECT_EQ(compilation_parse_step(compilation), row.parse_status);
      // After a failed parse this answers 1, the error of the compile, and not the -1 of a step
      // called out of order.
      EXPECT_EQ(compilation_execute_step(compilation), row.execute_status);
      EXPECT_EQ(compilation_execute_step(compilation), row.execute_status);
      delete_compilation(compilation);
      EXPECT_EQ(compile_context_error_status(context.base()), 1);
      EXPECT_EQ(compile_context_output_text(context.base()), nullptr);
    }
  }

  TEST(FlatContext, DataRunWithoutPathsRegistersStdinAndListsOnlyImports)
  {
    Host_Context context = Host_Context::data("a{b:c}");
    ASSERT_EQ(context.run(), 0);
    char** files = compile_context_included_files(context.base());
    // An empty list is an array that holds just its closing null, so a host can loop over it
    // without a special case. The null pointer itself is what failed runs give.
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(files[0], nullptr);
    EXPECT_EQ(compile_context_source_map_text(context.base()), nullptr);
  }

  // The error source used to point into the compile's own copy of the text,
  // freed with it, and was freed again by clear_compile_context.
  TEST(FlatContext, ErrorSourceIsACopyThatOutlivesTheRun)
  {
    Host_Context context = Host_Context::data("a{b:");
    ASSERT_EQ(context.run(), 1);
    EXPECT_STREQ(compile_context_error_source(context.base()), "a{b:");
    clear_compile_context(context.base());
    EXPECT_EQ(compile_context_error_source(context.base()), nullptr);
  }

  // Runs with a temporary working directory, restored afterwards.
  class Temporary_Directory {
  public:
    Temporary_Directory()
    {
      // mkdtemp writes the chosen name over the X characters, so the pattern must be a writable
      // array and not a string literal.
      char pattern[] = "/tmp/velmora-context-XXXXXX";
      path = mkdtemp(pattern);
      EXPECT_NE(getcwd(saved, sizeof saved), nullptr);
      EXPECT_EQ(chdir(path.c_str()), 0);
    }
    // The saved path is absolute, so going back works even if the test has removed the directory.
    // rmdir takes only an empty directory, so the files go first; one not made through write()
    // would keep the directory in place.
    ~Temporary_Directory()
    {
      EXPECT_EQ(chdir(saved), 0);
      for (const std::string& file : files) unlink((path + "/" + file).c_str());
      rmdir(path.c_str());
    }
    void write(const std::string& name, const std::string& content)
    {
      // The stream is a temporary that closes at the end of this statement, so the content is on
      // disk before a compile opens the file.
      std::ofstream(path + "/" + name) << content;
      files.push_back(name);
    }

    std::string path;
    std::vector<std::string> files;

  private:
    char saved[4096];
  };

  TEST(FlatContext, WorkingDirectoryGoneFailsTheRunCleanly)
  {
    Temporary_Directory directory;
    // Linux lets a process remove its own working directory. The process stays in it, but getcwd
    // has no path to give any more.
    ASSERT_EQ(rmdir(directory.path.c_str()), 0);
    Host_Context context = Host_Context::data("a{b:c}");
    EXPECT_EQ(context.run(), 3);
    EXPECT_STREQ(compile_context_error_message(context.base()), "cwd gone missing");
    EXPECT_EQ(compile_context_output_text(context.base()), nullptr);
  }

  // A file name need not be valid UTF-8; the JSON writer rejects such text,
  // which used to leave the report without its JSON and fail a mapped run.
  TEST(FlatContext, InvalidUtf8FileNameStillGivesJsonReportAndMap)
  {
    Temporary_Directory directory;
    // The byte FF occurs in no valid UTF-8 text. The JSON shows U+FFFD in its place, the bytes EF
    // BF BD, while the error file below keeps the raw byte and is the absolute path of the
    // relative name passed in.
    const std::string name = "bad\xFF.scss";
    directory.write(name, "a{b:");
    Host_Context context(new_file_compile_context(name.c_str()));
    ASSERT_EQ(context.run(), 1);
    const char* json = compile_context_error_json(context.base());
    ASSERT_NE(json, nullptr);
    EXPECT_NE(std::string(json).find("bad\xEF\xBF\xBD.scss"), std::string::npos) << json;
    EXPECT_EQ(compile_context_error_file(context.base()), directory.path + "/" + name);

    // The second half needs a source that compiles, because the map is written only for a
    // successful run. Its list of sources must carry the same replacement character.
    directory.write("good\xFF.scss", "a{b:c}");
    Host_Context mapped(new_file_compile_context("good\xFF.scss"));
    assign_source_map_file(mapped.options(), "out.map");
    ASSERT_EQ(mapped.run(), 0) << compile_context_error_message(mapped.base());
    EXPECT_NE(std::string(compile_context_source_map_text(mapped.base())).find("good\xEF\xBF\xBD.scss"),
              std::string::npos);
  }

  // This libb64 breaks its output into lines of 72 characters, which used to
  // end up inside the data URL.
  TEST(FlatContext, EmbeddedMapIsOneUnbrokenBase64TextOfTheMap)
  {
    Host_Context context = Host_Context::data("a{b:c}\nd{e:f}\ng{h:i}\n");
    // Embedding still needs a map file name, since without one no map is made. The source contents
    // are included to make the map longer.
    assign_source_map_file(context.options(), "out.css.map");
    assign_source_map_embed(context.options(), true);
    assign_source_map_contents(context.options(), true);
    ASSERT_EQ(context.run(), 0);
    std::string css = compile_context_output_text(context.base());
    const std::string prefix = "\n/*# sourceMappingURL=data:application/json;base64,";
    size_t start = css.find(prefix);
    ASSERT_NE(start, std::string::npos) << css;
    ASSERT_EQ(css.substr(css.size() - 3), " */");
    std::string encoded = css.substr(start + prefix.size(), css.size() - 3 - start - prefix.size());
    EXPECT_EQ(encoded.find('\n'), std::string::npos);
    // A text of 72 characters or fewer would have no line break to lose, and the check above would
    // prove nothing.
    EXPECT_GT(encoded.size(), 72u);

    std::istringstream in(encoded);
    std::ostringstream out;
    base64::decoder decoder;
    decoder.decode(in, out);
    EXPECT_EQ(out.str(), compile_context_source_map_text(context.base()));
  }

}
