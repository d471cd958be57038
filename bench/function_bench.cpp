// Function calls: 10^5 iterations of a @for loop, each calling a user
// function of three arguments or a built-in, alone and all together. The
// results are accumulated so every call counts towards the output. A
// built-in that does not exist would leave a plain CSS call, which the sums
// would concatenate into an ever longer string, so a case first checks that
// its built-ins exist.

#include <string>
#include <vector>

#include "bench_support.hpp"

namespace {

  // One accumulator per unit, since numbers of px, % and none do not add.
  std::string loop(const std::vector<std::string>& built_ins, const std::string& body)
  {
    std::string checks;
    for (const std::string& name : built_ins)
      checks += "@if not function-exists(" + name + ") { @error \"no built-in function " + name + "\"; }\n";
    return checks +
           "@function blend($a, $b, $c) { @return $a * $b + $c; }\n"
           "$map: (small: 1px, medium: 2px, large: 3px);\n"
           "$list: 1px 2px 3px 4px;\n"
           ".out {\n  $sum: 0;\n  $px: 0px;\n  $pct: 0%;\n  $color: #102030;\n"
           "  @for $i from 1 through 100000 {\n" +
           body +
           "  }\n  sum: $sum;\n  px: $px;\n  pct: $pct;\n  color: $color;\n}\n";
  }

  const char* user_call = "    $sum: $sum + blend($i, 2, 1);\n";
  const char* map_get_call = "    $px: $px + map-get($map, medium);\n";
  const char* nth_call = "    $px: $px + nth($list, $i % 4 + 1);\n";
  const char* mix_call = "    $color: mix($color, #405060, 1% * ($i % 101));\n";
  const char* percentage_call = "    $pct: $pct + percentage(1 / $i);\n";

}

int main(int argc, char** argv)
{
  const std::string user = loop({}, user_call);
  const std::string map_get = loop({"map-get"}, map_get_call);
  const std::string nth = loop({"nth"}, nth_call);
  const std::string mix = loop({"mix"}, mix_call);
  const std::string percentage = loop({"percentage"}, percentage_call);
  const std::string all = loop({"map-get", "nth", "mix", "percentage"},
                               std::string(user_call) + map_get_call + nth_call + mix_call + percentage_call);
  std::vector<bench::Case> cases = {
      bench::text_case("user", "10^5 calls of a user function", user),
      bench::text_case("map-get", "10^5 calls of map-get", map_get),
      bench::text_case("nth", "10^5 calls of nth", nth),
      bench::text_case("mix", "10^5 calls of mix", mix),
      bench::text_case("percentage", "10^5 calls of percentage", percentage),
      bench::text_case("all", "10^5 x user, map-get, nth, mix, %", all),
  };
  bench::Command_Line line = bench::parse_command_line(argc, argv, cases);
  if (!line.unknown.empty()) return bench::usage(argv[0], cases);
  bench::Results results;
  return bench::run_cases(line, cases, results);
}
