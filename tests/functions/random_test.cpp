// The generator that random() and unique-id() share between compiles, and
// the conversions that keep its draws in range.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "functions/random_generator.hpp"
#include "velmora.h"

namespace Sass {
  namespace {

    // Compiles the text in compressed style and returns the CSS, or an empty string when the
    // compile fails. The CSS is copied into a std::string before the context is deleted.
    std::string compile(const char* input)
    {
      Sass_Data_Compile_Context* data = new_data_compile_context(strdup(input));
      Sass_Compile_Context* context = data_compile_context_base(data);
      assign_output_style(compile_context_options(context), SASS_STYLE_COMPRESSED);
      std::string css;
      if (run_data_compilation(data) == 0) css = compile_context_output_text(context);
      delete_data_compile_context(data);
      return css;
    }

    TEST(RandomGenerator, CompilesOnManyThreadsDrawValidValues)
    {
      constexpr int thread_count = 8;
      constexpr int compiles_per_thread = 25;
      // Sized before a thread starts and never resized afterwards. Each thread appends only to its
      // own element, so the results need no lock and the generator is what the threads contend
      // for.
      std::vector<std::vector<std::string>> outputs(thread_count);
      std::vector<std::thread> threads;
      for (int t = 0; t < thread_count; ++t) {
        // The index is captured by value because the loop goes on changing t while the threads
        // run.
        threads.emplace_back([&outputs, t] {
          for (int i = 0; i < compiles_per_thread; ++i) {
            outputs[t].push_back(compile("a{r:random(100);f:random();u:unique-id();v:unique-id()}"));
          }
        });
      }
      // All threads must have ended before outputs is read; the checks then run on the main thread
      // alone.
      for (std::thread& thread : threads) thread.join();

      // For f the pattern takes 0 or a decimal fraction with or without its leading zero, so a
      // draw printed as 1 does not match. An empty string from a failed compile does not match
      // either.
      const std::regex shape("a\\{r:([0-9]+);f:(0|0?\\.[0-9]+);u:(u[0-9a-f]{8});v:(u[0-9a-f]{8})\\}\n");
      std::set<std::string> ids;
      for (const auto& list : outputs) {
        for (const std::string& css : list) {
          std::smatch match;
          ASSERT_TRUE(std::regex_match(css, match, shape)) << css;
          int limited = std::stoi(match[1]);
          EXPECT_GE(limited, 1);
          EXPECT_LE(limited, 100);
          ids.insert(match[3]);
          ids.insert(match[4]);
        }
      }
      // 400 ids of 32 bits: a repeat would point at a shared, unlocked state.
      EXPECT_EQ(ids.size(), size_t(2 * thread_count * compiles_per_thread));
    }

    TEST(RandomGenerator, TheLargestCanonicalDrawStaysBelowTheUpperBound)
    {
      struct Row {
        double lower;
        double upper;
      };
      // Two all-ones outputs make a sum that rounds to 2^64, a canonical 1.
      const Row rows[] = { { 0, 1 }, { 1, 2 }, { 1, 7 }, { 0, 4294967296.0 } };
      for (const Row& row : rows) {
        // The lower bound belongs to the range and the upper one does not. Without a correction, a
        // canonical 1 on the row { 1, 7 } would give 1 + 1 * 6 = 7.
        double drawn = random_real_from(0xffffffffu, 0xffffffffu, row.lower, row.upper);
        EXPECT_LT(drawn, row.upper) << row.lower << " " << row.upper;
        EXPECT_GE(drawn, row.lower);
      }
      // Saturation alone would also turn a draw of 2^32 into 4294967295; the last row above rules
      // that out by requiring a draw below 2^32.
      EXPECT_EQ(saturated_uint32(random_real_from(0xffffffffu, 0xffffffffu, 0, 4294967296.0)), 4294967295u);
      EXPECT_EQ(random_real_from(0, 0, 1, 7), 1);
    }

    TEST(RandomGenerator, ConversionToAnIntegerSaturatesAndRefusesNaN)
    {
      struct Row {
        double value;
        uint32_t expected;
      };
      // Fractions are cut off, so 3.9 gives 3 and 4294967295.5 still fits. 4294967296 is the first
      // value past the range. Converting such a value, or NaN, with a plain cast is undefined in
      // C++, which is why these rows need defined answers.
      const Row rows[] = {
        { std::numeric_limits<double>::quiet_NaN(), 0u },
        { -1, 0u },
        { -std::numeric_limits<double>::infinity(), 0u },
        { 3.9, 3u },
        { 4294967295.5, 4294967295u },
        { 4294967296.0, 4294967295u },
        { std::numeric_limits<double>::infinity(), 4294967295u },
      };
      for (const Row& row : rows) EXPECT_EQ(saturated_uint32(row.value), row.expected) << row.value;
    }

  }
}
