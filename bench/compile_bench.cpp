// Compiles plain rules and generated stylesheets through the flat interface
// and prints time and peak memory for each; time should grow linearly, so
// each pair of sizes (eight times apart) ends in a growth line.

#include <string>

#include "bench_support.hpp"

int main(int argc, char** argv)
{
  std::string plain_small = bench::repeat(".foo {a: b}\n", 1u << 14);
  std::string plain_large = bench::repeat(".foo {a: b}\n", 1u << 17);
  std::string generated_large = bench::generated_stylesheet(1u << 20);
  std::string generated_small = bench::generated_stylesheet(generated_large.size() / 8);
  std::vector<bench::Case> cases = {
      bench::text_case("plain-2^14", "2^14 copies of .foo {a: b}", plain_small),
      bench::text_case("plain-2^17", "2^17 copies of .foo {a: b}", plain_large),
      bench::text_case("generated-1/8", "generated stylesheet, 1/8 size", generated_small),
      bench::text_case("generated", "generated stylesheet, ~1 MB", generated_large),
  };
  bench::Command_Line line = bench::parse_command_line(argc, argv, cases);
  if (!line.unknown.empty()) return bench::usage(argv[0], cases);

  bench::Results results;
  int status = bench::run_cases(line, cases, results);
  if (!line.once) {
    bench::report_growth(results, "plain rules, 2^17 / 2^14", "plain-2^14", "plain-2^17");
    bench::report_growth(results, "generated, ~1 MB / 1/8", "generated-1/8", "generated");
  }
  return status;
}
