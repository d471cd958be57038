// Hostile stylesheets end in a clear error, never in a crash or a hang.

#include <gtest/gtest.h>

#include <pthread.h>

#include <cstring>
#include <string>

#include "support/flat_compile.hpp"

namespace {

  using velmora_test::Compiled;

  // Runs with default options, since these tests look just at the status and the message.
  Compiled compile(const std::string& input) { return velmora_test::compile_data(input); }

  // The separator goes between copies and not after the last: repeated("1", 3, " + ") gives "1 + 1
  // + 1". A count of zero gives an empty string.
  std::string repeated(const std::string& text, int count, const std::string& separator)
  {
    std::string result;
    for (int i = 0; i < count; ++i) result += (i ? separator : "") + text;
    return result;
  }

  // At-rule blocks: they nest the tree without growing selectors.
  std::string nested_blocks(int depth, const std::string& inner)
  {
    // Wraps from the inside out, so a depth of 2 gives "@b { @b { inner } }".
    std::string text = inner;
    for (int i = 0; i < depth; ++i) text = "@b { " + text + " }";
    return text;
  }

  // Three separate limits are told apart by their messages: nested includes, call depth, and the
  // recursion budget for deeply nested code. Rows on both sides of a limit pin where it lies.
  TEST(Limits, HostileInputEndsInAClearError)
  {
    struct Row {
      const char* name;
      std::string input;
      std::string message;  // empty: compiles
    };
    // down(500) includes itself for 500 down to 0, which makes 501 nested includes. down(501)
    // makes 502 and is one too many.
    const std::string countdown = "@mixin down($n) { @if $n > 0 { @include down($n - 1); } @else { .deep { w: 1; } } }";
    // r(700) nests 701 calls, for 700 down to 0, and the last one falls through to @return 0.
    const std::string recursion = "@function r($n) { @if $n > 0 { @return r($n - 1); } @return 0; }";
    // The innermost include calls r(700). With down(400) that is 401 includes plus 701 calls, 1102
    // levels against a maximum of 1024, although either part alone would be allowed.
    const std::string countdown_with_call =
      "@mixin down($n) { @if $n > 0 { @include down($n - 1); } @else { .deep { w: r(700); } } }";
    // Large depths are reached with short input. In $l: $l $i each turn builds a two-item list
    // whose first item is the previous list, so 100000 turns nest 100000 levels. 401 includes of
    // 100 blocks each pass the include limit but nest about 40000 blocks. In the @for row the
    // start is 2^53, where adding 1 to a double gives the same double, so a loop counting by ones
    // would never advance; the bounds are refused instead.
    const Row rows[] = {
      { "endless recursion", "@mixin m { @include m; } .a { @include m; }", "stack level too deep" },
      { "endless recursion through content blocks", "@mixin m { @include m { @content; } } .a { @include m { w: 1; } }",
        "stack level too deep" },
      { "501 nested includes are allowed", countdown + " @include down(500);", "" },
      { "502 nested includes are not", countdown + " @include down(501);", "stack level too deep" },
      { "700 nested function calls are allowed", recursion + " .a { w: r(700); }", "" },
      { "include levels count against the call depth limit",
        recursion + " " + countdown_with_call + " @include down(400);", "Stack depth exceeded max of 1024" },
      { "blocks nested through includes past the recursion budget",
        "@mixin m($n) { @if $n > 0 { " + nested_blocks(100, "@include m($n - 1);") + " } } .a { @include m(400); }",
        "Code too deeply neested" },
      { "control blocks nested around the recursive call of a function crashed the process",
        "@function f($n) { @if $n <= 0 { @return 0; } " + repeated("@if true {", 100, " ") + " @return f($n - 1); " +
            repeated("}", 100, " ") + " } .a { w: f(1000); }",
        "Code too deeply neested" },
      { "endless recursion in a function", "@function r($n) { @return r($n + 1); } .a { w: r(0); }",
        "Stack depth exceeded max of 1024" },
      { "recursion to just below the limit",
        "@function r($n) { @if $n <= 0 { @return 0; } @return r($n - 1); } .a { w: r(1000); }", "" },
      { "a long chain of additions", ".a { w: (" + repeated("1", 1000, " + ") + "); }", "" },
      { "a very long chain of additions", ".a { w: (" + repeated("1", 100000, " + ") + "); }",
        "Code too deeply neested" },
      { "a chain around the recursive call at every level of a recursion",
        "@function f($n) { @if $n <= 0 { @return 0; } @return f($n - 1) + " + repeated("1", 100, " + ") +
            "; } .a { w: f(1000); }",
        "Code too deeply neested" },
      { "interpolating a deeply nested list",
        "$l: (); @for $i from 1 through 100000 { $l: $l $i; } .a { w: #{$l}; }", "Code too deeply neested" },
      { "adding to a deeply nested list",
        "$l: (); @for $i from 1 through 100000 { $l: $l $i; } .a { w: $l + 1; }", "Code too deeply neested" },
      { "hashing a deeply nested list as a map key crashed the process",
        "$l: (); @for $i from 1 through 200000 { $l: $l $i; } $m: ($l: 1); .a { w: 1; }", "Code too deeply neested" },
      { "comparing deeply nested maps crashed the process",
        "$m: (); @for $i from 1 through 100000 { $m: (k: $m); } $n: ($m: 1); .a { w: 1; }",
        "Code too deeply neested" },
      { "a long chain of comparisons and logic", ".a { w: (" + repeated("1 == 1", 500, " and ") + "); }", "" },
      { "a @for past the exact range of a double",
        "@function f() { @for $i from 9007199254740992 through 9007199254740994 {} @return 1; } .a { w: f(); }",
        "@for bound 9007199254740992 is out of range: bounds must lie between -2^53 and 2^53." },
    };
    for (const Row& row : rows) {
      SCOPED_TRACE(row.name);
      Compiled result = compile(row.input);
      // An empty message marks a row that must compile, and the compiler's own message is printed
      // if it does not.
      if (row.message.empty()) {
        EXPECT_EQ(result.status, 0) << result.message;
      }
      else {
        EXPECT_EQ(result.status, 1);
        // The whole message is compared, so a row that fails at a different limit than the
        // expected one does not pass.
        EXPECT_EQ(result.message, row.message);
      }
    }
  }

