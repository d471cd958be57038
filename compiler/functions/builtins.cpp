// Registration of the built-in and host functions, and the argument fetchers
// the built-ins share.

#include "functions/builtins.hpp"

#include <utf8.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <locale>
#include <sstream>

#include "base/exceptions.hpp"
#include "base/utilities.hpp"
#include "context/context.hpp"
#include "eval/environment.hpp"
#include "parser/matchers.hpp"
#include "parser/parser.hpp"

namespace Sass {

  namespace {

    // The registrations below all end here. The definition is given the address of root as its
    // environment, so root has to stay in place while the definition can be called. The key
    // arrives with its "[f]" suffix already on it.
    void store_definition(Definition_Obj definition, const std::string& key, Environment& root)
    {
      definition->environment(&root);
      root.assign_local(key, definition);
    }

    // Where a parameter's name was last found among its frame's inline
    // slots, by the address of its letters: the built-ins name their
    // parameters with literals, bound by position, so one name is nearly
    // always at one place. Only a hint, checked against the slot's key:
    // another name at the same entry, or a frame bound by keyword, costs
    // the scan and nothing else.
    constexpr size_t position_hints = 256;
    // Static storage starts at zero, so an unused entry guesses slot 0. Relaxed atomic bytes are
    // enough: threads may overwrite each other's guesses, since any value is a legal guess and no
    // other data depends on it.
    std::atomic<uint8_t> found_at[position_hints];

    std::atomic<uint8_t>& position_hint(const char* text)
    {
      // Folds the second address byte into the lowest and keeps eight bits: 0x1234 gives 0x34 ^
      // 0x12 = 0x26, entry 38. The mask covers the whole table only while position_hints is a
      // power of two.
      uintptr_t address = reinterpret_cast<uintptr_t>(text);
      return found_at[(address ^ (address >> 8)) & (position_hints - 1)];
    }

    // The scan that the hint spares, which also finds a long name; it
    // notes where a short one was found.
    [[gnu::noinline]] AST_Node* argument_scanned(Parameter_Name name, Environment& env,
                                                 std::atomic<uint8_t>& hint)
    {
      for (size_t position = 0, count = env.inline_count(); position < count; ++position) {
        if (AST_Node_Obj* slot = env.inline_value_at(position, name.text, name.size)) {
          // The position is cut to one byte, so slot 300 would be noted as 44. The next fetch then
          // misses and scans again.
          hint.store(static_cast<uint8_t>(position), std::memory_order_relaxed);
          return slot->ptr();
        }
      }
      // Reached when no inline slot has the name. Nothing is noted here, so such a name goes
      // through the scan on each fetch, and an absent one comes back as null.
      AST_Node_Obj* slot = env.find_unhashed(name.text, name.size);
      return slot ? slot->ptr() : nullptr;
    }

    // An absent name reads as no value; the call's frame is not changed.
    // The fetchers cast the node straight to the class they want.
    AST_Node* argument_at(Parameter_Name name, Environment& env)
    {
      std::atomic<uint8_t>& hint = position_hint(name.text);
      // The hint may come from a frame with more slots than this one, so inline_value_at has to
      // answer null for a position beyond this frame's count.
      AST_Node_Obj* slot = env.inline_value_at(hint.load(std::memory_order_relaxed), name.text, name.size);
      return slot ? slot->ptr() : argument_scanned(name, env, hint);
    }

    // The argument when its slot is where the hint says, else null. It makes
    // no call: a fetcher that tries it first and leaves every other case to
    // a tail call saves no registers on the common path.
    [[gnu::always_inline]] inline Expression* hinted_argument(Parameter_Name name, Environment& env)
    {
      uint8_t position = position_hint(name.text).load(std::memory_order_relaxed);
      AST_Node_Obj* slot = env.inline_value_at(position, name.text, name.size);
      return slot ? static_cast<Expression*>(slot->ptr()) : nullptr;
    }

    // The message quotes the whole signature, not just the function's name, and `type` is placed
    // right after the article "a".
    [[noreturn]] void raise_type_error(Parameter_Name name, const char* signature, const char* type,
                                       const Source_Span& pstate, const Backtraces& traces)
    {
      throw_syntax_error("argument `" + name.str() + "` of `" + signature + "` must be a " + type, pstate, traces);
    }

