// Custom importers, headers and host functions given as flat records, and
// the error reports of failures raised inside them.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/exceptions.hpp"
#include "velmora.h"

namespace {

  // Runs whole compiles through the flat C interface with host importers, headers and functions
  // attached, and compares status, error report, included files and CSS. A hook is described by a
  // Host_Importer; handler_array hands its address as the cookie to call_host_importer, which logs
  // the call and forwards it to the stored callable. run_data builds a context in a chosen working
  // directory, runs it and copies the results out before deleting it. Host functions take a
  // similar route through compile_with_functions. The call log, the running context and the
  // working directory are shared process state, so runs must not overlap.
  const std::string fixtures_dir = VELMORA_CONTEXT_TEST_DIR "/fixtures";

  // Holds one "name:path" line per hook call, in call order. run_data empties it at the start and
  // not at the end, so a test can read it until the next run.
  std::vector<std::string> call_log;

  // A null result declines and lets the next importer be asked, while an array without entries
  // counts as an answer that imports nothing.
  typedef std::function<Sass_Import_Record**(const char* path, Sass_Compilation* compilation)> Answer;

  struct Host_Importer {
    std::string name;
    // Higher values are asked first, and equal ones keep the order of the vector.
    double priority;
    Answer answer;  // empty: declines
  };

  // Finds its Host_Importer through the cookie, as the C interface takes a plain function pointer
  // that cannot carry captures. The call is logged before the answer runs, so an importer that
  // throws or declines still leaves its line, and whatever the answer logs itself comes after it.
  Sass_Import_Record** call_host_importer(const char* path, Sass_Import_Handler* handler,
                                          Sass_Compilation* compilation)
  {
    const Host_Importer& importer = *static_cast<const Host_Importer*>(import_handler_cookie(handler));
    call_log.push_back(importer.name + ":" + path);
    return importer.answer ? importer.answer(path, compilation) : nullptr;
  }

  // The cookies point at the elements of the vector, so the vector must stay alive and must not
  // reallocate until the compile is done. run_data meets this because its caller owns the vectors
  // for the whole call.
  Sass_Import_Handler** handler_array(const std::vector<Host_Importer>& importers)
  {
    Sass_Import_Handler** array = new_import_handler_array(importers.size());
    for (size_t i = 0; i < importers.size(); ++i) {
      // The cookie parameter is not const, hence the cast; call_host_importer turns it back into a
      // const pointer and writes nothing through it.
      array[i] = new_import_handler(call_host_importer, importers[i].priority,
                                    const_cast<Host_Importer*>(&importers[i]));
    }
    return array;
  }

  // An empty vector gives an array with no entries, not a null pointer, which is how a test says
  // "answered, but with nothing".
  Sass_Import_Record** entries(const std::vector<Sass_Import_Record*>& records)
  {
    Sass_Import_Record** array = new_import_entry_array(records.size());
    for (size_t i = 0; i < records.size(); ++i) array[i] = records[i];
    return array;
  }

  // The source is copied to the heap because the entry takes the text over, and a literal or a
  // local string could not be handed over. Without an absolute path the source is listed under the
  // text of the import, such as "x", and not under "ignored".
  Sass_Import_Record* source_entry(const char* source, const char* absolute_path = nullptr)
  {
    return new_import_entry("ignored", absolute_path, heap_copy_of_string(source), nullptr);
  }

  Sass_Import_Record* error_entry(const char* message, const char* source = nullptr,
                                  uint32_t line = UINT32_MAX, uint32_t column = UINT32_MAX)
  {
    Sass_Import_Record* entry = new_import_entry("ignored", nullptr, source ? heap_copy_of_string(source) : nullptr,
                                                 nullptr);
    set_import_entry_error(entry, message);
    if (line != UINT32_MAX) set_import_entry_error_position(entry, line, column);
    return entry;
  }

