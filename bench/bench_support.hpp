#ifndef VELMORA_BENCH_SUPPORT_HPP
#define VELMORA_BENCH_SUPPORT_HPP

// Runs each case in a child process of its own, so every case reports its
// own peak memory rather than the largest of the run so far. Inside it the
// case runs once to warm caches and the allocator, then several times timed;
// times on a shared machine vary, so the median and the fastest are printed.

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "velmora.h"

namespace bench {

  struct Summary {
    double median_seconds;
    double fastest_seconds;
    long peak_kb;
    bool ok;
  };

  constexpr int runs_per_case = 5;
  // A case that runs longer (warm-up and timed runs together) is stopped and
  // reported as failed, so a compile that does not end cannot stall a run.
  constexpr unsigned case_time_limit_seconds = 120;

  // What the child sends back through the pipe.
  struct Child_Report {
    double seconds[runs_per_case];
    long peak_kb;
    bool ok;
  };

  inline double timed(const std::function<bool()>& work, bool& ok)
  {
    auto start = std::chrono::steady_clock::now();
    ok = work();
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return elapsed.count();
  }

  inline long peak_kb()
  {
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
  }

  inline Summary measure_runs(const std::function<bool()>& work)
  {
    Summary summary{0, 0, 0, false};
    int fds[2];
    if (pipe(fds) != 0) return summary;
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
      close(fds[0]);
      alarm(case_time_limit_seconds);
      Child_Report r{};
      // A failing warm-up has printed its error; timing it again says nothing.
      r.ok = work();
      for (int i = 0; r.ok && i < runs_per_case; ++i) r.seconds[i] = timed(work, r.ok);
      r.peak_kb = peak_kb();
      ssize_t written = write(fds[1], &r, sizeof r);
      std::fflush(nullptr);
      _exit(written == static_cast<ssize_t>(sizeof r) ? 0 : 1);
    }
    close(fds[1]);
    Child_Report r{};
    ssize_t got = child > 0 ? read(fds[0], &r, sizeof r) : -1;
    close(fds[0]);
    int status = 0;
    if (child > 0) waitpid(child, &status, 0);
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM)
      std::fprintf(stderr, "stopped after %u s\n", case_time_limit_seconds);
    if (got != static_cast<ssize_t>(sizeof r)) return summary;
    std::vector<double> times(r.seconds, r.seconds + runs_per_case);
    std::sort(times.begin(), times.end());
    summary = {times[times.size() / 2], times.front(), r.peak_kb, r.ok};
    return summary;
  }

  inline void report(const std::string& name, size_t bytes, const Summary& s)
  {
    std::printf("%-34s %8.1f KB input  median %6.3f s  fastest %6.3f s  %7.1f MB peak  %s\n", name.c_str(),
                bytes / 1024.0, s.median_seconds, s.fastest_seconds, s.peak_kb / 1024.0, s.ok ? "ok" : "FAILED");
    std::fflush(stdout);
  }

  inline void report_once(const std::string& name, size_t bytes, const Summary& s)
  {
    std::printf("%-34s %8.1f KB input  one compile %6.3f s  %7.1f MB peak  %s\n", name.c_str(), bytes / 1024.0,
                s.median_seconds, s.peak_kb / 1024.0, s.ok ? "ok" : "FAILED");
    std::fflush(stdout);
  }

  inline void report_header()
  {
    std::printf("each case runs once to warm up, then %d times timed, in a process of its own; "
                "peak is its largest resident size\n",
                runs_per_case);
  }

  // A case a benchmark program can run: `key` selects it on the command line.
  struct Case {
    std::string key;
    std::string name;
    size_t bytes;
    std::function<bool()> compile;
  };

  // The command line of every benchmark program: [--once] [KEY...]. Without
  // keys every case runs. --once compiles each chosen case a single time in
  // this process, for profilers such as callgrind that follow one process.
  struct Command_Line {
    bool once = false;
    std::vector<std::string> keys;
    std::vector<std::string> unknown;
  };

  inline Command_Line parse_command_line(int argc, char** argv, const std::vector<Case>& cases)
  {
    Command_Line line;
    std::vector<std::string> known;
    for (const Case& c : cases) known.push_back(c.key);
    for (int i = 1; i < argc; ++i) {
      std::string arg = argv[i];
      if (arg == "--once") {
        line.once = true;
      } else if (std::find(known.begin(), known.end(), arg) != known.end()) {
        line.keys.push_back(arg);
      } else {
        line.unknown.push_back(arg);
      }
    }
    return line;
  }

  inline bool chosen(const Command_Line& line, const std::string& key)
  {
    return line.keys.empty() || std::find(line.keys.begin(), line.keys.end(), key) != line.keys.end();
  }

  inline int usage(const char* program, const std::vector<Case>& cases, const std::string& extra = "")
  {
    std::fprintf(stderr, "usage: %s [--once]%s [CASE...]\ncases:", program, extra.c_str());
    for (const Case& c : cases) std::fprintf(stderr, " %s", c.key.c_str());
    std::fprintf(stderr, "\n");
    return 2;
  }

  using Results = std::vector<std::pair<std::string, Summary>>;

  // The one compile of --once, kept out of line so that a profiler can count
  // it alone, without the setup that generates the inputs (bench/callgrind.sh
  // collects only inside this function).
  __attribute__((noinline)) inline bool compile_once(const std::function<bool()>& compile)
  {
    return compile();
  }

  // Runs the chosen cases, timed or once, and returns the exit status: 1 when
  // any case failed. The summaries are kept by key for growth lines.
  inline int run_cases(const Command_Line& line, const std::vector<Case>& cases, Results& results)
  {
    bool all_ok = true;
    if (!line.once) report_header();
    for (const Case& c : cases) {
      if (!chosen(line, c.key)) continue;
      Summary s{0, 0, 0, false};
      if (line.once) {
        s.median_seconds = s.fastest_seconds = timed([&c] { return compile_once(c.compile); }, s.ok);
        s.peak_kb = peak_kb();
      } else {
        s = measure_runs(c.compile);
      }
      (line.once ? report_once : report)(c.name, c.bytes, s);
      results.emplace_back(c.key, s);
      all_ok = all_ok && s.ok;
    }
    return all_ok ? 0 : 1;
  }

  // How much slower the larger of two cases ran, by their medians; for input
  // eight times as large, linear growth gives about 8. Silent unless both ran.
  inline void report_growth(const Results& results, const std::string& name, const std::string& small_key,
                            const std::string& large_key)
  {
    const Summary* small = nullptr;
    const Summary* large = nullptr;
    for (const auto& r : results) {
      if (r.first == small_key) small = &r.second;
      if (r.first == large_key) large = &r.second;
    }
    if (!small || !large || !small->ok || !large->ok || small->median_seconds <= 0) return;
    std::printf("%-34s growth %5.2f\n", name.c_str(), large->median_seconds / small->median_seconds);
  }

  inline void report_error(Sass_Compile_Context* context)
  {
    const char* error = compile_context_error_text(context);
    std::fprintf(stderr, "%s", error ? error : "compile failed\n");
  }

  // Compiles source text as the benchmarks' users would: expanded output,
  // precision 6, the given include path (none when empty).
  inline bool compile_text(const std::string& text, const std::string& include_path = "")
  {
    Sass_Data_Compile_Context* ctx = new_data_compile_context(strdup(text.c_str()));
    if (!ctx) return false;
    Sass_Compile_Options* options = compile_context_options(data_compile_context_base(ctx));
    assign_output_style(options, SASS_STYLE_EXPANDED);
    assign_precision(options, 6);
    if (!include_path.empty()) assign_include_path(options, include_path.c_str());
    int status = run_data_compilation(ctx);
    if (status != 0) report_error(data_compile_context_base(ctx));
    delete_data_compile_context(ctx);
    return status == 0;
  }

  // A case that compiles a text the caller keeps alive.
  inline Case text_case(const char* key, const char* name, const std::string& text)
  {
    return Case{key, name, text.size(), [&text] { return compile_text(text); }};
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
