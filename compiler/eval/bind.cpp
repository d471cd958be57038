/*
 * Binds the arguments of a call to the callee's parameters as local variables of an Environment
 * frame. bind_positional handles a plain array of values and has a short path for a frame that
 * already keeps the parameters' keys. bind_arguments handles named, spread and keyword-map
 * arguments through a short-lived Binder, which walks arguments and parameters side by side and
 * then fills the parameters left over. positional_only and binds_positionally test whether a call
 * fits the plain form. Errors are thrown, so a failed binding can leave the frame partly filled.
 */
#include "eval/bind.hpp"

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "base/exceptions.hpp"
#include "base/utilities.hpp"
#include "base/warnings.hpp"
#include "eval/environment.hpp"
#include "eval/eval.hpp"

namespace Sass {

  namespace {

    // A quoted string is bound with a quote of the output's choosing, never
    // the author's; the value the caller holds keeps its mark.
    bool takes_binding_quote_mark(const Expression* value)
    {
      // The kind alone is not enough: exact_cast rules out strings of other classes, and a quote
      // mark of 0 means the string is unquoted and needs no copy.
      if (value->expression_kind() != Expression_Kind::STRING) return false;
      const String_Quoted* quoted = exact_cast<String_Quoted>(value);
      return quoted && quoted->quote_mark() != 0;
    }

    // The copy to bind, or null when the value is bound as it is.
    String_Quoted* binding_quote_copy(const Expression* value)
    {
      if (!takes_binding_quote_mark(value)) return nullptr;
      const String_Quoted* quoted = static_cast<const String_Quoted*>(value);
      // The copy is returned as a raw pointer that nothing owns yet, so a caller must put it into
      // a handle or a frame slot.
      String_Quoted* marked = quoted->copy();
      marked->quote_mark('*');
      return marked;
    }

    // The state of one binding. Arguments are changed only on copies: the
    // values a caller or a variable holds keep their quote marks, and a
    // spread list is consumed from a copy of its own.
    class Binder {
    public:
      Binder(Environment* frame, const std::string& kind, const std::string& name, Parameters* parameters,
             Arguments* arguments, Eval& eval)
        : frame(frame), kind(kind), name(name), parameters(parameters), arguments(arguments), eval(eval),
          traces(eval.traces), parameter_count(parameters->length()), argument_count(arguments->length())
      {
        // Copies are needed only for a quote mark to change or a spread list to consume.
        for (const Argument_Obj& argument : arguments->elements()) {
          // One match fills args with the whole list, so an index means the same argument in
          // either list. Without a match args stays empty and arg() reads the caller's list.
          if (argument->is_rest() || takes_binding_quote_mark(argument->value().ptr())) {
            args.reserve(argument_count);
            for (const Argument_Obj& each : arguments->elements()) args.push_back(with_binding_quote_mark(each));
            break;
          }
        }
      }

      // Named arguments do not advance ip, so the second pass runs for them too and skips what is
      // bound. With $a, $b, $c and the call (1, $c: 3), ip stops at 1 and only $b is left for its
      // default.
      void bind()
      {
        bind_arguments_in_order();
        // When each parameter took a positional argument none is left over.
        if (ip < parameter_count) bind_leftover_parameters();
      }

    private:
      static Argument_Obj with_binding_quote_mark(const Argument_Obj& argument)
      {
        String_Quoted_Obj marked = binding_quote_copy(argument->value().ptr());
        if (!marked) return argument;
        // The Argument is copied as well as the string, because setting the value on the shared
        // one would change the caller's call.
        Argument_Obj changed = argument->copy();
        changed->value(marked);
        return changed;
      }

      // The argument at `i`, or its copy when the arguments were copied.
      const Argument_Obj& arg(size_t i) const { return args.empty() ? arguments->elements()[i] : args[i]; }

      // Searched from the end: of two parameters of one name, the last counts.
      Parameter* parameter_named(const std::string& key) const
      {
        for (size_t i = parameter_count; i > 0; --i) {
          Parameter* parameter = parameters->at(i - 1);
          if (parameter->name() == key) return parameter;
        }
        return nullptr;
      }

