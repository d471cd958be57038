/*
 * Implements the stylesheet functions that measure, read, search and combine lists, and registers
 * them by signature. Several of them first turn an argument into a common list view, so that maps
 * and single values work where a list is expected. Positions count from 1, or from the end when
 * negative, and pass one shared bounds check before an element is touched. A view can be the
 * caller's own list, so functions that change something fill a new list or work on a copy.
 */
#include <cmath>
#include <string>

#include "ast/ast.hpp"
#include "base/utilities.hpp"
#include "eval/environment.hpp"
#include "eval/operators.hpp"
#include "eval/values_convert.hpp"
#include "functions/builtins.hpp"

namespace Sass {

  namespace {

    // A value that is not a list counts as a list of one element.
    List_Obj single_element_list(const std::string& name, Environment& env, const char* signature,
                                 const Source_Span& pstate, const Backtraces& traces)
    {
      Expression* value = get_arg_expression(name, env, signature, pstate, traces);
      List_Obj list = new List(pstate, 1, List_Separator::SPACE);
      list->append(value);
      return list;
    }

    // A list as it is, a map as its key/value pairs, anything else as one element.
    List_Obj list_view(AST_Node* argument, const std::string& name, Environment& env, const char* signature,
                       const Source_Span& pstate, const Backtraces& traces)
    {
      // The argument itself comes back here and not a copy, so callers must leave the view
      // unchanged: append() copies it first, set-nth() and join() fill a new list.
      if (List* list = Cast<List>(argument)) return list;
      if (Map* map = exact_cast<Map>(argument)) return map->to_list(pstate);
      return single_element_list(name, env, signature, pstate, traces);
    }

    // The 0-based index that n names among `count` elements; false when there
    // is none. Computed in double, so that a huge, infinite or NaN n fails
    // here instead of in the conversion.
    bool element_index(double n, size_t count, size_t& index)
    {
      // With 3 elements, n = 1 gives 0, n = -1 gives 2, and n = 1.5 is rounded down to 0. Both n =
      // 0 and n = -4 give -1, which the next test turns down.
      double i = std::floor(n < 0 ? static_cast<double>(count) + n : n - 1);
      // The range test is negated because comparisons with NaN are false, so NaN is turned down
      // too. Subtracting 1 after the conversion makes the limit of an empty list -1, where size_t
      // would wrap to a huge number.
      if (!(i >= 0 && i <= static_cast<double>(count) - 1)) return false;
      index = static_cast<size_t>(i);
      return true;
    }

    [[noreturn]] void throw_empty_list(const char* signature, const Source_Span& pstate, const Backtraces& traces)
    {
      throw_syntax_error(std::string("argument `$list` of `") + signature + "` must not be empty", pstate, traces);
    }

    [[noreturn]] void throw_out_of_bounds(const char* signature, const Source_Span& pstate, const Backtraces& traces)
    {
      throw_syntax_error(std::string("index out of bounds for `") + signature + "`", pstate, traces);
    }

    // Returns an index below `count` or throws. The empty list is tested first to get its own
    // message, since no n could be in bounds.
    size_t checked_index(double n, size_t count, const char* signature, const Source_Span& pstate,
                         const Backtraces& traces)
    {
      if (count == 0) throw_empty_list(signature, pstate, traces);
      size_t index = 0;
      if (!element_index(n, count, index)) throw_out_of_bounds(signature, pstate, traces);
      return index;
    }

    // The separator a `$separator` argument names; "auto" keeps `fallback`.
    List_Separator separator_argument(Environment& env, const char* signature, const Source_Span& pstate,
                                      const Backtraces& traces, List_Separator fallback)
    {
      // With quotes removed, `"comma"` and `comma` mean the same. The caller works out `fallback`
      // beforehand, as the meaning of "auto" depends on the lists given.
      String_Constant* separator = get_arg_string("$separator", env, signature, pstate, traces);
      std::string text = unquote_text(separator->value(), nullptr, false, true);
      if (text == "space") return List_Separator::SPACE;
      if (text == "comma") return List_Separator::COMMA;
      if (text == "auto") return fallback;
      throw_syntax_error(std::string("argument `$separator` of `") + signature +
                           "` must be `space`, `comma`, or `auto`",
                         pstate, traces);
    }

