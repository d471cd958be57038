// Bootstrap 4.1.3 from its npm package (a development dependency): one
// compile of scss/bootstrap.scss, and one stylesheet importing it 16 times.
// Expanded output, precision 6, the scss folder as include path. A failed
// compile prints its error report, so what is missing shows, and the
// program exits non-zero. Built-in functions that do not exist are named
// first and nothing is compiled: Bootstrap would pass their calls on as
// plain CSS, and its recursive str-replace then never reaches its end.

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "bench_support.hpp"

namespace {

  namespace fs = std::filesystem;

  bool compile_file(const std::string& path, const std::string& include_path)
  {
    Sass_File_Compile_Context* ctx = new_file_compile_context(path.c_str());
    if (!ctx) return false;
    Sass_Compile_Options* options = compile_context_options(file_compile_context_base(ctx));
    assign_output_style(options, SASS_STYLE_EXPANDED);
    assign_precision(options, 6);
    assign_include_path(options, include_path.c_str());
    int status = run_file_compilation(ctx);
    if (status != 0) bench::report_error(file_compile_context_base(ctx));
    delete_file_compile_context(ctx);
    return status == 0;
  }

  // The built-in functions Bootstrap 4.1.3 calls.
  const char* const built_ins[] = {"abs",        "blue",      "comparable", "darken",    "green",
                                   "if",         "index",     "inspect",    "length",    "lighten",
                                   "map-get",    "map-keys",  "map-merge",  "map-values", "mix",
                                   "nth",        "percentage", "quote",     "red",       "rgba",
                                   "str-index",  "str-length", "str-slice"};

  // Asks the compiler which of them it lacks; false when even the question
  // fails, with its error report printed.
  bool find_missing_built_ins(std::vector<std::string>& missing)
  {
    // Quoted, since a colour's name would otherwise be read as a colour.
    std::string text = ".built-ins {\n";
    for (const char* name : built_ins)
      text += std::string("  ") + name + ": function-exists(\"" + name + "\");\n";
    text += "}\n";
    Sass_Data_Compile_Context* ctx = new_data_compile_context(strdup(text.c_str()));
    if (!ctx) return false;
    Sass_Compile_Context* base = data_compile_context_base(ctx);
    assign_output_style(compile_context_options(base), SASS_STYLE_EXPANDED);
    bool ok = run_data_compilation(ctx) == 0;
    if (ok) {
      const char* css = compile_context_output_text(base);
      for (const char* name : built_ins)
        if (std::strstr(css, (std::string(" ") + name + ": false;").c_str())) missing.push_back(name);
    } else {
      bench::report_error(base);
    }
    delete_data_compile_context(ctx);
    return ok;
  }

  // What one compile of bootstrap.scss reads: every partial of the folder.
  size_t scss_bytes(const fs::path& dir)
  {
    size_t total = 0;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(dir, ec))
      if (entry.is_regular_file() && entry.path().extension() == ".scss") total += entry.file_size();
    return total;
  }

}

int main(int argc, char** argv)
{
  std::vector<bench::Case> cases = {{"bootstrap", "bootstrap 4.1.3, one compile", 0, nullptr},
                                    {"import-16", "bootstrap 4.1.3, imported 16 times", 0, nullptr}};
  bench::Command_Line line = bench::parse_command_line(argc, argv, cases);
  if (line.unknown.size() > 1) return bench::usage(argv[0], cases, " [SCSS_DIR]");
  const std::string dir = line.unknown.empty() ? VELMORA_BOOTSTRAP_SCSS : line.unknown.front();
  const std::string entry = (fs::path(dir) / "bootstrap.scss").string();
  if (!fs::is_regular_file(entry)) {
    std::fprintf(stderr, "%s not found: run `npm install` for the development dependencies, "
                         "or give the folder of bootstrap's scss sources\n", entry.c_str());
    return 1;
  }
  std::vector<std::string> missing;
  if (!find_missing_built_ins(missing)) return 1;
  if (!missing.empty()) {
    std::fprintf(stderr, "Bootstrap calls built-in functions that do not exist:");
    for (const std::string& name : missing) std::fprintf(stderr, " %s", name.c_str());
    std::fprintf(stderr, "\n");
    return 1;
  }
  const size_t bytes = scss_bytes(dir);
  const std::string import_16 = bench::repeat("@import \"bootstrap\";\n", 16);
  cases[0].bytes = bytes;
  cases[0].compile = [&] { return compile_file(entry, dir); };
  cases[1].bytes = 16 * bytes;
  cases[1].compile = [&] { return bench::compile_text(import_16, dir); };
  bench::Results results;
  return bench::run_cases(line, cases, results);
}
