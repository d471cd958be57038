// Compiles 2^n copies of a plain rule, alone and with @extend before or
// after them: sparse (an extend whose target is one other rule) and dense
// (an extend of the repeated rule itself). Prints time and peak memory of
// each and the ratio of its median time to the plain case of that size.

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

  double run(const std::string& name, const std::string& text, double plain_seconds)
  {
    bench::Summary summary = bench::measure_runs([&] { return compile(text); });
    bench::report(name, text.size(), summary);
    if (plain_seconds > 0) std::printf("%-34s %.2fx the plain case\n", "", summary.median_seconds / plain_seconds);
    return summary.median_seconds;
  }

  void run_size(unsigned exponent)
  {
    std::string rules = bench::repeat(".foo {a: b}\n", 1u << exponent);
    std::string size = "2^" + std::to_string(exponent);
    double plain = run(size + " plain", rules, 0);
    run(size + " sparse, preceding", ".x {@extend .y}\n" + rules + ".y {a: b}\n", plain);
    run(size + " sparse, following", rules + ".y {a: b}\n.x {@extend .y}\n", plain);
    run(size + " dense, preceding", ".bar {@extend .foo}\n" + rules, plain);
    run(size + " dense, following", rules + ".bar {@extend .foo}\n", plain);
  }

}

int main()
{
  bench::report_header();
  run_size(14);
  run_size(17);
  return 0;
}