  // A host may compile on a thread whose stack is smaller than the budget;
  // 2 MiB is what libuv gives its pool when the stack limit is unlimited.
  TEST(Limits, ASmallThreadStackEndsInTheErrorInsteadOfOverflowing)
  {
    // A pthread start routine takes a single pointer, so input and result travel in one struct.
    struct Job {
      std::string input;
      Compiled result;
    };
    const std::string recursion = "@function r($n) { @if $n > 0 { @return r($n - 1); } @return 0; }";
    // The first job exceeds what a 2 MiB stack can hold and must be stopped in time. The second
    // nests just 101 calls and must still compile, which shows that a small stack does not make
    // the guard refuse ordinary recursion.
    Job jobs[] = {
      { "@mixin m($n) { @if $n > 0 { " + nested_blocks(100, "@include m($n - 1);") + " } } .a { @include m(400); }",
        {} },
      { recursion + " .a { w: r(100); }", {} },
    };
    for (Job& job : jobs) {
      pthread_attr_t attr;
      pthread_attr_init(&attr);
      // 2 << 20 is 2097152 bytes. The size must be in the attributes before pthread_create, as it
      // can't be changed for a running thread.
      pthread_attr_setstacksize(&attr, 2 << 20);
      pthread_t thread;
      // The lambda captures nothing, which is what lets it convert to the plain function pointer
      // that pthread_create takes.
      auto run = [](void* arg) -> void* {
        Job* job = static_cast<Job*>(arg);
        job->result = compile(job->input);
        return nullptr;
      };
      // A fatal check, because joining a thread that was never created is undefined.
      ASSERT_EQ(pthread_create(&thread, &attr, run, &job), 0);
      // Joining here runs the jobs one at a time and makes each result complete before the checks
      // below read it.
      pthread_join(thread, nullptr);
      pthread_attr_destroy(&attr);
    }
    EXPECT_EQ(jobs[0].result.status, 1);
    EXPECT_EQ(jobs[0].result.message, "Code too deeply neested");
    EXPECT_EQ(jobs[1].result.status, 0) << jobs[1].result.message;
  }

}