      // "Function name" or "Mixin name", for messages only.
      std::string callee() const { return kind + " " + name; }

      // Named arguments that no parameter takes, for the rest parameter.
      List* varargs()
      {
        // Created on first use and held by varargs_; the raw pointer returned is not an owner.
        if (!varargs_) varargs_ = new List(arguments->pstate(), 0, List_Separator::SPACE, true);
        return varargs_;
      }

      [[noreturn]] void raise(const std::string& message, const Source_Span& span)
      {
        throw_syntax_error(message, span, traces);
      }

      // Moves ia over the arguments and ip over the parameters. Only a positional value advances
      // ip, so ($a: 1, 2) for $a, $b offers 2 to $a again and raises the duplicate error. A rest
      // parameter takes what is left and ends the walk.
      void bind_arguments_in_order()
      {
        size_t ia = 0;
        while (ia < argument_count) {
          // Must be a handle of its own and not a reference into args: working_spread_list
          // replaces that slot, and the spread branch points this handle at another Argument.
          Argument_Obj a = arg(ia);
          if (ip >= parameter_count) {
            List* spread = Cast<List>(a->value().ptr());
            // Spreading an empty list adds no value, so it is not an argument too many even when
            // the parameters are used up.
            if (a->is_rest() && spread && spread->empty()) {
              ++ia;
              continue;
            }
            raise("wrong number of arguments (" + std::to_string(argument_count) + " for " +
                    std::to_string(parameter_count) + ") for `" + name + "'",
                  arguments->pstate());
          }
          Parameter* p = parameters->at(ip);
          if (p->is_rest()) {
            frame->assign_local(p->name(), p->name_hash(), collect_rest(p, ia));
            return;
          }
          if (a->is_rest()) {
            List_Obj spread = working_spread_list(ia);
            if (spread->empty()) return;
            size_t room = parameter_count - ip;
            // With three parameters, one already bound, and the call (1, $list...) where the list
            // has four items, room is 2. The warning counts 4 + 2 - 1 = 5 arguments, and the list
            // is cut to two items. Later passes then find no surplus, so the warning appears once.
            if (spread->length() > room && !parameters->has_rest()) {
              warn_surplus(spread->length() + argument_count - 1);
              spread->truncate(room);
            }
            Expression_Obj item = spread->first();
            spread->erase(0);
            // An item that is already an Argument keeps its name and can bind by name below; a
            // plain value gets a nameless wrapper and binds by position.
            if (Argument* wrapped = exact_cast<Argument>(item.ptr())) a = wrapped;
            else a = new Argument(item->pstate(), item);
            // The index stays on the rest argument while its list has items, so each pass takes
            // one. Spreading (1 2) over $a, $b binds $a with ia still 0, then binds $b and moves
            // ia to 1.
            if (spread->empty() || (!spread->is_arglist() && ip == parameter_count - 1)) ++ia;
          }
          else if (a->is_keyword()) {
            bind_keyword_map(a);
            ++ia;
            continue;
          }
          else {
            ++ia;
          }
          if (a->name().empty()) {
            // A refusal here means that an earlier named argument or keyword map has already bound
            // this parameter.
            if (!frame->add_local(p->name(), p->name_hash(), a->value())) {
              raise("parameter " + p->name() + " provided more than once in call to " + callee(), a->pstate());
            }
            ++ip;
          }
          else {
            bind_named(a);
          }
        }
      }

      // The list of the rest argument at `ia`, copied once and consumed from
      // the copy on each pass; a single value stands for a one-item list.
      List_Obj working_spread_list(size_t ia)
      {
        // The slot exists because the constructor fills args whenever a rest argument is present.
        Argument_Obj& a = args[ia];
        // Later passes must get the partly consumed list back; a fresh copy would offer its first
        // item again.
        if (copied_spread == ia) return Cast<List>(a->value().ptr());
        List_Obj spread;
        if (List* list = Cast<List>(a->value().ptr())) {
          spread = list->copy();
        }
        else {
          spread = new List(a->pstate(), 1, List_Separator::SPACE);
          spread->append(a->value());
        }
        // A new Argument takes the slot, so the caller's Argument still refers to the complete
        // list.
        Argument_Obj consumed = a->copy();
        consumed->value(spread);
        a = consumed;
        copied_spread = ia;
        return spread;
      }