    // Written as a default output stream writes a double, whatever the
    // process locale: negative zero reads "-0".
    std::string bound_text(double bound)
    {
      std::ostringstream out;
      out.imbue(std::locale::classic());
      // The default precision is six significant digits: 0.5 prints as "0.5", and 1234567 as
      // "1.23457e+06".
      out << bound;
      return out.str();
    }

    // The units read "%".
    bool is_percent(const Units& units)
    {
      // Percent must be the only unit: `%` twice, or `%` over another unit, does not count.
      return units.denominators.empty() && units.numerators.size() == 1 && units.numerators.front() == "%";
    }

    // normalize rewrites the number in place, and the argument may still be a variable's value, so
    // the work is done on a copy.
    Number_Obj reduced_copy(const Number* number)
    {
      Number_Obj copy = number->copy();
      copy->normalize();
      return copy;
    }

    // Nearly every argument cancels nothing: it is read with no copy and
    // no holder to release.
    double reduced_value(const Number* number)
    {
      if (number->cancels_nothing()) return number->value();
      // The copy lives until the end of this statement, which is long enough because only its
      // double is returned.
      return reduced_copy(number)->value();
    }

    // Turns a selector argument into the text that parse_selector reads. `null_message` must end
    // in an opening backquote, which the function name and the closing quote complete: for the
    // signature `f($x)` the message ends in "for `f'".
    std::string selector_text(Parameter_Name name, Environment& env, const char* signature,
                              const Source_Span& pstate, const Backtraces& traces, Context& ctx, const char* null_message)
    {
      Expression_Obj value = get_arg_expression(name, env, signature, pstate, traces);
      // Null has to be caught before to_string, which would otherwise make text of it for the
      // parser.
      if (value->expression_kind() == Expression_Kind::NULL_VAL) {
        throw_syntax_error(name.str() + null_message + signature_function_name(signature) + "'", pstate, traces);
      }
      // The argument may be a variable's value: it keeps its quotes.
      if (String_Constant* text = Cast<String_Constant>(value.ptr())) {
        // With the mark cleared, to_string gives the letters alone, so the parser meets a selector
        // and not a quoted string.
        String_Constant_Obj unquoted = text->copy();
        unquoted->quote_mark(0);
        value = unquoted;
      }
      return value->to_string(ctx.print_options());
    }

    // The text is made at run time and has no place in a stylesheet, so the parser gets a marker
    // span without a source.
    Selector_List_Obj parse_selector(const std::string& text, Context& ctx, const Backtraces& traces)
    {
      return Parser::selector_from_text(text.c_str(), &ctx, traces, Source_Span(Span_Marker::selector, nullptr));
    }

  }

  void define_all_builtins(Context& ctx, Environment& root)
  {
    define_color_builtins(ctx, root);
    define_string_builtins(ctx, root);
    define_number_builtins(ctx, root);
    define_list_builtins(ctx, root);
    define_map_builtins(ctx, root);
    define_introspection_builtins(ctx, root);
    define_selector_builtins(ctx, root);
  }

  // One parser reads both parts, so the order matters: the parameter list is parsed from where the
  // name ended. `foo_bar($x)` gives the name `foo-bar` and one parameter. The signature must begin
  // with an identifier, as the result of lexing it is not tested. The new node has no holder yet;
  // define_builtin and define_builtin_overload put it in one at once.
  Definition* make_builtin_definition(const char* signature, Builtin_Callback callback, Context& ctx)
  {
    Source_Span span(Span_Marker::builtin_function, nullptr);
    Parser parser = Parser::for_text(signature, &ctx, ctx.backtraces, span);
    parser.lex_token<Prelexer::match_identifier>();
    std::string name = underscores_to_dashes(parser.token.to_string());
    Parameters_Obj parameters = parser.parse_parameter_list();
    return new Definition(signature, callback, false, span, name, parameters);
  }

