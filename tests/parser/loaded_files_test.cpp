// Stylesheets the library reads from disk, through the flat interface: the
// nesting bound holds across imports, and a NUL byte in a file is reported
// where it stands instead of ending the text there.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "velmora.h"

namespace fs = std::filesystem;

namespace {

  std::string repeat(const std::string& text, size_t times)
  {
    std::string out;
    out.reserve(text.size() * times);
    for (size_t i = 0; i < times; ++i) out += text;
    return out;
  }

  // A fresh folder holding the files, removed with the object.
  class Folder {
  public:
    explicit Folder(const std::map<std::string, std::string>& files)
      : path(fs::temp_directory_path() / ("velmora-loaded-" + std::to_string(getpid())))
    {
      fs::remove_all(path);
      fs::create_directories(path);
      for (const auto& [name, bytes] : files) std::ofstream(path / name, std::ios::binary) << bytes;
    }
    ~Folder() { fs::remove_all(path); }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    const fs::path path;
  };

  struct Outcome {
    int status;
    std::string css;
    std::string message;
    std::string file;
    uint32_t line;
    uint32_t column;
    std::string formatted;
  };

  Outcome read(Sass_Compile_Context* context, int status)
  {
    auto text = [](const char* s) { return std::string(s ? s : ""); };
    return Outcome{status,
                   text(compile_context_output_text(context)),
                   text(compile_context_error_message(context)),
                   text(compile_context_error_file(context)),
                   compile_context_error_line(context),
                   compile_context_error_column(context),
                   text(compile_context_error_text(context))};
  }

  Outcome compile_file(const fs::path& file)
  {
    Sass_File_Compile_Context* context = new_file_compile_context(file.c_str());
    int status = run_file_compilation(context);
    Outcome outcome = read(file_compile_context_base(context), status);
    delete_file_compile_context(context);
    return outcome;
  }

  Outcome compile_text(const std::string& text, const fs::path& include_dir)
  {
    Sass_Data_Compile_Context* context = new_data_compile_context(strdup(text.c_str()));
    Sass_Compile_Context* base = data_compile_context_base(context);
    assign_include_path(compile_context_options(base), include_dir.c_str());
    int status = run_data_compilation(context);
    Outcome outcome = read(base, status);
    delete_data_compile_context(context);
    return outcome;
  }

  // Files f0 ... f(count-1), each `depth` openers around an import of the
  // next; the last holds a declaration.
  std::map<std::string, std::string> import_chain(const std::string& opener, size_t count, size_t depth)
  {
    std::map<std::string, std::string> files;
    for (size_t i = 0; i < count; ++i) {
      std::string inner = i + 1 < count ? "@import \"f" + std::to_string(i + 1) + "\";" : "b: c;";
      files["f" + std::to_string(i) + ".scss"] = repeat(opener, depth) + inner + repeat("}", depth);
    }
    return files;
  }

  // Each imported file's parser used to count its nesting from zero on the
  // same stack: twenty files of 500 nested rules crashed the process. The
  // count now runs on into the imported file, so the compile as a whole
  // meets the bounds of one file: the 510th rule fails (the 10th of f1), and
  // the 513th body (the 13th of f1).
  TEST(LoadedFiles, NestingBoundHoldsAcrossImports)
  {
    struct Row {
      const char* name;
      const char* opener;
      size_t files;
      size_t depth;
      uint32_t column;
    };
    const Row rows[] = {
      {"rules", "a{", 20, 500, 20},
      {"media blocks", "@media a{", 20, 500, 116},
    };
    for (const Row& row : rows) {
      SCOPED_TRACE(row.name);
      Folder folder(import_chain(row.opener, row.files, row.depth));
      for (const Outcome& run : {compile_file(folder.path / "f0.scss"),
                                 compile_text("@import \"f0\";", folder.path)}) {
        EXPECT_EQ(1, run.status);
        EXPECT_EQ("Code too deeply neested", run.message);
        EXPECT_EQ((folder.path / "f1.scss").string(), run.file);
        EXPECT_EQ(1u, run.line);
        EXPECT_EQ(row.column, run.column);
        // The innermost frame is the place of the error, then the import.
        EXPECT_NE(std::string::npos, run.formatted.find("on line 1 of ")) << run.formatted;
        EXPECT_NE(std::string::npos, run.formatted.find("f1.scss\n        from line 1 of ")) << run.formatted;
      }
    }
  }

  TEST(LoadedFiles, ModestNestingAcrossImportsCompiles)
  {
    Folder folder(import_chain("a{", 5, 100));
    Outcome run = compile_file(folder.path / "f0.scss");
    EXPECT_EQ(0, run.status) << run.formatted;
    EXPECT_NE(std::string::npos, run.css.find("b: c;")) << run.css;
  }

  // A file's text used to end at its first NUL byte, so the rest of the
  // file was dropped without a word (and a UTF-32 file compiled to nothing).
  TEST(LoadedFiles, NulByteInAFileIsAnErrorAtItsPlace)
  {
    const std::string nul(1, '\0');
    const char* const invalid_null = "Invalid null character in the stylesheet";
    struct Row {
      const char* name;
      std::map<std::string, std::string> files;
      const char* entry;
      const char* message;
      const char* error_file;
      uint32_t line;
      uint32_t column;
    };
    const Row rows[] = {
      {"entry file", {{"n.scss", "a {\n  b: c;" + nul + " d: e; }\n"}}, "n.scss", invalid_null, "n.scss", 2, 8},
      {"imported file", {{"m.scss", "@import \"n\";\n"}, {"n.scss", "a {\n  b: c;" + nul + " d: e; }\n"}},
       "m.scss", invalid_null, "n.scss", 2, 8},
      {"indented syntax file", {{"s.sass", "a\n  b: c" + nul + "d\n"}}, "s.sass", invalid_null, "s.sass", 2, 7},
      {"UTF-16 without a mark", {{"w.scss", nul + "a" + nul + "{"}}, "w.scss", invalid_null, "w.scss", 1, 1},
      {"UTF-32 big endian", {{"w.scss", nul + nul + "\xFE\xFF" + nul + nul + nul + "a"}}, "w.scss",
       "only UTF-8 documents are currently supported; your document appears to be UTF-32 (big endian)",
       "w.scss", 1, 1},
    };
    for (const Row& row : rows) {
      SCOPED_TRACE(row.name);
      Folder folder(row.files);
      Outcome run = compile_file(folder.path / row.entry);
      EXPECT_EQ(1, run.status) << run.css;
      EXPECT_EQ(row.message, run.message);
      EXPECT_EQ((folder.path / row.error_file).string(), run.file);
      EXPECT_EQ(row.line, run.line);
      EXPECT_EQ(row.column, run.column);
    }
  }

}