  // Takes a maker instead of finished records because each answer hands its records over. Calling
  // it anew per import gives every call fresh ones, and nothing is allocated for an importer that
  // is never asked.
  Answer answer_with(std::function<std::vector<Sass_Import_Record*>()> make)
  {
    return [make](const char*, Sass_Compilation*) { return entries(make()); };
  }

  // Owns copies of all results, since the texts of the context must not be used once it is
  // deleted.
  struct Run_Result {
    int32_t status;
    std::string message;
    std::string formatted;
    std::string json;
    std::string error_file;
    // Counted from one, as is the column; both are UINT32_MAX when the error has no position.
    uint32_t line;
    uint32_t column;
    std::vector<std::string> included;
    std::string css;
  };

  // Keeps a missing text apart from an empty one: an unpositioned error gives "(null)" as its
  // file, a span without a path gives "". It also avoids building a std::string from a null
  // pointer, which is undefined.
  std::string text_or_null(const char* text) { return text ? text : "(null)"; }

  // Compiles the source as data input in the fixture folder.
  Run_Result run_data(const std::string& dir, const char* source, const std::vector<Host_Importer>& importers,
                      const std::vector<Host_Importer>& headers = {}, const char* input_path = nullptr)
  {
    // Must come before the run, or lines of an earlier table row would show up in this one.
    call_log.clear();
    char saved_cwd[4096];
    // The working directory belongs to the whole process, so it is saved here and restored at the
    // end. The checks are EXPECT because gtest's ASSERT macros need a function returning void.
    EXPECT_NE(getcwd(saved_cwd, sizeof saved_cwd), nullptr);
    EXPECT_EQ(chdir(dir.c_str()), 0) << dir;

    // The context takes the text over, so it gets a heap copy instead of the caller's literal.
    Sass_Data_Compile_Context* data = new_data_compile_context(heap_copy_of_string(source));
    Sass_Compile_Context* context = data_compile_context_base(data);
    Sass_Compile_Options* options = compile_context_options(context);
    // Without an input path the entry goes by the name "stdin", which the expected logs and
    // reports rely on.
    if (input_path) assign_input_path(options, input_path);
    // An empty list is not assigned at all, so such a run has no custom importers, which is a
    // different setup from one whose importers all decline.
    if (!importers.empty()) assign_importers(options, handler_array(importers));
    if (!headers.empty()) assign_headers(options, handler_array(headers));

    // Everything is read between the run and the deletion of the context.
    Run_Result result;
    result.status = run_data_compilation(data);
    result.message = text_or_null(compile_context_error_message(context));
    result.formatted = text_or_null(compile_context_error_text(context));
    result.json = text_or_null(compile_context_error_json(context));
    result.error_file = text_or_null(compile_context_error_file(context));
    result.line = compile_context_error_line(context);
    result.css = text_or_null(compile_context_output_text(context));
    result.column = compile_context_error_column(context);
    // The list ends with a null pointer; a null list leaves the result empty.
    if (char** files = compile_context_included_files(context)) {
      for (char** it = files; *it; ++it) result.included.push_back(*it);
    }
    delete_data_compile_context(data);
    // The saved path is absolute, so this works even when a hook has removed the directory the run
    // took place in.
    EXPECT_EQ(chdir(saved_cwd), 0);
    return result;
  }

  typedef std::vector<std::string> Texts;

  // A null message, error file or CSS is not compared, and the included files are compared only
  // for status 0. The status and the call log are checked in every row.
  struct Importer_Case {
    const char* name;
    const char* source;
    std::vector<Host_Importer> importers;
    std::vector<Host_Importer> headers;
    int32_t status;
    Texts log;
    Texts included;  // "{dir}/" stands for the fixture folder
    const char* message;
    const char* error_file;
    const char* css;
  };

