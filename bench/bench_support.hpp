#ifndef VELMORA_BENCH_SUPPORT_HPP
#define VELMORA_BENCH_SUPPORT_HPP

// Runs each measurement in a child process, so every case reports its own
// peak memory rather than the largest of the run so far. Times on a shared
// machine vary from run to run, so a case runs several times and reports
// the median and the fastest.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace bench {

  struct Result {
    double seconds;
    long peak_kb;
    bool ok;
  };

  struct Summary {
    double median_seconds;
    double fastest_seconds;
    long peak_kb;
    bool ok;
  };

  constexpr int runs_per_case = 5;

  inline Result measure(const std::function<bool()>& work)
  {
    int fds[2];
    if (pipe(fds) != 0) return {0, 0, false};
    pid_t child = fork();
    if (child == 0) {
      close(fds[0]);
      auto start = std::chrono::steady_clock::now();
      bool ok = work();
      std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
      struct rusage usage;
      getrusage(RUSAGE_SELF, &usage);
      Result r{elapsed.count(), usage.ru_maxrss, ok};
      ssize_t written = write(fds[1], &r, sizeof r);
      _exit(written == static_cast<ssize_t>(sizeof r) ? 0 : 1);
    }
    close(fds[1]);
    Result r{0, 0, false};
    ssize_t got = read(fds[0], &r, sizeof r);
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (got != static_cast<ssize_t>(sizeof r)) r.ok = false;
    return r;
  }

  inline Summary measure_runs(const std::function<bool()>& work)
  {
    std::vector<double> times;
    Summary summary{0, 0, 0, true};
    for (int i = 0; i < runs_per_case; ++i) {
      Result r = measure(work);
      summary.ok = summary.ok && r.ok;
      summary.peak_kb = std::max(summary.peak_kb, r.peak_kb);
      times.push_back(r.seconds);
    }
    std::sort(times.begin(), times.end());
    summary.median_seconds = times[times.size() / 2];
    summary.fastest_seconds = times.front();
    return summary;
  }

  inline void report(const std::string& name, size_t bytes, const Summary& s)
  {
    std::printf("%-34s %8.1f KB input  median %6.3f s  fastest %6.3f s  %7.1f MB peak  %s\n", name.c_str(),
                bytes / 1024.0, s.median_seconds, s.fastest_seconds, s.peak_kb / 1024.0, s.ok ? "ok" : "FAILED");
  }

  inline void report_header()
  {
    std::printf("each case runs %d times in a fresh process; peak is the largest resident size\n", runs_per_case);
  }

  inline std::string repeat(const std::string& unit, size_t count)
  {
    std::string text;
    text.reserve(unit.size() * count);
    for (size_t i = 0; i < count; ++i) text += unit;
    return text;
  }

  // About `target` bytes of SCSS with variables, nesting, mixins, loops and
  // arithmetic, so every stage of a compile has work to do.
  inline std::string generated_stylesheet(size_t target)
  {
    std::string text =
        "$base: 4px;\n$scale: 1.5;\n"
        "@mixin box($w, $h: $w * 2) { width: $w; height: $h; margin: $w / 2 auto; }\n";
    for (size_t i = 0; text.size() < target; ++i) {
      std::string n = std::to_string(i);
      text += ".block-" + n + " {\n  $local: $base * " + std::to_string(i % 7 + 1) + ";\n"
              "  padding: $local + 2px;\n  @include box($local * $scale);\n"
              "  .inner { color: red; border: 1px solid blue;\n"
              "    &:hover { top: $local - 1px; }\n"
              "    @for $j from 1 through 3 { .item-#{$j} { left: $j * $local; } }\n  }\n}\n";
    }
    return text;
  }

}

#endif
