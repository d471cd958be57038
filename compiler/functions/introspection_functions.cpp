// Functions that ask about values, names and the environment, and those that
// steer evaluation: call(), if() and get-function().

#include <cstdio>
#include <cstring>

#include "base/exceptions.hpp"
#include "base/utilities.hpp"
#include "context/context.hpp"
#include "eval/environment.hpp"
#include "eval/eval.hpp"
#include "functions/builtins.hpp"
#include "functions/random_generator.hpp"
#include "output/inspect.hpp"
#include "platform/platform.hpp"

namespace Sass {

  namespace {

    // Only read after load; a plain array needs no construction or destruction.
    constexpr const char* feature_names[] = { "global-variable-shadowing", "extend-selector-pseudoclass",
                                              "at-error", "units-level-3", "custom-property" };

    // The key form of a name given as a string.
    std::string lookup_name(const String_Constant* name)
    {
      // Unquoting comes first, so `"foo_bar"`, `foo_bar` and `foo-bar` all end as the key
      // `foo-bar`. Callers that query an environment add the `$`, `[f]` or `[m]` that completes
      // the key.
      return underscores_to_dashes(unquote_text(name->value()));
    }

    // Reads `$name` straight from the argument frame, so that the error can show the offending
    // value and the bare function name. The result is not null, since a missing slot and a
    // non-string both end in the throw. It is borrowed from the slot in `env`.
    const String_Constant* name_string(const char* function, Environment& env, Context& ctx,
                                       const Source_Span& pstate, const Backtraces& traces)
    {
      AST_Node_Obj* slot = env.find("$name");
      const AST_Node* value = slot ? slot->ptr() : nullptr;
      const String_Constant* name = Cast<String_Constant>(value);
      if (!name) {
        std::string text = value ? value->to_string(ctx.print_options()) : "";
        throw_syntax_error("$name: " + text + " is not a string for `" + function + "'", pstate, traces);
      }
      return name;
    }

    Boolean* boolean(const Source_Span& pstate, bool value) { return new Boolean(pstate, value); }

    // The macro supplies the names a body uses without declaring them. `env` is the frame that
    // holds this call's arguments, while `site_env` is the scope of the caller; the functions that
    // look up names depend on keeping the two apart.
    VELMORA_BUILTIN(builtin_type_of)
    {
      Expression* value = get_arg_expression("$value", env, signature, pstate, traces);
      return new String_Quoted(pstate, value->type_name());
    }

    VELMORA_BUILTIN(builtin_unit)
    {
      Number_Obj holder;
      const Number* number = get_arg_reduced_view("$number", env, signature, pstate, traces, holder);
      return new String_Quoted(pstate, quote_text(number->unit_text(), '"'));
    }

    VELMORA_BUILTIN(builtin_unitless)
    {
      Number_Obj holder;
      const Number* number = get_arg_reduced_view("$number", env, signature, pstate, traces, holder);
      return boolean(pstate, number->is_unitless());
    }

    // Compares units and not amounts: 1in and 5cm standardize to the same unit and give true, 1px
    // and 1s do not.
    VELMORA_BUILTIN(builtin_comparable)
    {
      Number_Obj first = get_arg_reduced_number("$number-1", env, signature, pstate, traces);
      Number_Obj second = get_arg_reduced_number("$number-2", env, signature, pstate, traces);
      // A number without a unit goes with anything, so this test must come before the unit lists
      // are compared: 3 and 3px have different lists and would give false there.
      if (first->is_unitless() || second->is_unitless()) return boolean(pstate, true);
      first->standardize();
      second->standardize();
      return boolean(pstate, first->numerators == second->numerators &&
                               first->denominators == second->denominators);
    }

    // The name is read from `env` but looked up in `site_env`. Asking `env` would find the
    // function's own parameter, so variable-exists("name") would be true wherever it is called.
    VELMORA_BUILTIN(builtin_variable_exists)
    {
      String_Constant* name = get_arg_string("$name", env, signature, pstate, traces);
      return boolean(pstate, site_env.contains("$" + lookup_name(name)));
    }

    VELMORA_BUILTIN(builtin_global_variable_exists)
    {
      String_Constant* name = get_arg_string("$name", env, signature, pstate, traces);
      return boolean(pstate, site_env.global_frame()->contains("$" + lookup_name(name)));
    }