    // A list element handed out as a result. Clearing its delayed flag must
    // not reach the element itself, which the list still holds.
    Expression* undelayed(const Expression_Obj& element)
    {
      // Without the flag the list's own element is returned, otherwise a fresh copy that no handle
      // holds yet; the caller has to take it into one.
      if (!element->is_delayed()) return element.ptr();
      Expression* copy = static_cast<Expression*>(element->copy());
      copy->set_delayed(false);
      return copy;
    }

    VELMORA_BUILTIN(builtin_length)
    {
      if (Selector_List* selectors = exact_cast<Selector_List>(env.lookup("$list").ptr())) {
        return new Number(pstate, static_cast<double>(selectors->length()));
      }
      Expression* value = get_arg_expression("$list", env, signature, pstate, traces);
      double count = 1;
      if (value->expression_kind() == Expression_Kind::MAP) {
        if (Map* map = exact_cast<Map>(value)) count = static_cast<double>(map->length());
      }
      else if (value->expression_kind() == Expression_Kind::SELECTOR) {
        if (Compound_Selector* compound = exact_cast<Compound_Selector>(value)) {
          count = static_cast<double>(compound->length());
        }
      }
      else if (List* list = Cast<List>(value)) {
        // size() leaves out the named arguments at the end of an argument list, the ones
        // keywords() reads.
        count = static_cast<double>(list->size());
      }
      return new Number(pstate, count);
    }

    VELMORA_BUILTIN(builtin_nth)
    {
      double n = get_arg_reduced_value("$n", env, signature, pstate, traces);
      Expression* argument = get_arg_expression("$list", env, signature, pstate, traces);
      // The kind, a plain field, rules out the classes a list is not.
      Expression_Kind kind = argument->expression_kind();
      Selector_List* selectors = kind == Expression_Kind::SELECTOR ? exact_cast<Selector_List>(argument) : nullptr;
      if (selectors) {
        size_t index = checked_index(n, selectors->length(), signature, pstate, traces);
        Listize listize;
        Expression* listed = selectors->at(index)->perform(&listize);
        // A lone parent reference lists as nothing.
        return listed ? listed : new Null(pstate);
      }
      if (n == 0) {
        throw_syntax_error(std::string("argument `$n` of `") + signature + "` must be non-zero", pstate, traces);
      }
      if (Map* map = kind == Expression_Kind::MAP ? exact_cast<Map>(argument) : nullptr) {
        size_t index = checked_index(n, map->length(), signature, pstate, traces);
        // Picks the one pair asked for without turning the whole map into a list: nth((a: 1, b:
        // 2), 2) gives `b 2`.
        const Expression_Obj& key = map->keys()[index];
        List* pair = new List(pstate, 2, List_Separator::SPACE);
        pair->append(key);
        pair->append(map->at(key));
        return pair;
      }
      // Only lists have the list kind.
      List_Obj list = kind == Expression_Kind::LIST ? static_cast<List*>(argument) : nullptr;
      if (!list) list = single_element_list("$list", env, signature, pstate, traces);
      size_t index = checked_index(n, list->length(), signature, pstate, traces);
      Expression_Obj element = list->value_at(index);
      // The element may live on only in this handle (a one-element list made here).
      Expression_Obj result = undelayed(element);
      return result.disown();
    }

