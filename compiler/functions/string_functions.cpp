/*
 * Implements the string functions that stylesheets can call. Script positions are 1-based and
 * count code points, with negative ones counting from the end, while the text is stored as UTF-8
 * bytes; the position functions therefore compute in code points first and turn the outcome into
 * byte offsets last. Insert, index and slice first bring their text arguments into a working form,
 * and insert and slice restore the quoting of the main argument at the end. Functions that decode
 * UTF-8 do so inside a try block, since malformed text makes the decoding throw. Strings taken
 * from arguments may belong to variables, so changes are made on copies.
 */
#include <cmath>
#include <stdexcept>
#include <string>

#include <utf8.h>

#include "base/utilities.hpp"
#include "base/warnings.hpp"
#include "context/context.hpp"
#include "eval/environment.hpp"
#include "functions/builtins.hpp"

namespace Sass {

  namespace {

    // The text that str-insert, str-index and str-slice work on: escapes decoded,
    // outer quotes (if any are still written) taken off.
    std::string working_text(const String_Constant* string)
    {
      return unquote_text(string->value(), nullptr, false, true);
    }

    // A quoted argument gives a quoted result, an unquoted one an unquoted result.
    String_Quoted* result_string(const String_Constant* argument, std::string text, const Source_Span& pstate)
    {
      // Both tests are needed: a String_Quoted node can carry a quote mark of 0, and such a string
      // counts as unquoted.
      if (exact_cast<String_Quoted>(argument) && argument->quote_mark() != 0) text = quote_text(text, 0);
      return new String_Quoted(pstate, text, 0, false, false, true, true);
    }

    size_t code_point_count(const std::string& text)
    {
      // Decodes the whole text, so the cost grows with its length and malformed UTF-8 throws. An
      // "é" of two bytes counts as one.
      return static_cast<size_t>(utf8::distance(text.begin(), text.end()));
    }

    // A walk of n code points takes one step for each whole i with 0 <= i < n.
    // Callers bound n by the text's length first, so the conversion is exact.
    size_t walk_steps(double n) { return n > 0 ? static_cast<size_t>(std::ceil(n)) : 0; }

    // Byte position after `steps` code points from `from`; stops at the end of
    // the text, which a fractional slice start can make the second walk reach.
    size_t walk_bytes(const std::string& text, size_t from, size_t steps)
    {
      // The start must lie on a code point boundary; in the middle of a sequence the decoding
      // would fail.
      std::string::const_iterator it = text.begin() + static_cast<std::ptrdiff_t>(from);
      for (size_t i = 0; i < steps && it != text.end(); ++i) utf8::next(it, text.end());
      return static_cast<size_t>(it - text.begin());
    }

    // A NaN index has no place in the text; the index rules compare in
    // double, so huge and infinite ones need no further check.
    void check_not_nan(double value, const char* name, const char* signature, const Source_Span& pstate,
                       const Backtraces& traces)
    {
      // Comparisons with NaN are false, so it would slip through every range test and end up as
      // some arbitrary position.
      if (std::isnan(value)) {
        throw_syntax_error(std::string("argument `") + name + "` of `" + signature + "` must not be NaN", pstate,
                           traces);
      }
    }

    // Changes the 26 ASCII letters only. The bytes of a multi-byte UTF-8 sequence all lie above
    // that range, so "é" passes through whole and the byte length stays the same. The fixed ranges
    // also keep the result independent of the process locale.
    std::string ascii_case(std::string text, bool upper)
    {
      for (char& c : text) {
        if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      }
      return text;
    }

    Expression* case_converted(Environment& env, const char* signature, const Source_Span& pstate,
                               const Backtraces& traces, bool upper)
    {
      String_Constant* string = get_arg_string("$string", env, signature, pstate, traces);
      std::string text = ascii_case(string->value(), upper);
      if (String_Quoted* quoted = exact_cast<String_Quoted>(string)) {
        // The copy keeps the quote mark of the argument, so a quoted string stays quoted with the
        // same mark.
        String_Quoted* result = quoted->copy();
        result->set_value(text);
        result->pstate(pstate);
        return result;
      }
      return new String_Quoted(pstate, text, 0, false, false, true, true);
    }

    VELMORA_BUILTIN(builtin_unquote)
    {
      // Read without a type check, because values that are not strings are accepted too, with a
      // deprecation notice.
      AST_Node* argument = env.lookup("$string").ptr();
      if (String_Quoted* quoted = exact_cast<String_Quoted>(argument)) {
        String_Constant* result = new String_Constant(pstate, quoted->value(), true);
        result->set_delayed(true);
        return result;
      }
      if (String_Constant* string = Cast<String_Constant>(argument)) return string;
      Expression* value = Cast<Expression>(argument);
      if (!value) throw std::runtime_error("Invalid Data Type for unquote");
      Print_Options options = ctx.print_options();
      // Fixes the style for the notice, so that its wording does not change with the output style
      // of the compile. The options are a copy, and the compile keeps its own.
      options.output_style = Output_Style::NESTED;
      std::string text = exact_cast<Null>(value) ? "null" : value->to_string(options);
      print_deprecation_notice("Passing " + text + ", a non-string value, to unquote()", pstate);
      // The value comes back as it was, not as a string: unquote(12px) warns and still gives the
      // number 12px.
      return value;
    }

    VELMORA_BUILTIN(builtin_quote)
    {
      Expression* argument = get_arg_expression("$string", env, signature, pstate, traces);
      // The argument may be a variable's value: the new mark goes on a copy.
      if (String_Quoted* quoted = exact_cast<String_Quoted>(argument)) {
        String_Quoted* result = quoted->copy();
        result->quote_mark('*');
        result->pstate(pstate);
        return result;
      }
      // Accepts any value, not just strings: quote(12px) prints the number first and gives "12px".
      std::string text = quote_text(argument->to_string(ctx.print_options()), '"');
      String_Quoted* result = new String_Quoted(pstate, text, 0, false, false, true, true);
      result->quote_mark('*');
      return result;
    }