  // Each row is a compile of its own in the partials folder. Contents and names are chosen so that
  // the CSS shows which source was used: "b{c:d}" comes from the importer in one row and from
  // _x.scss in another.
  TEST(Importers, HooksRunInPriorityOrderAndTheirAnswersAreUsed)
  {
    const std::string dir = fixtures_dir + "/partials";
    const Importer_Case cases[] = {
      { "descending priority, ties in insertion order",
        "@import \"x\";",
        { { "low", 0, {} }, { "high", 2, {} }, { "tie_a", 1, {} }, { "tie_b", 1, {} } },
        {}, 0, { "high:x", "tie_a:x", "tie_b:x", "low:x" }, { "{dir}/_x.scss" }, nullptr, nullptr,
        "b {\n  c: d; }\n" },
      { "the first answer wins",
        "@import \"x\";",
        { { "first", 1, answer_with([] { return std::vector<Sass_Import_Record*>{ source_entry("b{c:d}") }; }) },
          { "never", 0, {} } },
        {}, 0, { "first:x" }, { "x" }, nullptr, nullptr, "b {\n  c: d; }\n" },
      { "an entry's own absolute path names the source",
        "@import \"x\";",
        { { "named", 0, answer_with([] {
              // The contents come with the entry, so the path serves as a name and needs no file
              // behind it.
              return std::vector<Sass_Import_Record*>{ source_entry("b{c:d}", "/virtual/x.scss") };
            }) } },
        {}, 0, { "named:x" }, { "/virtual/x.scss" }, nullptr, nullptr, nullptr },
      { "an entry with only a path is looked up like an import",
        "@import \"x\";",
        { { "redirect", 0, answer_with([] {
              // Both text arguments are null, so "sub/z" is resolved to sub/_z.scss. The log holds
              // "redirect:x" alone, which shows that the importer is not asked again for the new
              // path.
              return std::vector<Sass_Import_Record*>{ new_import_entry("x", "sub/z", nullptr, nullptr) };
            }) } },
        {}, 0, { "redirect:x" }, { "{dir}/sub/_z.scss" }, nullptr, nullptr, "h {\n  i: j; }\n" },
      { "an empty answer ends the search without a file lookup",
        "@import \"x\";",
        { { "empty", 1, answer_with([] { return std::vector<Sass_Import_Record*>{}; }) }, { "never", 0, {} } },
        {}, 0, { "empty:x" }, {}, nullptr, nullptr, "" },
      { "an error entry without position is raised at the import",
        "a{b:c}\n@import \"x\";",
        { { "failing", 0, answer_with([] { return std::vector<Sass_Import_Record*>{ error_entry("boom") }; }) } },
        {}, 1, { "failing:x" }, {}, "boom", "stdin", nullptr },
      { "headers are all asked, once, for the entry",
        "@import \"x\";",
        {},
        { { "second", 0, answer_with([] { return std::vector<Sass_Import_Record*>{ source_entry("g{h:i}") }; }) },
          { "first", 1, answer_with([] {
              // Both entries of one answer are output in their order before those of the next
              // header, and the rules of the entry itself come last.
              return std::vector<Sass_Import_Record*>{ source_entry("a{b:c}"), source_entry("d{e:f}") };
            }) } },
        0, { "first:stdin", "second:stdin" }, { "{dir}/_x.scss" }, nullptr, nullptr,
        "a {\n  b: c; }\n\nd {\n  e: f; }\n\ng {\n  h: i; }\n\nb {\n  c: d; }\n" },
      { "header entries are numbered across all headers",
        "a{b:c}",
        {},
        { { "first", 1, answer_with([] {
              // These two entries are numbers 1 and 2, so the broken "g{" of the second header is
              // reported as "stdin:3". Numbering each header on its own would give 1.
              return std::vector<Sass_Import_Record*>{ source_entry("a{b:c}"), source_entry("d{e:f}") };
            }) },
          { "second", 0, answer_with([] { return std::vector<Sass_Import_Record*>{ source_entry("g{") }; }) } },
        1, { "first:stdin", "second:stdin" }, {}, nullptr, "stdin:3", nullptr },
      // With a custom importer a repeated import is registered again; the
      // list used to keep both because it collapsed duplicates before sorting.
      { "a file imported twice with an importer present is listed once",
        "@import \"x\";\n@import \"sub/z\";\n@import \"x\";",
        { { "declines", 0, {} } },
        {}, 0, { "declines:x", "declines:sub/z", "declines:x" }, { "{dir}/_x.scss", "{dir}/sub/_z.scss" }, nullptr,
        nullptr, nullptr },
      { "two answers under one path used to give the first contents twice",
        "@import \"x\";\n@import \"y\";",
        { { "same", 0, [](const char* path, Sass_Compilation*) {
              // The text is local to the lambda, which is fine because source_entry copies it.
              // Both answers share one path but differ in contents, so both rules must appear in
              // the CSS while the path is listed once.
              std::string text = std::string(path) + "{a:b}";
              return entries({ source_entry(text.c_str(), "/virtual/same.scss") });
            } } },
        {}, 0, { "same:x", "same:y" }, { "/virtual/same.scss" }, nullptr, nullptr, "x {\n  a: b; }\n\ny {\n  a: b; }\n" },
      { "an answer under the entry's own path used to hide the entry's rules",
        "@import \"x\";\ne{f:g}",
        { { "stdin", 0, answer_with([] { return std::vector<Sass_Import_Record*>{ source_entry("c{d:e}", "stdin") }; }) } },
        {}, 0, { "stdin:x" }, { "stdin" }, nullptr, nullptr, "c {\n  d: e; }\n\ne {\n  f: g; }\n" },
      // An error entry used to leave the entries behind it allocated (the
      // sanitizer build reports the leak).
      { "an error entry frees the entries behind it",
        "@import \"x\";",
        { { "mixed", 0, answer_with([] {
              Sass_Import_Record* later = source_entry("b{c:d}");
              // Gives the skipped entry a second heap text, so that its source map has to be
              // released along with its source.
              later->source_map_text = heap_copy_of_string("{}");
              return std::vector<Sass_Import_Record*>{ error_entry("first fails"), later };
            }) } },
        {}, 1, { "mixed:x" }, {}, "first fails", nullptr, nullptr },
    };
    for (const Importer_Case& row : cases) {
      SCOPED_TRACE(row.name);
      Run_Result result = run_data(dir, row.source, row.importers, row.headers);
      EXPECT_EQ(result.status, row.status) << result.formatted;
      EXPECT_EQ(call_log, row.log);
      Texts included;
      for (const std::string& path : row.included) {
        // Dropping five characters removes "{dir}" and keeps the slash, so "{dir}/_x.scss" becomes
        // the folder followed by "/_x.scss". Other paths, such as "stdin", are compared as
        // written.
        included.push_back(path.rfind("{dir}/", 0) == 0 ? dir + path.substr(5) : path);
      }
      if (row.status == 0) {
        EXPECT_EQ(result.included, included);
      }
      if (row.message) {
        EXPECT_EQ(result.message, row.message);
      }
      if (row.error_file) {
        EXPECT_EQ(result.error_file, row.error_file);
      }
      if (row.css) {
        EXPECT_EQ(result.css, row.css);
      }
    }
  }