    // Variables, functions and mixins are told apart by their keys: `$foo`, `foo[f]` and `foo[m]`.
    // The key built here must match the one get-function() looks up, or the two would disagree on
    // what exists.
    VELMORA_BUILTIN(builtin_function_exists)
    {
      const String_Constant* name = name_string("function-exists", env, ctx, pstate, traces);
      return boolean(pstate, site_env.global_frame()->contains(lookup_name(name) + "[f]"));
    }

    VELMORA_BUILTIN(builtin_mixin_exists)
    {
      String_Constant* name = get_arg_string("$name", env, signature, pstate, traces);
      return boolean(pstate, site_env.global_frame()->contains(lookup_name(name) + "[m]"));
    }

    // The name is unquoted but its underscores stay, so `at_error` does not match `at-error`. An
    // unknown feature gives false and no error.
    VELMORA_BUILTIN(builtin_feature_exists)
    {
      std::string name = unquote_text(get_arg_string("$name", env, signature, pstate, traces)->value());
      for (const char* feature : feature_names) {
        if (name == feature) return boolean(pstate, true);
      }
      return boolean(pstate, false);
    }

    // The arguments of call(): an argument list keeps the names and the
    // rest flags of its items. Raw elements, so named arguments come along.
    Arguments_Obj forwarded_arguments(const List& list, const Source_Span& pstate)
    {
      Arguments_Obj arguments = new Arguments(pstate);
      // Runs to length() and not size(): in an argument list the named arguments lie from size()
      // on, and stopping there would drop them.
      for (size_t i = 0; i < list.length(); ++i) {
        Expression_Obj value = list.value_at(i);
        const Argument* item = list.is_arglist() ? Cast<Argument>(list.at(i).ptr()) : nullptr;
        if (item) arguments->append(new Argument(pstate, value, item->name(), item->is_rest(), item->is_keyword()));
        else arguments->append(new Argument(pstate, value));
      }
      return arguments;
    }

    // Builds a call expression from the given name or function value and the gathered arguments,
    // then has the evaluator run it. A string leaves the function to be found by name; a function
    // value travels with the call.
    VELMORA_BUILTIN(builtin_call)
    {
      AST_Node_Obj* slot = env.find("$name");
      AST_Node* given = slot ? slot->ptr() : nullptr;
      std::string name;
      Function_Obj function = Cast<Function>(given);
      if (const String_Constant* text = Cast<String_Constant>(given)) {
        name = lookup_name(text);
        Platform::write_error_stream(
          "DEPRECATION WARNING: Passing a string to call() is deprecated and will be illegal\n"
          "in Sass 4.0. Use call(get-function(" + quote_text(name, '"') + ")) instead.\n\n");
      }
      else if (function && function->definition()) {
        name = function->definition()->name();
      }
      List_Obj list = get_arg_list("$args", env, signature, pstate, traces)->copy();
      Function_Call_Obj call = new Function_Call(pstate, name, forwarded_arguments(*list, pstate));
      call->by_call_builtin(true);
      if (function) call->function_value(function);
      // The scope must be the caller's: `env` is the frame of call() itself, and a lookup there
      // would start among `$name` and `$args`.
      Expression_Obj result = eval.evaluate_at_site(call, site_env);
      // Gives the object up without destroying it. Returning the bare pointer would let the handle
      // free a result that nothing else holds.
      return result.disown();
    }

    VELMORA_BUILTIN(builtin_content_exists)
    {
      if (!site_env.global_frame()->contains("is_in_mixin")) {
        throw_syntax_error("Cannot call content-exists() except within a mixin.", pstate, traces);
      }
      return boolean(pstate, site_env.defined_in_lexical_frames("@content[m]"));
    }

    VELMORA_BUILTIN(builtin_get_function)
    {
      std::string name = lookup_name(name_string("get-function", env, ctx, pstate, traces));
      AST_Node_Obj* slot = env.find("$css");
      const Boolean* css = exact_cast<Boolean>(slot ? slot->ptr() : nullptr);
      if (!css) {
        throw_syntax_error("argument `$css` of `" + std::string(signature) + "` must be a bool", pstate, traces);
      }
      if (css->value()) {
        // A plain CSS function needs no definition in the stylesheet, so an empty one is made to
        // carry the name, and an unknown name is no error on this path.
        Definition_Obj plain = new Definition(Definition_Kind::FUNCTION, pstate, name, new Parameters(pstate),
                                              new Block(pstate));
        return new Function(pstate, plain, true);
      }
      // get-function("foo_bar") looks for `foo-bar[f]`, starting at the global frame. An entry
      // that is not a definition is reported like a missing one.
      AST_Node_Obj* found = site_env.global_frame()->find(name + "[f]");
      Definition* definition = found ? exact_cast<Definition>(found->ptr()) : nullptr;
      if (!definition) throw_syntax_error("Function not found: " + name, pstate, traces);
      return new Function(pstate, definition, false);
    }