    VELMORA_BUILTIN(builtin_str_length)
    {
      try {
        String_Constant* string = get_arg_string("$string", env, signature, pstate, traces);
        return new Number(pstate, static_cast<double>(code_point_count(string->value())));
      }
      catch (...) {
        // Sees every exception of the block, errors about the argument included. No return
        // follows, so this call has to leave by throwing.
        handle_utf8_error(pstate, traces);
      }
    }

    // Before which code point of a text of `length` code points index k inserts.
    size_t insertion_point(double k, size_t length)
    {
      // For a length of 3, index 1 gives 0, 3 gives 2 and 5 gives 3, the end. From the back, -1
      // gives 3, so the text goes after the last character, -3 gives 1 and -4 gives 0. The range
      // tests come before the casts, so infinite values never reach a conversion to an integer.
      double count = static_cast<double>(length);
      if (k > count) return length;
      if (k >= 1) return static_cast<size_t>(std::trunc(k)) - 1;
      if (k >= 0) return 0;
      if (-k <= count) return static_cast<size_t>(std::trunc(count + 1 + k));
      return 0;
    }

    VELMORA_BUILTIN(builtin_str_insert)
    {
      try {
        String_Constant* string = get_arg_string("$string", env, signature, pstate, traces);
        std::string text = working_text(string);
        std::string insert = working_text(get_arg_string("$insert", env, signature, pstate, traces));
        double index = get_arg_reduced_value("$index", env, signature, pstate, traces);
        check_not_nan(index, "$index", signature, pstate, traces);
        // Inserting at index 2 of "éa" means before code point 1, which is byte 2 because "é"
        // takes two bytes.
        size_t at = utf8_byte_offset(text, insertion_point(index, code_point_count(text)));
        text.insert(at, insert);
        // The quoting follows $string alone; whether $insert was quoted makes no difference.
        return result_string(string, text, pstate);
      }
      catch (...) {
        handle_utf8_error(pstate, traces);
      }
    }

    VELMORA_BUILTIN(builtin_str_index)
    {
      try {
        std::string text = working_text(get_arg_string("$string", env, signature, pstate, traces));
        std::string substring = working_text(get_arg_string("$substring", env, signature, pstate, traces));
        // A byte search is enough: in valid UTF-8 a match cannot begin in the middle of a
        // character.
        size_t found = text.find(substring);
        if (found == std::string::npos) return new Null(pstate);
        // Counts the code points before the match and adds one. For "b" in "éab" the match is at
        // byte 3 with two code points before it, so the result is 3. An empty substring is found
        // at once and gives 1.
        return new Number(pstate, static_cast<double>(code_point_count(text.substr(0, found)) + 1));
      }
      catch (...) {
        handle_utf8_error(pstate, traces);
      }
    }

    VELMORA_BUILTIN(builtin_str_slice)
    {
      try {
        String_Constant* string = get_arg_string("$string", env, signature, pstate, traces);
        double start = get_arg_reduced_value("$start-at", env, signature, pstate, traces);
        double end = get_arg_reduced_value("$end-at", env, signature, pstate, traces);
        check_not_nan(start, "$start-at", signature, pstate, traces);
        check_not_nan(end, "$end-at", signature, pstate, traces);
        std::string text = working_text(string);
        double length = static_cast<double>(code_point_count(text));
        // An end of 0, or one that lies before the first character, selects nothing. With an empty
        // text the default end of -1 stops here too.
        if (end == 0 || length + end < 0) return result_string(string, "", pstate);
        // Slicing "abcdef" from 2 to -2 turns the end into 6 + 1 - 2 = 5; the walks then skip one
        // code point and take four, giving "bcde".
        if (end < 0) end = length + 1 + end;
        if (end > length) end = length;
        if (start < 0) start = length + 1 + start;
        if (start < 1) start = 1;
        // A start beyond the end of the text also stops here, since the end has already been cut
        // down to the length.
        if (end < start) return result_string(string, "", pstate);
        // Both positions now lie in [1, length].
        size_t begin = walk_bytes(text, 0, walk_steps(start - 1));
        // Continues from where the first walk stopped, and counts one step more than the
        // difference because the end position is included.
        size_t stop = walk_bytes(text, begin, walk_steps(end - start + 1));
        return result_string(string, text.substr(begin, stop - begin), pstate);
      }
      catch (...) {
        handle_utf8_error(pstate, traces);
      }
    }

    VELMORA_BUILTIN(builtin_to_upper_case) { return case_converted(env, signature, pstate, traces, true); }

    VELMORA_BUILTIN(builtin_to_lower_case) { return case_converted(env, signature, pstate, traces, false); }

  }

  void define_string_builtins(Context& ctx, Environment& root)
  {
    define_builtin(ctx, "unquote($string)", builtin_unquote, root);
    define_builtin(ctx, "quote($string)", builtin_quote, root);
    define_builtin(ctx, "str-length($string)", builtin_str_length, root);
    define_builtin(ctx, "str-insert($string, $insert, $index)", builtin_str_insert, root);
    define_builtin(ctx, "str-index($string, $substring)", builtin_str_index, root);
    // The default end of -1 becomes the length of the text, so leaving it out slices through to
    // the last character.
    define_builtin(ctx, "str-slice($string, $start-at, $end-at:-1)", builtin_str_slice, root);
    define_builtin(ctx, "to-upper-case($string)", builtin_to_upper_case, root);
    define_builtin(ctx, "to-lower-case($string)", builtin_to_lower_case, root);
  }

}