    // set-nth(a b c, -1, z) gives `a b z` as a new list with the separator and brackets of the old
    // one. A map gives a list of its pairs with one of them replaced.
    VELMORA_BUILTIN(builtin_set_nth)
    {
      AST_Node* argument = env.lookup("$list").ptr();
      double n = get_arg_number("$n", env, signature, pstate, traces)->value();
      Expression* value = get_arg_expression("$value", env, signature, pstate, traces);
      List_Obj view = list_view(argument, "$list", env, signature, pstate, traces);
      size_t index = checked_index(n, view->length(), signature, pstate, traces);
      List* result = new List(pstate, view->length(), view->separator(), false, view->is_bracketed());
      // The result is no argument list: it takes the values of an argument
      // list's elements, since an argument node in a plain list computes as text.
      for (size_t i = 0; i < view->length(); ++i) {
        result->append(i == index ? Expression_Obj(value) : view->value_at(i));
      }
      return result;
    }

    // Positions count from 1, the first equal element wins, and null stands for no match. A map is
    // searched pair by pair, so a bare key does not match.
    VELMORA_BUILTIN(builtin_index)
    {
      AST_Node* argument = env.lookup("$list").ptr();
      Expression* value = get_arg_expression("$value", env, signature, pstate, traces);
      List_Obj view = list_view(argument, "$list", env, signature, pstate, traces);
      for (size_t i = 0; i < view->length(); ++i) {
        if (compare_eq(view->value_at(i).ptr(), value)) return new Number(pstate, static_cast<double>(i + 1));
      }
      return new Null(pstate);
    }

    // An explicit separator or bracket setting wins. "auto" takes its answer from the first
    // argument that is a list; if neither is one, it starts from spaces and no brackets.
    VELMORA_BUILTIN(builtin_join)
    {
      AST_Node* first = env.lookup("$list1").ptr();
      AST_Node* second = env.lookup("$list2").ptr();
      // A wrong type is reported before the lists are looked at; the text is read later.
      get_arg_string("$separator", env, signature, pstate, traces);
      Value* bracketed = get_arg_value("$bracketed", env, signature, pstate, traces);

      List* first_list = Cast<List>(first);
      List* second_list = Cast<List>(second);
      List* model = first_list ? first_list : second_list;
      List_Separator separator = model ? model->separator() : List_Separator::SPACE;
      bool brackets = model ? model->is_bracketed() : false;

      List_Obj view1 = list_view(first, "$list1", env, signature, pstate, traces);
      List_Obj view2 = list_view(second, "$list2", env, signature, pstate, traces);
      // A map is not a List, so the model may have come from the second argument; a map in first
      // place still makes "auto" mean comma. Brackets keep following the model.
      if (exact_cast<Map>(first)) separator = List_Separator::COMMA;

      separator = separator_argument(env, signature, pstate, traces, separator);
      String_Constant* bracket_text = Cast<String_Constant>(bracketed);
      // Only the string "auto" keeps the model's brackets. Anything else counts by its truth
      // value, so false removes them and a string such as "none" adds them.
      if (!bracket_text || unquote_text(bracket_text->value(), nullptr, false, true) != "auto") {
        brackets = !bracketed->is_false();
      }

      List* result = new List(pstate, view1->length() + view2->length(), separator, false, brackets);
      // value_at() gives the value inside an argument node, so the names of an argument list's
      // items do not reach the joined list.
      for (size_t i = 0; i < view1->length(); ++i) result->append(view1->value_at(i));
      for (size_t i = 0; i < view2->length(); ++i) result->append(view2->value_at(i));
      return result;
    }

    VELMORA_BUILTIN(builtin_append)
    {
      AST_Node_Obj argument = env.lookup("$list");
      Expression* value = get_arg_expression("$val", env, signature, pstate, traces);
      if (Selector_List* selectors = exact_cast<Selector_List>(argument.ptr())) {
        Listize listize;
        // Listize turns the selector list into an ordinary value; the handle `argument` takes it
        // over and keeps it alive while the view is used.
        argument = selectors->perform(&listize);
      }
      // As in join(): the type first, the text once the list is known.
      get_arg_string("$separator", env, signature, pstate, traces);

      List_Obj view = list_view(argument.ptr(), "$list", env, signature, pstate, traces);
      List_Obj result = view->copy();
      result->pstate(pstate);
      result->separator(separator_argument(env, signature, pstate, traces, view->separator()));
      // An argument list holds Argument nodes, so the value is wrapped in an unnamed one to match
      // its neighbours.
      if (view->is_arglist()) result->append(new Argument(pstate, value, "", false, false));
      else result->append(value);
      return result.disown();
    }

