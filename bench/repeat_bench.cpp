// Compiles the same text several times in one process, as a long-lived host
// such as the Node add-on does, and reports every round on a line of its own
// (bench/run.sh takes each round's median over fresh processes): a compile
// must not get slower the more often the process has compiled.
// usage: repeat_bench [ROUNDS]   (default 10)

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_support.hpp"

int main(int argc, char** argv)
{
  int rounds = argc > 1 ? std::atoi(argv[1]) : 10;
  if (argc > 2 || rounds <= 0) {
    std::fprintf(stderr, "usage: %s [ROUNDS]\n", argv[0]);
    return 2;
  }
  std::string text = bench::repeat(".foo {a: b}\n", 1u << 17);
  for (int round = 1; round <= rounds; ++round) {
    bench::Summary s{0, 0, 0, false};
    s.median_seconds = s.fastest_seconds = bench::timed([&text] { return bench::compile_text(text); }, s.ok);
    s.peak_kb = bench::peak_kb();
    bench::report("round " + std::to_string(round) + ", 2^17 copies of .foo {a: b}", text.size(), s);
    if (!s.ok) return 1;
  }
  return 0;
}
