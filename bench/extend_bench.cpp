// Compiles 2^n copies of a plain rule, alone and with @extend before or
// after them: sparse (an extend whose target is one other rule) and dense
// (an extend of the repeated rule itself). Prints time and peak memory of
// each and the ratio of its times to those of the plain case of that size.
// The cases of one size run in turns, round after round, so that a busy
// spell of the machine falls on all of them alike; besides the wall time
// each run reports its processor time, which a loaded machine disturbs less.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "velmora.h"

namespace {

  constexpr int rounds = 9;

  struct Run {
    double wall_seconds;
    double cpu_seconds;
    long peak_kb;
    bool ok;
  };

  double seconds_of(const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; }

  // One compile in a child process, as bench::measure does, with the
  // child's processor time as well.
  Run measure(const std::string& text)
  {
    int fds[2];
    if (pipe(fds) != 0) return {0, 0, 0, false};
    pid_t child = fork();
    if (child == 0) {
      close(fds[0]);
      struct rusage before;
      getrusage(RUSAGE_SELF, &before);
      auto start = std::chrono::steady_clock::now();
      bool ok = bench::compile_text(text);
      std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
      struct rusage after;
      getrusage(RUSAGE_SELF, &after);
      double cpu = seconds_of(after.ru_utime) + seconds_of(after.ru_stime) - seconds_of(before.ru_utime) -
                   seconds_of(before.ru_stime);
      Run r{elapsed.count(), cpu, after.ru_maxrss, ok};
      ssize_t written = write(fds[1], &r, sizeof r);
      _exit(written == static_cast<ssize_t>(sizeof r) ? 0 : 1);
    }
    close(fds[1]);
    Run r{0, 0, 0, false};
    ssize_t got = read(fds[0], &r, sizeof r);
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (got != static_cast<ssize_t>(sizeof r)) r.ok = false;
    return r;
  }

  double median(std::vector<double> values)
  {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  }

  struct Case {
    std::string name;
    std::string text;
    std::vector<double> wall;
    std::vector<double> cpu;
    bench::Summary summary{0, 0, 0, true};
    double cpu_median = 0;
  };

  const char* const kinds[] = {"plain", "sparse, preceding", "sparse, following", "dense, preceding",
                               "dense, following"};

  // The wall medians of one size's cases, in the order of `kinds`.
  std::vector<double> run_size(unsigned exponent)
  {
    std::string rules = bench::repeat(".foo {a: b}\n", 1u << exponent);
    std::string size = "2^" + std::to_string(exponent);
    std::vector<Case> cases(sizeof kinds / sizeof kinds[0]);
    for (size_t i = 0; i < cases.size(); ++i) cases[i].name = size + " " + kinds[i];
    cases[0].text = rules;
    cases[1].text = ".x {@extend .y}\n" + rules + ".y {a: b}\n";
    cases[2].text = rules + ".y {a: b}\n.x {@extend .y}\n";
    cases[3].text = ".bar {@extend .foo}\n" + rules;
    cases[4].text = rules + ".bar {@extend .foo}\n";
    for (int round = 0; round < rounds; ++round) {
      for (Case& c : cases) {
        Run r = measure(c.text);
        c.wall.push_back(r.wall_seconds);
        c.cpu.push_back(r.cpu_seconds);
        c.summary.ok = c.summary.ok && r.ok;
        c.summary.peak_kb = std::max(c.summary.peak_kb, r.peak_kb);
      }
    }
    for (Case& c : cases) {
      c.summary.median_seconds = median(c.wall);
      c.summary.fastest_seconds = *std::min_element(c.wall.begin(), c.wall.end());
      c.cpu_median = median(c.cpu);
    }
    const Case& plain = cases.front();
    for (const Case& c : cases) {
      bench::report(c.name, c.text.size(), c.summary);
      std::printf("%-34s processor median %6.3f s", "", c.cpu_median);
      if (&c != &plain) {
        std::printf("; to the plain case: %.2fx wall median, %.2fx processor median",
                    c.summary.median_seconds / plain.summary.median_seconds, c.cpu_median / plain.cpu_median);
      }
      std::printf("\n");
    }
    std::vector<double> medians;
    for (const Case& c : cases) medians.push_back(c.summary.median_seconds);
    return medians;
  }

}

int main()
{
  std::printf("each case runs %d times in a fresh process, in turns with the other cases of its size\n", rounds);
  std::vector<double> small = run_size(14);
  std::vector<double> large = run_size(17);
  // Eight times the rules: linear growth gives about 8.
  for (size_t i = 0; i < small.size() && i < large.size(); ++i) {
    if (small[i] > 0) std::printf("%-34s growth %5.2f\n", (std::string(kinds[i]) + ", 2^17 / 2^14").c_str(), large[i] / small[i]);
  }
  return 0;
}