  // The definition is given the host's record itself, with its cookie and signature, where a
  // built-in has a Builtin_Callback.
  Definition* make_host_function_definition(Sass_Host_Function* function, Context& ctx)
  {
    const char* signature = function->signature ? function->signature : "";
    Source_Span span(Span_Marker::c_function, nullptr);
    // A host's signature is outside input: one that names nothing or holds
    // more than a parameter list would register a function nobody can call.
    auto refuse = [&]() {
      throw_syntax_error("Invalid signature for C function: \"" + std::string(signature) + "\"", span,
                         ctx.backtraces);
    };
    Parser parser = Parser::for_text(signature, &ctx, ctx.backtraces, span);
    // The token means something only after a match, so the refusal has to come before it is read
    // as the name.
    if (!parser.lex_token<Prelexer::match_signature_name>()) refuse();
    std::string name = underscores_to_dashes(parser.token.to_string());
    Parameters_Obj parameters = parser.parse_parameter_list();
    // Only spacing may stand between the parameter list and the terminating zero: `f($a) ` passes,
    // `f($a) g` is refused.
    if (*Prelexer::match_optional_spacing(parser.position) != 0) refuse();
    return new Definition(span, name, parameters, function, function->cookie, signature);
  }

  // The key is the dashed name plus "[f]", so `foo_bar($x)` is stored under `foo-bar[f]`.
  void define_builtin(Context& ctx, const char* signature, Builtin_Callback callback, Environment& root)
  {
    Definition_Obj definition = make_builtin_definition(signature, callback, ctx);
    store_definition(definition, definition->name() + "[f]", root);
  }

  // The count follows the suffix: an overload of `foo` for two arguments is stored under
  // `foo[f]2`. Nothing is left under the plain `foo[f]`, which define_overload_dispatcher fills.
  // The count is not compared with the signature's parameters, so the caller has to keep the two
  // in step.
  void define_builtin_overload(Context& ctx, const char* signature, Builtin_Callback callback,
                               size_t arg_count, Environment& root)
  {
    Definition_Obj definition = make_builtin_definition(signature, callback, ctx);
    store_definition(definition, definition->name() + "[f]" + std::to_string(arg_count), root);
  }

  // Stores a stub without signature, callback or parameters under the plain key, marked by the
  // third constructor argument, which is false for a real built-in. The name is used as given, so
  // it must already be written with dashes to match the keys of its overloads.
  void define_overload_dispatcher(const std::string& name, Environment& root)
  {
    Definition_Obj stub = new Definition(nullptr, nullptr, true, Source_Span(Span_Marker::builtin_function, nullptr),
                                         name, Parameters_Obj());
    store_definition(stub, name + "[f]", root);
  }

  // The key has the same form as a built-in's, so a host function named like a built-in is
  // assigned to the very same key. A refused signature throws before root is changed.
  void define_host_function(Context& ctx, Environment& root, Sass_Host_Function* function)
  {
    Definition_Obj definition = make_host_function_definition(function, ctx);
    store_definition(definition, definition->name() + "[f]", root);
  }

  // Serves callers that hold a read-only trace. Being changeable, `extended` selects the overload
  // that takes `Backtraces&`; passing `traces` on would call this function again without end.
  void throw_syntax_error(std::string message, Source_Span span, const Backtraces& traces)
  {
    Backtraces extended = traces;
    throw_syntax_error(std::move(message), span, extended);
  }

  // `rgb($red)` gives `rgb`, and a signature without a parenthesis is returned whole. Underscores
  // stay as written, unlike in a definition's name.
  std::string signature_function_name(const char* signature)
  {
    const char* paren = std::strchr(signature, '(');
    return paren ? std::string(signature, paren) : std::string(signature);
  }

  // Looks only at the first letters, and case counts: `calc(1px + 2px)` and `var(--x)` pass,
  // `CALC(1px)` does not. A text shorter than the prefix simply compares unequal. Null is
  // accepted, so the result of a failed cast can be passed in directly.
  bool is_special_number(const String_Constant* value)
  {
    if (!value) return false;
    const std::string& text = value->value();
    return text.compare(0, 5, "calc(") == 0 || text.compare(0, 4, "var(") == 0;
  }

