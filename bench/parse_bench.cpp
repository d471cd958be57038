// Parse throughput: 2^17 small rules, and a generated stylesheet of about
// 1 MB with nesting, variables and expressions. Prints the time of each
// parse and the peak resident memory of the process.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "parser/parser.hpp"

namespace {

  using namespace Sass;

  double seconds_since(std::chrono::steady_clock::time_point start)
  {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }

  // Parses the text; prints the parse time and the time to free the tree.
  void run(const char* name, const std::string& text)
  {
    auto start = std::chrono::steady_clock::now();
    Block_Obj root;
    {
      Parser parser = Parser::for_text(text.c_str(), nullptr, Backtraces(),
                                       Source_Span("bench", text.c_str()), nullptr, text.size());
      root = parser.parse_stylesheet();
    }
    double parse_time = seconds_since(start);
    size_t statements = root->length();
    start = std::chrono::steady_clock::now();
    root = Block_Obj();
    double free_time = seconds_since(start);
    std::printf("%s (%zu bytes, %zu top-level statements): parse %.3f s, free %.3f s\n", name,
                text.size(), statements, parse_time, free_time);
  }

  std::string small_rules()
  {
    std::string text;
    for (size_t i = 0; i < (size_t(1) << 17); ++i) text += ".foo {a: b}\n";
    return text;
  }

  std::string mixed_stylesheet()
  {
    std::string text;
    for (size_t i = 0; text.size() < 1000000; ++i) {
      std::string n = std::to_string(i);
      text += "$v" + n + ": " + n + "px + 2px * 3;\n";
      text += ".a" + n + " {\n  width: $v" + n + " / 2;\n  color: #abc;\n";
      text += "  .b, .c > .d:hover {\n    margin: 1px 2px (3px + 4px) 0;\n";
      text += "    &.e { content: \"x#{$v" + n + "}y\"; font: 12px/1.5 Arial, sans-serif; }\n";
      text += "  }\n  @if $v" + n + " > 10px { height: calc(100% - 10px); }\n}\n";
    }
    return text;
  }

  long peak_kilobytes()
  {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
  }

}

int main()
{
  run("2^17 rules", small_rules());
  std::printf("peak memory after the rules: %.1f MB\n", peak_kilobytes() / 1024.0);
  run("mixed stylesheet", mixed_stylesheet());
  std::printf("peak memory: %.1f MB\n", peak_kilobytes() / 1024.0);
  return 0;
}
