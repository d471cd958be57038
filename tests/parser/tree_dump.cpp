/*
 * Turns a parsed syntax tree into compact text in which grouping, flags and node kinds can be
 * seen. Expressions are handled by dump, which tests for one node class after another and calls
 * itself for the children. It hands blocks to dump_block and other statements to statement_line,
 * which gives one line without the nested body and calls dump for the expressions in it. Bodies
 * are walked by dump_block alone, which indents them by depth. The functions share no state and
 * only read the tree, so they can be called on any subtree in any order.
 */
#include "tree_dump.hpp"

#include <cstdio>
#include <sstream>

namespace velmora_test {

  using namespace Sass;

  namespace {

    std::string number_text(double value)
    {
      char buffer[64];
      // Ten significant digits hide binary rounding noise, so 0.1 + 0.2 prints as "0.3", and
      // trailing zeros are dropped. Larger magnitudes switch to exponent form: 12345678901 becomes
      // "1.23456789e+10". Values that differ only beyond the tenth digit look the same.
      std::snprintf(buffer, sizeof buffer, "%.10g", value);
      return buffer;
    }

    const char* operator_text(Operator_Kind kind)
    {
      switch (kind) {
        case AND: return "and";
        case OR: return "or";
        case EQ: return "==";
        case NEQ: return "!=";
        case GT: return ">";
        case GTE: return ">=";
        case LT: return "<";
        case LTE: return "<=";
        case ADD: return "+";
        case SUB: return "-";
        case MUL: return "*";
        case DIV: return "/";
        case MOD: return "%";
        default: return "?";
      }
    }

    const char* unary_text(Unary_Operator op)
    {
      switch (op) {
        case Unary_Operator::PLUS: return "pos";
        case Unary_Operator::MINUS: return "neg";
        case Unary_Operator::NOT: return "not";
        case Unary_Operator::SLASH: return "slash";
      }
      return "?";
    }

    // A null list and an empty one both give "()". The separator needs its own flag because the
    // text already starts with the parenthesis and is never empty.
    std::string dump_arguments(const Arguments* arguments)
    {
      std::string out = "(";
      if (arguments) {
        bool first = true;
        for (const Argument_Obj& argument : arguments->elements()) {
          if (!first) out += ", ";
          first = false;
          out += dump(argument.ptr());
        }
      }
      return out + ")";
    }

    std::string dump_parameters(const Parameters* parameters)
    {
      std::string out = "(";
      if (parameters) {
        bool first = true;
        for (const Parameter_Obj& parameter : parameters->elements()) {
          if (!first) out += ", ";
          first = false;
          out += dump(parameter.ptr());
        }
      }
      return out + ")";
    }

    std::string selector_text(const Selector_List* list)
    {
      if (!list) return "<none>";
      // A selector with a schema is printed from the schema's contents, with the word "schema" in
      // front, and the list's own members are not looked at.
      if (list->schema()) return "schema" + dump(list->schema()->contents().ptr());
      return list->to_string();
    }

