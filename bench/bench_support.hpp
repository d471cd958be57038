#ifndef VELMORA_BENCH_SUPPORT_HPP
#define VELMORA_BENCH_SUPPORT_HPP

// Runs each measurement in a child process, so every case reports its own
// peak memory rather than the largest of the run so far.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

namespace bench {

  struct Result {
    double seconds;
    long peak_kb;
    bool ok;
  };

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

  inline void report(const std::string& name, size_t bytes, const Result& r)
  {
    std::printf("%-40s %9.1f KB input  %8.3f s  %8.1f MB peak  %s\n", name.c_str(), bytes / 1024.0, r.seconds,
                r.peak_kb / 1024.0, r.ok ? "ok" : "FAILED");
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
