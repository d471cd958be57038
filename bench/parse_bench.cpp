// Parse throughput: 2^17 small rules, and a generated stylesheet of about
// 1 MB with nesting, variables and expressions. Prints the parse time of
// each (median and fastest of several runs) and the peak resident memory.
#include <cstdio>
#include <string>

#include "bench_support.hpp"
#include "parser/parser.hpp"

namespace {

  using namespace Sass;

  // Parses the text; the tree stays alive until the next parse, so only the
  // parse is timed, and is released before it so the peak holds one tree.
  bool parse(const std::string& text)
  {
    static Block_Obj root;
    root = Block_Obj();
    Parser parser = Parser::for_text(text.c_str(), nullptr, Backtraces(),
                                     Source_Span("bench", text.c_str()), nullptr, text.size());
    root = parser.parse_stylesheet();
    return root && root->length() > 0;
  }

  void run(const std::string& name, const std::string& text)
  {
    bench::report(name, text.size(), bench::measure_runs([&] { return parse(text); }));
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

}

int main()
{
  bench::report_header();
  run("2^17 copies of .foo {a: b}", bench::repeat(".foo {a: b}\n", 1u << 17));
  run("mixed stylesheet, ~1 MB", mixed_stylesheet());
  return 0;
}