      void warn_surplus(size_t count)
      {
        std::string message = callee() + " takes " + std::to_string(parameter_count) +
                              (parameter_count == 1 ? " argument" : " arguments") + " but " +
                              std::to_string(count) + (count == 1 ? " was passed" : " were passed.");
        print_future_error_warning(message, arguments->pstate());
      }

      // "$" + the key's text, after checking that the key is a string.
      std::string keyword_parameter_name(const Expression_Obj& key, const Argument_Obj& a)
      {
        String_Constant* text = Cast<String_Constant>(key.ptr());
        if (!text) {
          traces.push_back(Backtrace(key->pstate()));
          throw Exception::InvalidVarKwdType(key->pstate(), traces, key->inspect(), a.ptr());
        }
        return "$" + unquote_text(text->value());
      }

      Map* keyword_map(const Argument_Obj& a)
      {
        Map* map = Cast<Map>(a->value().ptr());
        // A keyword-rest argument must carry a map. Throwing here keeps the callers from using a
        // null pointer.
        if (!map) throw std::runtime_error("invalid state");
        return map;
      }

      // Binds by name without moving ip, so parameters missing from the map are left to later
      // arguments or to the second pass.
      void bind_keyword_map(const Argument_Obj& a)
      {
        Map* map = keyword_map(a);
        for (const Expression_Obj& key : map->keys()) {
          std::string parameter = keyword_parameter_name(key, a);
          if (!parameter_named(parameter)) raise(callee() + " has no parameter named " + parameter, a->pstate());
          frame->assign_local(parameter, map->at(key));
        }
      }

      void bind_named(const Argument_Obj& a)
      {
        Parameter* p = parameter_named(a->name());
        if (!p) {
          if (!parameters->has_rest()) raise(callee() + " has no parameter named " + a->name(), a->pstate());
          // An unknown name is no error when a rest parameter can take it. It is also bound in the
          // frame under its own name below, which lets the duplicate test catch the same unknown
          // name given twice.
          varargs()->append(a);
        }
        else if (p->is_rest()) {
          raise("argument " + a->name() + " of " + callee() + "cannot be used as named argument", a->pstate());
        }
        // Catches a parameter that was already bound by position or by name; a positional value
        // arriving after the named one is caught by add_local instead.
        if (frame->contains_local(a->name())) {
          raise("parameter " + a->name() + "provided more than once in call to " + callee(), a->pstate());
        }
        frame->assign_local(a->name(), a->value());
      }

      void append_keywords(List* rest, const Argument_Obj& a)
      {
        Map* map = keyword_map(a);
        for (const Expression_Obj& key : map->keys()) {
          rest->append(new Argument(key->pstate(), map->at(key), keyword_parameter_name(key, a)));
        }
      }

      // Keyword-rest arguments that follow a spread list still reach the rest
      // parameter, as named arguments.
      void append_trailing_keywords(List* rest, size_t from)
      {
        for (size_t i = from; i < argument_count; ++i) {
          if (arg(i)->is_keyword()) append_keywords(rest, arg(i));
        }
      }