    std::string statement_line(const Statement* node)
    {
      if (const Ruleset* rule = Cast<Ruleset>(node)) {
        return std::string("rule") + (rule->is_root() ? "[root] " : " ") + selector_text(rule->selector().ptr());
      }
      if (const Declaration* decl = Cast<Declaration>(node)) {
        std::string flags;
        if (decl->is_custom_property()) flags += "[custom]";
        if (decl->is_indented()) flags += "[indented]";
        if (decl->tabs()) flags += "[tabs=" + std::to_string(decl->tabs()) + "]";
        return "decl" + flags + " " + dump(decl->property().ptr()) + ": " +
               (decl->value() ? dump(decl->value().ptr()) : "<none>");
      }
      if (const Assignment* assign = Cast<Assignment>(node)) {
        return "assign " + assign->variable() + " = " + dump(assign->value().ptr()) +
               (assign->is_default() ? " !default" : "") + (assign->is_global() ? " !global" : "");
      }
      if (const Comment* comment = Cast<Comment>(node)) {
        return std::string("comment") + (comment->is_important() ? "[important] " : " ") +
               dump(comment->text().ptr());
      }
      if (const If* branch = Cast<If>(node)) return "if " + dump(branch->predicate().ptr());
      if (const For* loop = Cast<For>(node)) {
        // The word between the bounds carries the inclusive flag: "through" includes the upper
        // bound, "to" stops before it.
        return "for " + loop->variable() + " from " + dump(loop->lower_bound().ptr()) +
               (loop->is_inclusive() ? " through " : " to ") + dump(loop->upper_bound().ptr());
      }
      if (const Each* loop = Cast<Each>(node)) {
        std::string names;
        for (const std::string& name : loop->variables()) names += (names.empty() ? "" : ", ") + name;
        return "each " + names + " in " + dump(loop->list().ptr());
      }
      if (const While* loop = Cast<While>(node)) return "while " + dump(loop->predicate().ptr());
      if (const Definition* def = Cast<Definition>(node)) {
        // A definition of any kind other than MIXIN is labelled as a function.
        return std::string(def->definition_kind() == Definition_Kind::MIXIN ? "mixin " : "function ") +
               def->name() + dump_parameters(def->parameters().ptr());
      }
      if (const Mixin_Call* call = Cast<Mixin_Call>(node)) {
        return "include " + call->name() + dump_arguments(call->arguments().ptr());
      }
      if (const Return* ret = Cast<Return>(node)) return "return " + dump(ret->value().ptr());
      if (const Error* error = Cast<Error>(node)) return "error " + dump(error->message().ptr());
      if (const Warning* warning = Cast<Warning>(node)) return "warn " + dump(warning->message().ptr());
      if (const Debug* debug = Cast<Debug>(node)) return "debug " + dump(debug->value().ptr());
      if (Cast<Content>(node)) return "content";
      if (const Extension* extend = Cast<Extension>(node)) return "extend " + selector_text(extend->selector().ptr());
      if (const Import* import = Cast<Import>(node)) {
        // Plain imports follow the keyword in list order, and the media queries come last if there
        // are any. An Import_Stub is a separate statement with its own label and path.
        std::string out = "import";
        for (const Expression_Obj& plain : import->plain_imports()) out += " " + dump(plain.ptr());
        if (import->media_queries()) out += " media " + import->media_queries()->to_string();
        return out;
      }
      if (const Import_Stub* stub = Cast<Import_Stub>(node)) return "import-stub " + stub->import_path();
      if (const Media_Block* media = Cast<Media_Block>(node)) {
        return "media " + (media->media_queries() ? media->media_queries()->to_string() : std::string());
      }
      if (const Directive* directive = Cast<Directive>(node)) {
        std::string out = "directive " + directive->keyword();
        if (directive->selector()) out += " " + selector_text(directive->selector().ptr());
        if (directive->value()) out += " " + dump(directive->value().ptr());
        return out;
      }
      // These two lines leave out the condition and the query, so differences there do not show in
      // a dump. The printers in selector_query_test.cpp write them out instead.
      if (Cast<Supports_Block>(node)) return "supports";
      if (Cast<At_Root_Block>(node)) return "at-root";
      return "<statement>";
    }

  }

