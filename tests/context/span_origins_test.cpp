// Nodes name their span's path, source and file by an entry of one table that
// all compiles share. A compile gives its entries back when it ends, so the
// table never fills however many compiles a process runs; compiles on several
// threads, and a compile that finds the table full, still report their own
// paths.

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ast/ast.hpp"
#include "base/position.hpp"
#include "velmora.h"

using namespace Sass;

namespace {

  // What a host reads of one compile.
  struct Outcome {
    int status;
    std::string css;
    std::string map;
    std::string error_json;
    bool operator==(const Outcome& other) const
    {
      return status == other.status && css == other.css && map == other.map && error_json == other.error_json;
    }
  };

  std::string text_of(const char* text) { return text ? text : ""; }

  Outcome compile_file(const std::string& path)
  {
    Sass_File_Compile_Context* file = new_file_compile_context(path.c_str());
    Sass_Compile_Context* context = file_compile_context_base(file);
    assign_source_map_file(compile_context_options(context), (path + ".map").c_str());
    Outcome outcome;
    outcome.status = run_file_compilation(file);
    outcome.css = text_of(compile_context_output_text(context));
    outcome.map = text_of(compile_context_source_map_text(context));
    outcome.error_json = text_of(compile_context_error_json(context));
    delete_file_compile_context(file);
    return outcome;
  }

  // Stylesheets in a directory of their own, removed with it. Each entry
  // imports a partial of its own; the failing ones stop at an @error whose
  // line differs per partial, after an interpolated selector whose text is
  // parsed again, which takes an origin of its own.
  class Sheets {
  public:
    explicit Sheets(size_t count)
    {
      char pattern[] = "/tmp/velmora-origins-XXXXXX";
      dir_ = mkdtemp(pattern);
      for (size_t k = 0; k < count; ++k) {
        std::string n = std::to_string(k);
        write("ok" + n + ".scss", "@import 'okpart" + n + "';\n.main" + n + " { x: y; }\n");
        write("_okpart" + n + ".scss", std::string(k, '\n') + ".p#{" + n + "} { a: b" + n + "; }\n");
        write("bad" + n + ".scss", "@import 'badpart" + n + "';\n");
        write("_badpart" + n + ".scss",
              std::string(k, '\n') + ".q#{" + n + "} { a: b; }\n@error \"stop " + n + "\";\n");
      }
    }
    ~Sheets()
    {
      for (const std::string& name : names_) unlink((dir_ + "/" + name).c_str());
      rmdir(dir_.c_str());
    }

    std::string ok(size_t k) const { return dir_ + "/ok" + std::to_string(k) + ".scss"; }
    std::string bad(size_t k) const { return dir_ + "/bad" + std::to_string(k) + ".scss"; }
    const std::string& dir() const { return dir_; }

  private:
    void write(const std::string& name, const std::string& content)
    {
      std::ofstream(dir_ + "/" + name) << content;
      names_.push_back(name);
    }

    std::string dir_;
    std::vector<std::string> names_;
  };

  // A node packed in the current lease under an origin of its own: file
  // numbers tell the origins apart.
  String_Constant_Obj node_of_file(size_t file)
  {
    static const char source[] = "source";
    return new String_Constant(Source_Span("path", source, file), "a");
  }

  TEST(SpanOrigins, EndedLeasesGiveTheirEntriesBackSoTheTableNeverFills)
  {
    const size_t before = Span_Origins::in_use();
    const size_t leases = Span_Origins::capacity + 5000;
    size_t wrong_files = 0;
    for (size_t i = 0; i < leases; ++i) {
      Span_Origins::Lease lease;
      Span_Origins::Scope scope(lease);
      String_Constant_Obj node = node_of_file(i);
      if (node->pstate().position.file != i) ++wrong_files;
      if (i + 1 == leases) {
        EXPECT_EQ(Span_Origins::in_use(), before + 1) << "the last lease found no free entry";
      }
    }
    EXPECT_EQ(wrong_files, 0u);
    EXPECT_EQ(Span_Origins::in_use(), before);
  }