    // Shares is_false() with if(), so both agree on what counts as false: if(not($x), a, b) picks
    // the same branch value as if($x, b, a).
    VELMORA_BUILTIN(builtin_not)
    {
      return boolean(pstate, get_arg_expression("$value", env, signature, pstate, traces)->is_false());
    }

    // Receives its arguments unevaluated: only the branch chosen is evaluated.
    VELMORA_BUILTIN(builtin_if)
    {
      Expression* written = get_arg_expression("$condition", env, signature, pstate, traces);
      Expression_Obj condition = eval.evaluate_at_site(written, site_env);
      const char* branch = condition->is_false() ? "$if-false" : "$if-true";
      written = get_arg_expression(branch, env, signature, pstate, traces);
      Expression_Obj result = eval.evaluate_at_site(written, site_env);
      if (result->is_delayed()) {
        // The value may be a variable's: the flag changes on a copy.
        result = static_cast<Expression*>(result->copy());
        result->set_delayed(false);
      }
      return result.disown();
    }

    VELMORA_BUILTIN(builtin_inspect)
    {
      Expression* value = get_arg_expression("$value", env, signature, pstate, traces);
      if (value->expression_kind() == Expression_Kind::NULL_VAL) return new String_Quoted(pstate, "null");
      if (exact_cast<Boolean>(value) && value->is_false()) return new String_Quoted(pstate, "false");
      if (value->expression_kind() == Expression_Kind::STRING) return value;
      Print_Options print = ctx.print_options();
      // The style is fixed, so the text does not change with the output style of the stylesheet,
      // while precision, indent and linefeed follow the context.
      Emit_Options options(Output_Style::TO_SASS, print.precision, ctx.emit_options.indent,
                           ctx.emit_options.linefeed);
      options.in_selector = print.in_selector;
      Emitter emitter(&options);
      // The text ends up in a string value and is not written to the output here, so source
      // positions for it would have nothing to refer to.
      emitter.source_map().recording = false;
      Inspect writer(emitter);
      value->perform(&writer);
      return new String_Quoted(pstate, std::string(writer.text()));
    }

    VELMORA_BUILTIN(builtin_unique_id)
    {
      // The range ends at 2^32, one above the largest uint32_t. A plain cast of a value out of
      // range is undefined, so the conversion saturates.
      uint32_t id = saturated_uint32(draw_random_real(0, 4294967296.0));
      // Room for `u`, eight hex digits and the terminator: 255 becomes `u000000ff`. The letter
      // keeps the id a valid CSS identifier, which cannot start with a digit.
      char text[10];
      std::snprintf(text, sizeof text, "u%08x", static_cast<unsigned>(id));
      return new String_Quoted(pstate, text);
    }

  }

  void define_introspection_builtins(Context& ctx, Environment& root)
  {
    // The parameter names in a signature are the keys the functions read from `env`, so a renaming
    // has to be made in both places.
    define_builtin(ctx, "type-of($value)", builtin_type_of, root);
    define_builtin(ctx, "unit($number)", builtin_unit, root);
    define_builtin(ctx, "unitless($number)", builtin_unitless, root);
    define_builtin(ctx, "comparable($number-1, $number-2)", builtin_comparable, root);
    define_builtin(ctx, "variable-exists($name)", builtin_variable_exists, root);
    define_builtin(ctx, "global-variable-exists($name)", builtin_global_variable_exists, root);
    define_builtin(ctx, "function-exists($name)", builtin_function_exists, root);
    define_builtin(ctx, "mixin-exists($name)", builtin_mixin_exists, root);
    define_builtin(ctx, "feature-exists($name)", builtin_feature_exists, root);
    define_builtin(ctx, "call($name, $args...)", builtin_call, root);
    define_builtin(ctx, "content-exists()", builtin_content_exists, root);
    define_builtin(ctx, "get-function($name, $css: false)", builtin_get_function, root);
    define_builtin(ctx, "not($value)", builtin_not, root);
    define_builtin(ctx, "if($condition, $if-true, $if-false)", builtin_if, root);
    define_builtin(ctx, "inspect($value)", builtin_inspect, root);
    define_builtin(ctx, "unique-id()", builtin_unique_id, root);
  }

}
