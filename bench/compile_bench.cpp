// Compiles plain rules and generated stylesheets through the flat interface
// and prints time and peak memory for each; time should grow linearly.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench_support.hpp"
#include "velmora.h"

namespace {

  bool compile(const std::string& text)
  {
    Sass_Data_Compile_Context* ctx = new_data_compile_context(strdup(text.c_str()));
    int status = run_data_compilation(ctx);
    if (status != 0) {
      const char* error = compile_context_error_text(data_compile_context_base(ctx));
      std::fprintf(stderr, "%s", error ? error : "compile failed\n");
    }
    delete_data_compile_context(ctx);
    return status == 0;
  }

  void run(const std::string& name, const std::string& text)
  {
    bench::report(name, text.size(), bench::measure_runs([&] { return compile(text); }));
  }

}

int main()
{
  bench::report_header();
  run("2^14 copies of .foo {a: b}", bench::repeat(".foo {a: b}\n", 1u << 14));
  run("2^17 copies of .foo {a: b}", bench::repeat(".foo {a: b}\n", 1u << 17));
  std::string large = bench::generated_stylesheet(1u << 20);
  run("generated stylesheet, 1/8 size", bench::generated_stylesheet(large.size() / 8));
  run("generated stylesheet, ~1 MB", large);
  return 0;
}