  // The entry of an ended lease is taken by the next one under another
  // origin; a later lease that meets the first origin again must not find the
  // entry through what its thread remembered of the first lease.
  TEST(SpanOrigins, AReusedEntryNeverShowsTheOriginItHadBefore)
  {
    static const char source[] = "source";
    const Source_Span first("first", source, 1);
    const Source_Span second("second", source, 2);
    {
      Span_Origins::Lease lease;
      Span_Origins::Scope scope(lease);
      EXPECT_EQ(String_Constant_Obj(new String_Constant(first, "a"))->pstate().path, first.path);
    }
    Span_Origins::Lease holder;
    {
      Span_Origins::Scope scope(holder);
      EXPECT_EQ(String_Constant_Obj(new String_Constant(second, "a"))->pstate().path, second.path);
    }
    Span_Origins::Lease lease;
    Span_Origins::Scope scope(lease);
    Source_Span found = String_Constant_Obj(new String_Constant(first, "a"))->pstate();
    EXPECT_EQ(found.path, first.path);
    EXPECT_EQ(found.position.file, 1u);
  }

  TEST(SpanOrigins, EveryWayACompileEndsGivesItsEntriesBack)
  {
    Sheets sheets(1);
    struct Row {
      const char* name;
      std::function<void()> run;
    };
    const Row rows[] = {
      {"a compile that succeeds", [&] { EXPECT_EQ(compile_file(sheets.ok(0)).status, 0); }},
      {"a compile that fails", [&] { EXPECT_EQ(compile_file(sheets.bad(0)).status, 1); }},
      {"a compilation deleted after its parse step", [&] {
         Sass_File_Compile_Context* file = new_file_compile_context(sheets.ok(0).c_str());
         Sass_Compilation* compilation = new_compilation(file_compile_context_base(file));
         EXPECT_EQ(compilation_parse_step(compilation), 0);
         delete_compilation(compilation);
         delete_file_compile_context(file);
       }},
    };
    for (const Row& row : rows) {
      SCOPED_TRACE(row.name);
      const size_t before = Span_Origins::in_use();
      for (int i = 0; i < 3; ++i) row.run();
      EXPECT_EQ(Span_Origins::in_use(), before);
    }
  }

  TEST(SpanOrigins, CompilesOnSeveralThreadsKeepTheirOwnPathsInErrorsAndMaps)
  {
    const size_t threads = 4;
    Sheets sheets(threads);
    std::vector<Outcome> ok, bad;
    for (size_t k = 0; k < threads; ++k) {
      ok.push_back(compile_file(sheets.ok(k)));
      bad.push_back(compile_file(sheets.bad(k)));
      ASSERT_EQ(ok[k].status, 0) << ok[k].error_json;
      ASSERT_NE(ok[k].map.find("_okpart" + std::to_string(k) + ".scss"), std::string::npos) << ok[k].map;
      ASSERT_EQ(bad[k].status, 1);
      ASSERT_NE(bad[k].error_json.find("_badpart" + std::to_string(k) + ".scss\",\n  \"line\": " +
                                       std::to_string(k + 2)),
                std::string::npos)
        << bad[k].error_json;
    }
    std::vector<size_t> wrong(threads, 0);
    std::vector<std::thread> running;
    for (size_t k = 0; k < threads; ++k) {
      running.emplace_back([&, k] {
        for (int i = 0; i < 100; ++i) {
          if (!(compile_file(sheets.ok(k)) == ok[k])) ++wrong[k];
          if (!(compile_file(sheets.bad(k)) == bad[k])) ++wrong[k];
        }
      });
    }
    for (std::thread& thread : running) thread.join();
    for (size_t k = 0; k < threads; ++k) EXPECT_EQ(wrong[k], 0u) << "thread " << k;
  }

  TEST(SpanOrigins, ACompileThatFindsTheTableFullStillReportsRightPaths)
  {
    Sheets sheets(2);
    const Outcome ok = compile_file(sheets.ok(1));
    const Outcome bad = compile_file(sheets.bad(1));
    const size_t before = Span_Origins::in_use();
    {
      Span_Origins::Lease filler;
      Span_Origins::Scope scope(filler);
      for (size_t file = 0; Span_Origins::in_use() < Span_Origins::capacity; ++file) node_of_file(file);
      EXPECT_EQ(compile_file(sheets.ok(1)), ok);
      EXPECT_EQ(compile_file(sheets.bad(1)), bad);
      EXPECT_EQ(Span_Origins::in_use(), Span_Origins::capacity);
    }
    EXPECT_EQ(Span_Origins::in_use(), before);
  }

}