  // Must be called from inside a catch block: the bare throw raises the current exception again so
  // that it can be sorted by type, and with none being handled it ends the program. An exception
  // that matches none of the three handlers passes through to the caller unchanged.
  void handle_utf8_error(const Source_Span& pstate, const Backtraces& traces)
  {
    try {
      throw;
    }
    catch (const utf8::invalid_code_point&) {
      throw_syntax_error("utf8::invalid_code_point", pstate, traces);
    }
    catch (const utf8::not_enough_room&) {
      throw_syntax_error("utf8::not_enough_room", pstate, traces);
    }
    catch (const utf8::invalid_utf8&) {
      throw_syntax_error("utf8::invalid_utf8", pstate, traces);
    }
  }

  namespace {
    // The argument as a T or of a class derived from T.
    template <class T>
    T* typed_argument(Parameter_Name name, Environment& env, const char* signature,
                      const Source_Span& pstate, const Backtraces& traces, const char* type)
    {
      // A missing argument and one of the wrong class both come out as null here and get the same
      // message.
      T* value = Cast<T>(argument_at(name, env));
      if (!value) raise_type_error(name, signature, type, pstate, traces);
      return value;
    }

    // A parameter's slot holds an expression, as a variable's does. Numbers,
    // colours, lists and maps are told by their kind without asking for the
    // class: no class derives from one of them, and only each one's own
    // constructors give its kind.
    Expression* held_argument(Parameter_Name name, Environment& env)
    {
      return static_cast<Expression*>(argument_at(name, env));
    }

    // The static_cast holds only if T is the class that `kind` stands for, and the compiler does
    // not check the pair. Null goes in and comes out as null, so a failed lookup needs no test of
    // its own.
    template <class T>
    T* held_of_kind(Expression* held, Expression_Kind kind)
    {
      return held && held->expression_kind() == kind ? static_cast<T*>(held) : nullptr;
    }
  }

  namespace {
    // The whole fetch of an argument told by its kind, for when the hint
    // misses or the argument is of another kind.
    template <class T, Expression_Kind kind>
    [[gnu::noinline]] T* kind_argument(Parameter_Name name, Environment& env, const char* signature,
                                       const Source_Span& pstate, const Backtraces& traces, const char* type)
    {
      // Looks the name up afresh, since the caller's miss does not tell a wrong slot from an
      // absent name or a wrong kind. A wrong slot is put right by the scan; the other two raise.
      T* value = held_of_kind<T>(held_argument(name, env), kind);
      if (!value) raise_type_error(name, signature, type, pstate, traces);
      return value;
    }

    template <class T, Expression_Kind kind>
    [[gnu::always_inline]] inline T* fetch_of_kind(Parameter_Name name, Environment& env, const char* signature,
                                                   const Source_Span& pstate, const Backtraces& traces,
                                                   const char* type)
    {
      if (T* value = held_of_kind<T>(hinted_argument(name, env), kind)) return value;
      return kind_argument<T, kind>(name, env, signature, pstate, traces, type);
    }
  }

  // The number is borrowed from the frame and may be a variable's value, so it must not be
  // changed; get_arg_reduced_number gives a copy for that. Its units are not cancelled here.
  Number* get_arg_number(Parameter_Name name, Environment& env, const char* signature,
                         const Source_Span& pstate, const Backtraces& traces)
  {
    return fetch_of_kind<Number, Expression_Kind::NUMBER>(name, env, signature, pstate, traces, "number");
  }

  Color* get_arg_color(Parameter_Name name, Environment& env, const char* signature,
                       const Source_Span& pstate, const Backtraces& traces)
  {
    return fetch_of_kind<Color, Expression_Kind::COLOR>(name, env, signature, pstate, traces, "color");
  }

  // Told by class and not by kind, so a class derived from String_Constant is accepted as well.
  String_Constant* get_arg_string(Parameter_Name name, Environment& env, const char* signature,
                                  const Source_Span& pstate, const Backtraces& traces)
  {
    return typed_argument<String_Constant>(name, env, signature, pstate, traces, "string");
  }

  // Only a List passes: a single value is not wrapped into one, and a map is refused.
  List* get_arg_list(Parameter_Name name, Environment& env, const char* signature,
                     const Source_Span& pstate, const Backtraces& traces)
  {
    return fetch_of_kind<List, Expression_Kind::LIST>(name, env, signature, pstate, traces, "list");
  }