      List_Obj collect_rest(Parameter* p, size_t ia)
      {
        // This may be the working copy that earlier passes took items from. For $a, $rest... and
        // the spread (1 2 3), $a has taken 1, so the rest list receives 2 and 3.
        const Argument_Obj& a = arg(ia);
        if (a->is_rest()) {
          List* spread = Cast<List>(a->value().ptr());
          if (!spread) throw std::runtime_error("invalid state");
          List_Obj rest = new List(p->pstate(), spread->length(), spread->separator(), true);
          for (const Expression_Obj& item : spread->elements()) {
            // Copying the whole Argument keeps its name, so a named item stays named in the rest
            // list.
            if (Argument* argument = exact_cast<Argument>(item.ptr())) rest->append(argument->copy());
            else rest->append(new Argument(item->pstate(), item));
          }
          append_trailing_keywords(rest, ia + 1);
          return rest;
        }
        List_Obj rest = new List(p->pstate(), 0, List_Separator::COMMA, true);
        if (a->is_keyword()) {
          append_keywords(rest, a);
          return rest;
        }
        for (size_t i = ia; i < argument_count; ++i) {
          const Argument_Obj& given = arg(i);
          List* spread = Cast<List>(given->value().ptr());
          // Skipped before it can replace the separator or end the loop.
          if (given->is_rest() && spread && spread->empty()) continue;
          // A value that is itself an Argument is added directly, which avoids wrapping it twice.
          if (Argument* inner = exact_cast<Argument>(given->value().ptr())) {
            rest->append(inner);
          }
          else if (given->is_rest()) {
            if (spread) {
              for (size_t k = 0; k < spread->length(); ++k) {
                Expression_Obj value = spread->value_at(k);
                rest->append(new Argument(value->pstate(), value));
              }
              // The spread list's separator replaces the comma, also for items added before it:
              // (1, $list...) with the space-separated list 2 3 gives a space-separated 1 2 3.
              rest->separator(spread->separator());
            }
            else {
              rest->append(new Argument(given->pstate(), given->value()));
            }
            append_trailing_keywords(rest, i + 1);
            // After a spread argument only the keyword-rest ones are read, and the call above has
            // just added them.
            break;
          }
          else {
            rest->append(new Argument(given->pstate(), given->value(), given->name()));
          }
        }
        return rest;
      }

      void bind_leftover_parameters()
      {
        // Runs in declaration order, so the frame already holds the earlier parameters when a
        // default is evaluated. Those bound in the first pass are skipped, and their defaults are
        // not evaluated.
        for (const Parameter_Obj& p : parameters->elements()) {
          uint32_t hash = p->name_hash();
          if (frame->contains_local(p->name(), hash)) continue;
          if (p->is_rest()) {
            // With no named arguments collected this is an empty list, so the rest parameter still
            // gets a value.
            frame->assign_local(p->name(), hash, varargs());
          }
          else if (p->default_value()) {
            Expression_Obj value = p->default_value()->perform(&eval);
            frame->assign_local(p->name(), hash, value);
          }
          else {
            throw Exception::MissingArgument(arguments->pstate(), traces, name, p->name(), kind);
          }
        }
      }

      Environment* frame;
      // Held by reference, like name, so both strings must outlive the Binder.
      const std::string& kind;
      const std::string& name;
      Parameters* parameters;
      Arguments* arguments;
      Eval& eval;
      Backtraces& traces;
      List_Obj varargs_;
      size_t parameter_count;
      size_t argument_count;
      // The parameters bound to positional arguments so far, in order.
      size_t ip = 0;
      // Empty means that no copies were needed and the caller's list is read directly.
      std::vector<Argument_Obj, Pool_Allocator<Argument_Obj>> args;
      // The one rest argument whose list `args` already holds a copy of.
      size_t copied_spread = SIZE_MAX;
    };

  }

  // Checks the list's own flags first and then the single arguments. An empty list counts as
  // positional.
  bool positional_only(const Arguments& arguments)
  {
    if (arguments.has_named() || arguments.has_rest() || arguments.has_keyword()) return false;
    for (const Argument_Obj& argument : arguments.elements()) {
      if (!argument->name().empty() || argument->is_rest() || argument->is_keyword()) return false;
    }
    return true;
  }

  // Too few values are accepted, because defaults or the missing-argument error deal with the gap:
  // two values for three parameters pass, four do not. Without parameters only an empty call fits.
  bool binds_positionally(const Parameters* parameters, size_t count)
  {
    if (!parameters) return count == 0;
    return count <= parameters->length() && !parameters->has_rest();
  }

  namespace {