  std::string dump(const AST_Node* node)
  {
    // Callers can pass a missing child without checking it first. The angle brackets set it apart
    // from the Sass value null, which prints as "null".
    if (!node) return "<null>";
    if (const Binary_Expression* binary = Cast<Binary_Expression>(node)) {
      // The operator comes first and each operation has parentheses, so 1 + 2 * 3 with the product
      // nested on the right reads "(+ 1 (* 2 3))". A "~" after the operator marks a delayed
      // operation, as in "(/~ 1 2)".
      return std::string("(") + operator_text(binary->optype()) + (binary->is_delayed() ? "~ " : " ") +
             dump(binary->left().ptr()) + " " + dump(binary->right().ptr()) + ")";
    }
    if (const Unary_Expression* unary = Cast<Unary_Expression>(node)) {
      return std::string("(") + unary_text(unary->op()) + (unary->is_delayed() ? "~ " : " ") +
             dump(unary->operand().ptr()) + ")";
    }
    if (const Number* number = Cast<Number>(node)) {
      return number_text(number->value()) + number->unit_text();
    }
    if (const Color* color = Cast<Color>(node)) {
      return "rgba(" + number_text(color->r()) + "," + number_text(color->g()) + "," +
             number_text(color->b()) + "," + number_text(color->a()) + ")'" + color->disp() + "'";
    }
    if (const String_Quoted* quoted = Cast<String_Quoted>(node)) {
      // A quote mark of zero adds nothing after the "q". The value x gives q'"x" with a single
      // quote as its mark and q"x" with none, so the two remain distinct. This test must stay
      // ahead of the String_Constant one, whose text has no place for the mark.
      std::string mark = quoted->quote_mark() ? std::string(1, quoted->quote_mark()) : "";
      return "q" + mark + "\"" + quoted->value() + "\"";
    }
    if (const String_Constant* text = Cast<String_Constant>(node)) return "'" + text->value() + "'";
    if (const String_Schema* schema = Cast<String_Schema>(node)) {
      std::string out = "#[";
      bool first = true;
      for (const Expression_Obj& part : schema->elements()) {
        if (!first) out += " ";
        first = false;
        // Braces mark interpolated parts: the constant a followed by an interpolated variable
        // named b gives "#['a' {b}]".
        out += part->is_interpolant() ? "{" + dump(part.ptr()) + "}" : dump(part.ptr());
      }
      return out + "]";
    }
    if (const List* list = Cast<List>(node)) {
      // A separator that is neither comma nor space is tagged "map". The tag is written even for
      // an empty list, so "(sp)" and "(cm)" can be told apart, and square brackets replace the
      // round ones for a bracketed list.
      const char* tag = list->separator() == List_Separator::COMMA ? "cm"
                      : list->separator() == List_Separator::SPACE ? "sp" : "map";
      std::string out = std::string(list->is_bracketed() ? "[" : "(") + tag;
      for (const Expression_Obj& item : list->elements()) out += " " + dump(item.ptr());
      return out + (list->is_bracketed() ? "]" : ")");
    }
    if (const Variable* variable = Cast<Variable>(node)) return variable->name();
    if (const Boolean* boolean = Cast<Boolean>(node)) return boolean->value() ? "true" : "false";
    if (Cast<Null>(node)) return "null";
    if (Cast<Parent_Selector>(node)) return "&";
    if (const Function_Call* call = Cast<Function_Call>(node)) {
      return call->name() + dump_arguments(call->arguments().ptr());
    }
    if (const Function_Call_Schema* call = Cast<Function_Call_Schema>(node)) {
      return dump(call->name().ptr()) + dump_arguments(call->arguments().ptr());
    }
    if (const Argument* argument = Cast<Argument>(node)) {
      std::string out = argument->name().empty() ? "" : argument->name() + ": ";
      out += dump(argument->value().ptr());
      if (argument->is_rest()) out += "...";
      if (argument->is_keyword()) out += "...kw";
      return out;
    }
    if (const Parameter* parameter = Cast<Parameter>(node)) {
      std::string out = parameter->name();
      if (parameter->default_value()) out += ": " + dump(parameter->default_value().ptr());
      if (parameter->is_rest()) out += "...";
      return out;
    }
    // Blocks have to be caught before the general statement test, because statement_line has no
    // case for them and would return "<statement>".
    if (const Block* block = Cast<Block>(node)) return dump_block(block);
    if (const Statement* statement = Cast<Statement>(node)) return statement_line(statement);
    return node->to_string();
  }

  std::string dump_block(const Block* block, int depth)
  {
    std::string out;
    std::string indent(depth * 2, ' ');
    for (const Statement_Obj& statement : block->elements()) {
      out += indent + statement_line(statement.ptr()) + "\n";
      // Both branches are labelled at the indentation of the "if" line, with their statements one
      // level deeper, and a label is left out when its block is missing. The continue keeps the
      // general case below from printing the first branch a second time.
      if (const If* branch = Cast<If>(statement.ptr())) {
        if (branch->block()) out += indent + "then\n" + dump_block(branch->block().ptr(), depth + 1);
        if (branch->else_block()) out += indent + "else\n" + dump_block(branch->else_block().ptr(), depth + 1);
        continue;
      }
      if (const Has_Block* owner = Cast<Has_Block>(statement.ptr())) {
        // The recursion goes one level deeper, which adds two spaces per level. A holder without a
        // block adds only its own line.
        if (owner->block()) out += dump_block(owner->block().ptr(), depth + 1);
      }
    }
    return out;
  }

}