  namespace {
    [[gnu::noinline]] Expression* any_argument(Parameter_Name name, Environment& env, const char* signature,
                                               const Source_Span& pstate, const Backtraces& traces)
    {
      // Only a missing argument is refused. A Null node is an expression like any other and is
      // returned, which is why selector_text tests for it.
      Expression* value = held_argument(name, env);
      if (!value) raise_type_error(name, signature, "", pstate, traces);
      return value;
    }
  }

  Expression* get_arg_expression(Parameter_Name name, Environment& env, const char* signature,
                                 const Source_Span& pstate, const Backtraces& traces)
  {
    if (Expression* value = hinted_argument(name, env)) return value;
    return any_argument(name, env, signature, pstate, traces);
  }

  // Narrower than get_arg_expression: an expression that is not a Value raises the type error.
  Value* get_arg_value(Parameter_Name name, Environment& env, const char* signature,
                       const Source_Span& pstate, const Backtraces& traces)
  {
    return typed_argument<Value>(name, env, signature, pstate, traces, "");
  }

  namespace {
    [[gnu::noinline]] Map_Obj map_argument(Parameter_Name name, Environment& env, const char* signature,
                                           const Source_Span& pstate, const Backtraces& traces)
    {
      Expression* value = held_argument(name, env);
      if (Map* map = held_of_kind<Map>(value, Expression_Kind::MAP)) return map;
      const List* list = held_of_kind<List>(value, Expression_Kind::LIST);
      // In Sass `()` is both the empty list and the empty map, so an empty list is answered with a
      // new empty map placed at `pstate`. A list with items is an error.
      if (list && list->empty()) return new Map(pstate);
      raise_type_error(name, signature, "map", pstate, traces);
    }
  }

  // Returns a holder and not a bare pointer, because the map may be a new one that nothing else
  // owns.
  Map_Obj get_arg_map(Parameter_Name name, Environment& env, const char* signature,
                      const Source_Span& pstate, const Backtraces& traces)
  {
    if (Map* map = held_of_kind<Map>(hinted_argument(name, env), Expression_Kind::MAP)) return map;
    return map_argument(name, env, signature, pstate, traces);
  }

  namespace {
    // The value of a number that cancels nothing, bound where the hint
    // says; else false, for the whole fetch.
    [[gnu::always_inline]] inline bool hinted_plain_value(Parameter_Name name, Environment& env, double& value)
    {
      // `value` is written only when the answer is true, so a caller must not read it after false.
      const Number* number = held_of_kind<Number>(hinted_argument(name, env), Expression_Kind::NUMBER);
      if (!number || !number->cancels_nothing()) return false;
      value = number->value();
      return true;
    }

    [[gnu::noinline]] double reduced_argument_value(Parameter_Name name, Environment& env, const char* signature,
                                                    const Source_Span& pstate, const Backtraces& traces)
    {
      return reduced_value(get_arg_number(name, env, signature, pstate, traces));
    }

    [[noreturn, gnu::noinline]] void raise_range_error(Parameter_Name name, const char* signature,
                                                       const Source_Span& pstate, const Backtraces& traces,
                                                       double lower, double upper)
    {
      throw_syntax_error("argument `" + name.str() + "` of `" + signature + "` must be between " + bound_text(lower) +
                           " and " + bound_text(upper),
                         pstate, traces);
    }

    [[gnu::noinline]] double ranged_argument(Parameter_Name name, Environment& env, const char* signature,
                                             const Source_Span& pstate, const Backtraces& traces, double lower,
                                             double upper)
    {
      double value = reduced_argument_value(name, env, signature, pstate, traces);
      // Both bounds belong to the range. NaN fails the comparisons and is therefore raised as out
      // of range.
      if (lower <= value && value <= upper) return value;
      raise_range_error(name, signature, pstate, traces, lower, upper);
    }
  }