    // zip(a b c, 1 2) gives `a 1, b 2`: as many tuples as the shortest list has elements. A single
    // value is a list of one, so its presence limits the result to one tuple at most.
    VELMORA_BUILTIN(builtin_zip)
    {
      List_Obj lists = get_arg_list("$lists", env, signature, pstate, traces)->copy();
      // Elements that are not lists are replaced in the copy only: its
      // arguments are shared with the caller's argument list.
      for (size_t i = 0; i < lists->length(); ++i) {
        Expression_Obj value = lists->value_at(i);
        if (Cast<List>(value.ptr())) continue;
        List_Obj replacement;
        if (Map* map = exact_cast<Map>(value.ptr())) {
          replacement = map->to_list(pstate);
        }
        else {
          replacement = new List(pstate, 1, List_Separator::SPACE);
          replacement->append(value);
        }
        Argument* argument = lists->is_arglist() ? exact_cast<Argument>(lists->at(i).ptr()) : nullptr;
        if (argument) {
          Argument_Obj own = argument->copy();
          own->value(replacement);
          lists->set(i, own);
        }
        else {
          lists->set(i, replacement);
        }
      }

      // With no lists this stays 0 and the result is empty. The test for i == 0 is needed because
      // a minimum that starts at 0 would never rise to a real length.
      size_t shortest = 0;
      for (size_t i = 0; i < lists->length(); ++i) {
        // The cast cannot give null, since the loop above replaced the elements that were not
        // lists.
        size_t length = Cast<List>(lists->value_at(i).ptr())->length();
        if (i == 0 || length < shortest) shortest = length;
      }
      List* result = new List(pstate, shortest, List_Separator::COMMA);
      for (size_t row = 0; row < shortest; ++row) {
        List_Obj tuple = new List(pstate, lists->length(), List_Separator::SPACE);
        for (size_t i = 0; i < lists->length(); ++i) tuple->append(Cast<List>(lists->value_at(i).ptr())->value_at(row));
        result->append(tuple);
      }
      return result;
    }

    // A value that is not a list answers "space", the separator of the one-element list made for
    // it.
    VELMORA_BUILTIN(builtin_list_separator)
    {
      List_Obj list = Cast<List>(env.lookup("$list").ptr());
      if (!list) list = single_element_list("$list", env, signature, pstate, traces);
      const char* name = list->separator() == List_Separator::COMMA ? "comma" : "space";
      return new String_Quoted(pstate, name, 0, false, false, true, true);
    }

    VELMORA_BUILTIN(builtin_is_bracketed)
    {
      List* list = Cast<List>(get_arg_value("$list", env, signature, pstate, traces));
      return new Boolean(pstate, list && list->is_bracketed());
    }

  }

  void define_list_builtins(Context& ctx, Environment& root)
  {
    // The "auto" defaults in these signatures are the text that separator_argument() and join()
    // test for, so the two must change together.
    define_builtin(ctx, "length($list)", builtin_length, root);
    define_builtin(ctx, "nth($list, $n)", builtin_nth, root);
    define_builtin(ctx, "set-nth($list, $n, $value)", builtin_set_nth, root);
    define_builtin(ctx, "index($list, $value)", builtin_index, root);
    define_builtin(ctx, "join($list1, $list2, $separator: auto, $bracketed: auto)", builtin_join, root);
    define_builtin(ctx, "append($list, $val, $separator: auto)", builtin_append, root);
    define_builtin(ctx, "zip($lists...)", builtin_zip, root);
    define_builtin(ctx, "list_separator($list)", builtin_list_separator, root);
    define_builtin(ctx, "is-bracketed($list)", builtin_is_bracketed, root);
  }

}
