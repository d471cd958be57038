#ifndef VELMORA_FUNCTIONS_BUILTINS_HPP
#define VELMORA_FUNCTIONS_BUILTINS_HPP

#include <cstring>
#include <string>

#include "ast/ast.hpp"
#include "base/backtrace.hpp"
#include "base/position.hpp"

struct Sass_Host_Function;

namespace Sass {

  class Context;
  class Environment;

  // The head of every built-in callback; the names are those the fetchers
  // expect. A built-in need not use every parameter.
#define VELMORA_BUILTIN(fn)                                                                             \
  Expression* fn([[maybe_unused]] Environment& env, [[maybe_unused]] Environment& site_env,             \
                 [[maybe_unused]] Context& ctx, [[maybe_unused]] const char* signature,                 \
                 [[maybe_unused]] const Source_Span& pstate, [[maybe_unused]] const Backtraces& traces, \
                 [[maybe_unused]] const Parent_Selector_Stack& selector_stack, [[maybe_unused]] Eval& eval)

  // Registration: once per compile, into the compile's root frame.
  void define_all_builtins(Context& ctx, Environment& root);
  void define_builtin(Context& ctx, const char* signature, Builtin_Callback callback, Environment& root);
  void define_builtin_overload(Context& ctx, const char* signature, Builtin_Callback callback,
                               size_t arg_count, Environment& root);
  void define_overload_dispatcher(const std::string& name, Environment& root);
  // Raises an error naming the signature when it names no function or holds
  // more than a name and a parameter list.
  void define_host_function(Context& ctx, Environment& root, Sass_Host_Function* function);
  Definition* make_builtin_definition(const char* signature, Builtin_Callback callback, Context& ctx);
  Definition* make_host_function_definition(Sass_Host_Function* function, Context& ctx);

  // Each family registers its rows of the signature table, in table order.
  void define_color_builtins(Context& ctx, Environment& root);
  void define_string_builtins(Context& ctx, Environment& root);
  void define_number_builtins(Context& ctx, Environment& root);
  void define_list_builtins(Context& ctx, Environment& root);
  void define_map_builtins(Context& ctx, Environment& root);
  void define_introspection_builtins(Context& ctx, Environment& root);
  void define_selector_builtins(Context& ctx, Environment& root);

  // Shared routines.
  // The built-ins read the caller's traces; an error raises with a copy that
  // ends at the call.
  [[noreturn]] void throw_syntax_error(std::string message, Source_Span span, const Backtraces& traces);
  std::string signature_function_name(const char* signature);
  bool is_special_number(const String_Constant* value);
  // Call from a catch-all handler: maps the UTF-8 library's errors to compiler errors.
  [[noreturn]] void handle_utf8_error(const Source_Span& pstate, const Backtraces& traces);

  // A parameter's name with its "$", as the fetchers take it: a literal
  // name is read in place, with no string made unless a message needs one.
  struct Parameter_Name {
    Parameter_Name(const char* text) : text(text), size(std::strlen(text)) {}
    Parameter_Name(const std::string& text) : text(text.data()), size(text.size()) {}

    std::string str() const { return std::string(text, size); }

    const char* text;
    size_t size;
  };

  // Argument fetchers: `name` is the parameter with its "$". Each raises the
  // user-facing message for a wrong type or range.
  Number* get_arg_number(Parameter_Name name, Environment& env, const char* signature,
                         const Source_Span& pstate, const Backtraces& traces);
  Color* get_arg_color(Parameter_Name name, Environment& env, const char* signature,
                       const Source_Span& pstate, const Backtraces& traces);
  String_Constant* get_arg_string(Parameter_Name name, Environment& env, const char* signature,
                                  const Source_Span& pstate, const Backtraces& traces);
  List* get_arg_list(Parameter_Name name, Environment& env, const char* signature,
                     const Source_Span& pstate, const Backtraces& traces);
  Expression* get_arg_expression(Parameter_Name name, Environment& env, const char* signature,
                                 const Source_Span& pstate, const Backtraces& traces);
  Value* get_arg_value(Parameter_Name name, Environment& env, const char* signature,
                       const Source_Span& pstate, const Backtraces& traces);
  // An empty list reads as a new empty map.
  Map_Obj get_arg_map(Parameter_Name name, Environment& env, const char* signature,
                      const Source_Span& pstate, const Backtraces& traces);
  double get_arg_ranged_number(Parameter_Name name, Environment& env, const char* signature,
                               const Source_Span& pstate, const Backtraces& traces, double lower, double upper);
  Number_Obj get_arg_reduced_number(Parameter_Name name, Environment& env, const char* signature,
                                    const Source_Span& pstate, const Backtraces& traces);
  // The argument with its convertible units cancelled, for reading only: the
  // number itself when nothing cancels, else a reduced copy kept in `holder`.
  const Number* get_arg_reduced_view(Parameter_Name name, Environment& env, const char* signature,
                                     const Source_Span& pstate, const Backtraces& traces, Number_Obj& holder);
  double get_arg_reduced_value(Parameter_Name name, Environment& env, const char* signature,
                               const Source_Span& pstate, const Backtraces& traces);
  double get_arg_color_channel(Parameter_Name name, Environment& env, const char* signature,
                               const Source_Span& pstate, const Backtraces& traces);
  double get_arg_alpha_channel(Parameter_Name name, Environment& env, const char* signature,
                               const Source_Span& pstate, const Backtraces& traces);
  // The selector fetchers parse the argument's text, a string without its
  // quotes; the argument itself keeps them. The compound is none when the
  // text holds no selector.
  Selector_List_Obj get_arg_selector_list(Parameter_Name name, Environment& env, const char* signature,
                                          const Source_Span& pstate, const Backtraces& traces, Context& ctx);
  Compound_Selector_Obj get_arg_compound_selector(Parameter_Name name, Environment& env,
                                                  const char* signature, const Source_Span& pstate,
                                                  const Backtraces& traces, Context& ctx);

}

#endif