    // Binds into a frame of other keys, or leaves parameters to their
    // defaults; a binding into an empty frame leaves its keys kept.
    [[gnu::noinline]] void bind_positional_slowly(Environment* frame, const std::string& kind,
                                                  const std::string& name, Parameters* parameters,
                                                  const Expression_Obj* values, size_t count,
                                                  const Arguments* written, const Source_Span& span, Eval& eval)
    {
      // Both answers are taken before the first value is bound, since binding changes the frame
      // they describe.
      bool kept = frame->keeps_keys_of(parameters);
      bool was_empty = frame->is_empty();
      for (size_t i = 0; i < count; ++i) {
        Expression* value = values[i].ptr();
        String_Quoted* marked = binding_quote_copy(value);
        if (kept) {
          // No name is passed, so the values must arrive in parameter order with none left out.
          frame->bind_kept(marked ? marked : value);
          continue;
        }
        Parameter* p = parameters->at(i);
        if (!frame->add_local_value(p->name(), p->name_hash(), marked ? marked : value)) {
          // Frees the copy that no slot took.
          String_Quoted_Obj unbound = marked;
          throw_syntax_error("parameter " + p->name() + " provided more than once in call to " + kind + " " +
                               name,
                             written->at(i)->pstate(), eval.traces);
        }
      }
      size_t parameter_count = parameters->length();
      // Called before the first default is evaluated and again after each default bound below, so
      // the next default does not run against an outdated set of keys.
      if (kept && count < parameter_count) frame->keys_changed();
      for (size_t i = count; i < parameter_count; ++i) {
        Parameter* p = parameters->at(i);
        uint32_t hash = p->name_hash();
        if (!kept && frame->contains_local(p->name(), hash)) continue;
        if (!p->default_value()) {
          // The written arguments give the position when there are any; otherwise the span passed
          // in does.
          throw Exception::MissingArgument(written ? written->pstate() : span, eval.traces, name, p->name(), kind);
        }
        // Evaluated while the frame holds the parameters before it alone.
        Expression_Obj value = p->default_value()->perform(&eval);
        if (kept) {
          frame->bind_kept(value.ptr());
          frame->keys_changed();
        }
        else {
          frame->assign_local(p->name(), hash, value);
        }
      }
      // Done only for a frame that began empty, since another one could hold names besides the
      // parameters. It comes last, so an exception above leaves the keys unrecorded.
      if (!kept && was_empty) frame->keep_keys_of(parameters);
    }

  }

  // Expects no more values than parameters and no rest parameter, which binds_positionally tests.
  // Null parameters bind nothing.
  void bind_positional(Environment* frame, const std::string& kind, const std::string& name,
                       Parameters* parameters, const Expression_Obj* values, size_t count, const Arguments* written,
                       const Source_Span& span, Eval& eval)
  {
    if (!parameters) return;
    // A frame that holds the parameters' keys already takes the values
    // alone: the names are known distinct and each has its slot, in order.
    if (count != parameters->length() || !frame->keeps_keys_of(parameters)) {
      bind_positional_slowly(frame, kind, name, parameters, values, count, written, span, eval);
      return;
    }
    for (size_t i = 0; i < count; ++i) {
      Expression* value = values[i].ptr();
      // Testing the kind here saves the call to binding_quote_copy for values that are not
      // strings.
      if (value->expression_kind() == Expression_Kind::STRING) {
        if (String_Quoted* marked = binding_quote_copy(value)) value = marked;
      }
      frame->bind_kept(value);
    }
  }

  // Accepts null for either list. Without parameters, a call that passes a value ends in the
  // "wrong number of arguments" error; without arguments, the parameters take their defaults or
  // raise the missing-argument error.
  void bind_arguments(Environment* frame, const std::string& kind, const std::string& name,
                      Parameters* parameters, Arguments* arguments, Eval& eval)
  {
    Parameters_Obj no_parameters;
    if (!parameters) {
      // The empty list borrows the other list's position, so an error still has a place to point
      // to. Its handle is declared in the function's scope because the Binder keeps only raw
      // pointers.
      no_parameters = new Parameters(arguments ? arguments->pstate() : Source_Span());
      parameters = no_parameters;
    }
    Arguments_Obj no_arguments;
    if (!arguments) {
      no_arguments = new Arguments(parameters->pstate());
      arguments = no_arguments;
    }
    Binder(frame, kind, name, parameters, arguments, eval).bind();
  }

}