  double get_arg_ranged_number(Parameter_Name name, Environment& env, const char* signature,
                               const Source_Span& pstate, const Backtraces& traces, double lower, double upper)
  {
    double value;
    // The order of the tests matters, as `value` is set only once hinted_plain_value has said
    // true. A value out of range is not reported here but fetched again by ranged_argument, which
    // raises. Units take no part: with bounds 0 and 100, `50%` and `50px` both pass as 50.
    if (hinted_plain_value(name, env, value) && lower <= value && value <= upper) return value;
    return ranged_argument(name, env, signature, pstate, traces, lower, upper);
  }

  // Copies even when nothing cancels, so the caller may change the result without touching a
  // variable's value.
  Number_Obj get_arg_reduced_number(Parameter_Name name, Environment& env, const char* signature,
                                    const Source_Span& pstate, const Backtraces& traces)
  {
    return reduced_copy(get_arg_number(name, env, signature, pstate, traces));
  }

  // Copies only when units cancel. The caller's holder then owns the copy and must live as long as
  // the pointer is used; otherwise the holder is left as it was and the pointer leads to the
  // argument itself.
  const Number* get_arg_reduced_view(Parameter_Name name, Environment& env, const char* signature,
                                     const Source_Span& pstate, const Backtraces& traces, Number_Obj& holder)
  {
    Number* number = get_arg_number(name, env, signature, pstate, traces);
    if (number->cancels_nothing()) return number;
    holder = reduced_copy(number);
    return holder.ptr();
  }

  // The units are lost in the result, so a caller that treats `%` apart needs
  // get_arg_reduced_view, as the two channel fetchers below do.
  double get_arg_reduced_value(Parameter_Name name, Environment& env, const char* signature,
                               const Source_Span& pstate, const Backtraces& traces)
  {
    double value;
    if (hinted_plain_value(name, env, value)) return value;
    return reduced_argument_value(name, env, signature, pstate, traces);
  }

  double get_arg_color_channel(Parameter_Name name, Environment& env, const char* signature,
                               const Source_Span& pstate, const Backtraces& traces)
  {
    Number_Obj holder;
    const Number* number = get_arg_reduced_view(name, env, signature, pstate, traces, holder);
    double value = number->value();
    // Scaling comes before clamping: `50%` gives 127.5, while `120%` gives 306 and is then cut to
    // 255. Other units are ignored, and nothing is rounded.
    if (is_percent(*number)) value = value * 255 / 100;
    if (value < 0) value = 0;
    if (value > 255) value = 255;
    return value;
  }

  double get_arg_alpha_channel(Parameter_Name name, Environment& env, const char* signature,
                               const Source_Span& pstate, const Backtraces& traces)
  {
    Number_Obj holder;
    const Number* number = get_arg_reduced_view(name, env, signature, pstate, traces, holder);
    double value = number->value();
    // Each form is clamped on its own scale and the two are not brought together: `0.5` gives 0.5
    // and `2` gives 1, but `50%` gives 50 and `150%` gives 100.
    double upper = is_percent(*number) ? 100 : 1;
    if (value < 0) value = 0;
    if (value > upper) value = upper;
    return value;
  }

  // The argument is printed and then parsed, so a string and a list of strings take the same path.
  Selector_List_Obj get_arg_selector_list(Parameter_Name name, Environment& env, const char* signature,
                                          const Source_Span& pstate, const Backtraces& traces, Context& ctx)
  {
    std::string text = selector_text(name, env, signature, pstate, traces, ctx,
                                     ": null is not a valid selector: it must be a string,\n"
                                     "a list of strings, or a list of lists of strings for `");
    return parse_selector(text, ctx, traces);
  }

  Compound_Selector_Obj get_arg_compound_selector(Parameter_Name name, Environment& env,
                                                  const char* signature, const Source_Span& pstate,
                                                  const Backtraces& traces, Context& ctx)
  {
    std::string text = selector_text(name, env, signature, pstate, traces, ctx, ": null is not a string for `");
    Selector_List_Obj list = parse_selector(text, ctx, traces);
    // A parse without selectors gives an empty holder, which the caller has to test for.
    if (list->empty()) return {};
    const Complex_Selector* first = list->at(0).ptr();
    // Only the first complex selector is looked at. When it has a tail, the head of the second
    // link is returned instead of the first. The returned holder shares ownership, so the head
    // outlives the local list.
    if (first->tail()) return first->tail()->head().ptr();
    return first->head().ptr();
  }

}