  // The excerpt shows the text of the error entry, "a{}", while the file named is the entry
  // "stdin". Column 10 lies past the three characters of that line, and the marker still gets its
  // ten dashes.
  TEST(Importers, ErrorEntryWithPositionIsShownInItsOwnSource)
  {
    std::vector<Host_Importer> importers{ { "positioned", 0, answer_with([] {
      return std::vector<Sass_Import_Record*>{ error_entry("bad entry", "a{}\n", 0, 10) };
    }) } };
    Run_Result result = run_data(fixtures_dir + "/partials", "@import \"x\";", importers);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.error_file, "stdin");
    EXPECT_EQ(result.line, 1u);
    EXPECT_EQ(result.column, 11u);
    // A column past the end of a short line is shown from the line start.
    EXPECT_EQ(result.formatted, "Error: bad entry\n"
                                "        on line 1 of stdin\n"
                                ">> a{}\n\n"
                                "   ----------^\n");
  }

  // The excerpt cuts are measured in bytes; on a line of multi-byte
  // characters they used to run off the line and turn the report into an
  // internal error about UTF-8.
  TEST(Importers, MultiByteLineKeepsThePositionedReport)
  {
    // Each pair of bytes is one character, so the line has 104 characters in 204 bytes, and column
    // 150 lies past the former but inside the latter. The string is static so that the lambda
    // below can use it without a capture.
    static const std::string source = "/*" + [] {
      std::string text;
      for (int i = 0; i < 100; ++i) text += "\xC3\xA9";
      return text;
    }() + "*/";
    std::vector<Host_Importer> importers{ { "positioned", 0, answer_with([] {
      return std::vector<Sass_Import_Record*>{ error_entry("late error", source.c_str(), 0, 150) };
    }) } };
    Run_Result result = run_data(fixtures_dir + "/partials", "@import \"x\";", importers);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.message, "late error");
    EXPECT_EQ(result.formatted, "Error: late error\n"
                                "        on line 1 of stdin\n"
                                ">> \n"
                                "   " + std::string(42, '-') + "^\n");
  }

  TEST(Importers, ImportersSeeTheImportBeingProcessed)
  {
    const std::string dir = fixtures_dir + "/partials";
    std::vector<Host_Importer> importers{ { "spy", 0, [](const char*, Sass_Compilation* compilation) {
      // The last import is the source holding the @import, not the one asked for: "sub/y" is
      // requested from "stdin", then "z" from _y.scss. Each path therefore follows its "spy:" line
      // in the log.
      call_log.push_back(text_or_null(import_entry_absolute_path(compilation_last_import(compilation))));
      return static_cast<Sass_Import_Record**>(nullptr);
    } } };
    Run_Result result = run_data(dir, "@import \"sub/y\";", importers);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(call_log, (Texts{ "spy:sub/y", "stdin", "spy:z", dir + "/sub/_y.scss" }));
  }

  // The callable runs inside an importer, so the exception leaves through the host callback and
  // must be turned into a status and a report by the compile.
  struct Thrown_Case {
    const char* name;
    std::function<void()> raise;
    int32_t status;
    const char* json;
  };

  // Each answer names a file never seen before, so no loop is ever found.
  TEST(Importers, EndlessChainOfNewImportsEndsAtTheNestingBound)
  {
    int counter = 0;
    std::vector<Host_Importer> importers = {
      { "chain", 1, [&counter](const char*, Sass_Compilation*) {
          // The counter goes up before either text is built, so /chain/n1.scss holds the import of
          // "n1", which is answered by /chain/n2.scss, and so on without a repeated path.
          std::string next = "@import \"n" + std::to_string(++counter) + "\";";
          std::string path = "/chain/n" + std::to_string(counter) + ".scss";
          return entries({ source_entry(next.c_str(), path.c_str()) });
        } },
    };
    Run_Result result = run_data(fixtures_dir + "/partials", "@import \"n0\";", importers);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.message, "Code too deeply neested");
    // Only a ceiling is checked, so the exact nesting bound can change without breaking the test.
    EXPECT_LT(counter, 1000);
  }

  // std::bad_alloc is itself a std::exception, so its status 2 shows that it is told apart from
  // the general case with status 3. A value that carries no text gives status 5 and a report
  // without the "formatted" key. The JSON is compared whole, so key order and spacing count.
  TEST(ErrorReports, ExceptionsAreClassifiedIntoStatusesWithTheirKeys)
  {
    const Thrown_Case cases[] = {
      { "out of memory", [] { throw std::bad_alloc(); }, 2,
        "{\n  \"status\": 2,\n  \"message\": \"std::bad_alloc\",\n"
        "  \"formatted\": \"Unable to allocate memory: std::bad_alloc\\n\"\n}" },
      { "standard exception", [] { throw std::runtime_error("oops"); }, 3,
        "{\n  \"status\": 3,\n  \"message\": \"oops\",\n  \"formatted\": \"Internal Error: oops\\n\"\n}" },
      { "thrown string", [] { throw std::string("thrown text"); }, 4,
        "{\n  \"status\": 4,\n  \"message\": \"thrown text\",\n  \"formatted\": \"Internal Error: thrown text\\n\"\n}" },
      { "thrown character pointer", [] { throw "char text"; }, 4,
        "{\n  \"status\": 4,\n  \"message\": \"char text\",\n  \"formatted\": \"Internal Error: char text\\n\"\n}" },
      { "anything else", [] { throw 7; }, 5, "{\n  \"status\": 5,\n  \"message\": \"unknown\"\n}" },
    };
    for (const Thrown_Case& row : cases) {
      SCOPED_TRACE(row.name);
      std::function<void()> raise = row.raise;
      std::vector<Host_Importer> importers{ { "thrower", 0, [raise](const char*, Sass_Compilation*) {
        raise();
        // Never reached, as every raise throws, but it gives the lambda its pointer return type;
        // without it the type would be void and would not fit Answer.
        return static_cast<Sass_Import_Record**>(nullptr);
      } } };
      Run_Result result = run_data(fixtures_dir + "/partials", "@import \"x\";", importers);
      EXPECT_EQ(result.status, row.status);
      EXPECT_EQ(result.json, row.json);
      // These exceptions carry no source position, so the file is missing and both numbers keep
      // their "none" value.
      EXPECT_EQ(result.error_file, "(null)");
      EXPECT_EQ(result.line, UINT32_MAX);
      EXPECT_EQ(result.column, UINT32_MAX);
    }
  }

  // Line and column count from zero as in Sass::Position. A null source leaves out the excerpt,
  // and json_file is the expected name both in the JSON and from the error file getter.
  struct Positioned_Case {
    const char* name;
    const char* path;
    const char* source;
    size_t line;
    size_t column;
    const char* message;
    const char* formatted;
    const char* json_file;
  };

  TEST(ErrorReports, PositionedErrorsWithoutTraceNameTheirLine)
  {
    const Positioned_Case cases[] = {
      { "excerpt keeps the line break and adds one", "x.scss", "a b\n", 0, 3, "expected a value",
        "Error: expected a value\n        on line 1 of x.scss\n>> a b\n\n   ---^\n", "x.scss" },
      { "continuation lines align under the message", "x.scss", nullptr, 0, 0, "first\nsecond",
        "Error: first\n       second\n        on line 1 of x.scss\n", "x.scss" },
      // A span without a path used to be read as a text.
      { "a span without path reports an empty file", nullptr, nullptr, 4, 0, "no path",
        "Error: no path\n        on line 5 of \n", "" },
    };
    for (const Positioned_Case& row : cases) {
      SCOPED_TRACE(row.name);
      Sass::Source_Span span(row.path, row.source, Sass::Position(row.line, row.column), Sass::Offset());
      std::string message = row.message;
      std::vector<Host_Importer> importers{ { "thrower", 0, [span, message](const char*, Sass_Compilation*) {
        // The empty braces are the trace list, so the report has only the span to take its
        // position from.
        throw Sass::Exception::InvalidSyntax(span, {}, message);
        return static_cast<Sass_Import_Record**>(nullptr);
      } } };
      Run_Result result = run_data(fixtures_dir + "/partials", "@import \"y\";", importers);
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.formatted, row.formatted);
      EXPECT_EQ(result.error_file, row.json_file);
      EXPECT_NE(result.json.find(std::string("\"file\": \"") + row.json_file + "\""), std::string::npos)
        << result.json;
      EXPECT_EQ(result.line, row.line + 1);
    }
  }

  // Writing a positioned report reads the working directory; when that fails
  // the report describes the failure that stopped it instead.
  TEST(ErrorReports, FailureWhileReportingIsReportedInstead)
  {
    // mkdtemp writes the final name into this buffer, so it must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/velmora-report-XXXXXX";
    std::string dir = mkdtemp(pattern);
    std::vector<Host_Importer> importers{ { "vanishing", 0, [dir](const char*, Sass_Compilation*) {
      // run_data has made this the working directory, so removing it makes the later lookup of the
      // working directory fail. rmdir removes only empty directories, so nothing may be created in
      // it first.
      rmdir(dir.c_str());
      throw Sass::Exception::InvalidSyntax(Sass::Source_Span("x.scss", nullptr), {}, "never shown");
      return static_cast<Sass_Import_Record**>(nullptr);
    } } };
    Run_Result result = run_data(dir, "@import \"x\";", importers);
    // Status 3 replaces the 1 of a syntax error, and the file and message of the first error are
    // gone with it.
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.message, "cwd gone missing");
    EXPECT_EQ(result.error_file, "(null)");
  }

  // The address of a case serves as the cookie, so the vector holding it must outlive the compile.
  struct Host_Function_Case {
    const char* signature;
    std::function<Sass_Value*(Sass_Value* arguments)> answer;
  };

  // Set only while compile_with_functions runs, so that the callback can check that the
  // compilation it receives belongs to that context.
  Sass_Compile_Context* running_context = nullptr;

  Sass_Value* call_host_function(Sass_Value* arguments, Sass_Host_Function* function, Sass_Compilation* compilation)
  {
    EXPECT_EQ(compilation_compile_context(compilation), running_context);
    return static_cast<const Host_Function_Case*>(host_function_cookie(function))->answer(arguments);
  }

  // Returns the CSS on success and the error message on failure, so one string comparison covers
  // both and a failing test shows the reason.
  std::string compile_with_functions(const char* source, const std::vector<Host_Function_Case>& functions)
  {
    Sass_Data_Compile_Context* data = new_data_compile_context(heap_copy_of_string(source));
    running_context = data_compile_context_base(data);
    Sass_Host_Function** array = new_host_function_array(functions.size());
    for (size_t i = 0; i < functions.size(); ++i) {
      array[i] = new_host_function(functions[i].signature, call_host_function,
                                   const_cast<Host_Function_Case*>(&functions[i]));
    }
    assign_host_functions(compile_context_options(running_context), array);
    // The text is copied into a string here because the context that owns it is deleted next.
    std::string result = run_data_compilation(data) == 0 ? text_or_null(compile_context_output_text(running_context))
                                                         : text_or_null(compile_context_error_message(running_context));
    delete_data_compile_context(data);
    running_context = nullptr;
    return result;
  }

  // "3px" comes back as "6px", which shows the argument's amount and unit both reaching the
  // function. Of the two functions with the signature "pick()", the one registered later is
  // called.
  TEST(HostFunctions, AreRegisteredInOrderAndCalledWithTheRunRecord)
  {
    std::vector<Host_Function_Case> functions{
      { "double($n)", [](Sass_Value* arguments) {
         // The arguments arrive as one list value, with $n as item 0.
         Sass_Value* n = list_value_item(arguments, 0);
         return new_number_value(number_value_amount(n) * 2, number_value_unit(n));
       } },
      { "pick()", [](Sass_Value*) { return new_string_value("first"); } },
      { "pick()", [](Sass_Value*) { return new_string_value("second"); } },
    };
    EXPECT_EQ(compile_with_functions("a{b:double(3px) pick()}", functions), "a {\n  b: 6px second; }\n");
  }

}
