/*
 * Gives the expression, call, parameter, @supports and @at-root nodes their comparison, hashing
 * and order checks. Comparing or hashing a node descends to its operands through their own virtual
 * methods. A hash worked out on first use stays in hash_, where 0 means not yet computed, and the
 * setters that replace an operand or the arguments put it back to 0. Argument and parameter lists
 * are checked one element at a time, with flags carrying what came before, so elements must be
 * appended in source order. The @supports and @at-root methods only answer questions and change no
 * node.
 */
#include "ast/expressions.hpp"

#include <vector>

#include "base/utilities.hpp"

namespace Sass {

  Binary_Expression::Binary_Expression(const Source_Span& pstate, Operator_Record op, Expression_Obj left,
                                       Expression_Obj right)
    : PreValue(pstate), op_(op), left_(left), right_(right), hash_(0) {}

  // Operator chains nest to the left, as deep as the input is long: the
  // walks below go down the left spine in a loop instead of recursing.

  bool Binary_Expression::operator==(const Expression& rhs) const
  {
    const Binary_Expression* a = this;
    const Binary_Expression* b = exact_cast<Binary_Expression>(&rhs);
    while (b) {
      // A missing operand on either side makes the two unequal, so an incomplete node does not
      // even equal itself.
      if (!a->right_ || !b->right_ || !(*a->right_ == *b->right_)) return false;
      if (!a->left_ || !b->left_) return false;
      const Binary_Expression* next_a = exact_cast<Binary_Expression>(a->left_.ptr());
      const Binary_Expression* next_b = exact_cast<Binary_Expression>(b->left_.ptr());
      // At least one left operand is no longer a binary expression, so its own comparison settles
      // the rest. For a + b + c against the same, the loop compares c with c and b with b, then
      // this line compares a with a.
      if (!next_a || !next_b) return *a->left_ == *b->left_;
      a = next_a;
      b = next_b;
    }
    return false;
  }

  uint32_t Binary_Expression::hash() const
  {
    if (hash_ != 0) return hash_;
    std::vector<const Binary_Expression*> spine;
    // Collects the nodes still to be hashed, from this one down; a left operand that already has
    // its hash, or is not a binary expression, ends the walk.
    for (const Binary_Expression* node = this; node && node->hash_ == 0;
         node = exact_cast<Binary_Expression>(node->left_.ptr())) {
      spine.push_back(node);
    }
    // Deepest node first, so that the call to left_->hash() finds a kept value instead of
    // descending the chain. In a + b + c the node a + b is hashed before the whole. A missing
    // operand counts as 0.
    for (auto it = spine.rbegin(); it != spine.rend(); ++it) {
      const Binary_Expression* node = *it;
      uint32_t h = Hashing::of_word(static_cast<uint32_t>(node->op_.kind));
      h = Hashing::combine(h, node->left_ ? node->left_->hash() : 0);
      h = Hashing::combine(h, node->right_ ? node->right_->hash() : 0);
      node->hash_ = h;
    }
    return hash_;
  }

  // Recurses only into right operands. The loop stops at the node whose left operand is not a
  // binary expression, and that last operand is marked after it.
  void Binary_Expression::set_delayed(bool delayed)
  {
    Binary_Expression* node = this;
    while (true) {
      if (node->right_) node->right_->set_delayed(delayed);
      node->delayed_ = delayed;
      Binary_Expression* left = exact_cast<Binary_Expression>(node->left_.ptr());
      if (!left) break;
      node = left;
    }
    if (node->left_) node->left_->set_delayed(delayed);
  }

  // Asks only about the two outer ends; an operand in the middle of a chain is not consulted.
  bool Binary_Expression::has_interpolant() const { return is_left_interpolant() || is_right_interpolant(); }

  // Follows left operands until a node is itself flagged as an interpolant or the leftmost operand
  // can answer. A missing operand gives false.
  bool Binary_Expression::is_left_interpolant() const
  {
    const Binary_Expression* node = this;
    while (!node->interpolant_) {
      if (!node->left_) return false;
      const Binary_Expression* left = exact_cast<Binary_Expression>(node->left_.ptr());
      if (!left) return node->left_->is_left_interpolant();
      node = left;
    }
    return true;
  }

  // The mirror of the left walk, down the right operands, so a chain nested to the left usually
  // ends it after one step.
  bool Binary_Expression::is_right_interpolant() const
  {
    const Binary_Expression* node = this;
    while (!node->interpolant_) {
      if (!node->right_) return false;
      const Binary_Expression* right = exact_cast<Binary_Expression>(node->right_.ptr());
      if (!right) return node->right_->is_right_interpolant();
      node = right;
    }
    return true;
  }

  VELMORA_DEFINE_COPY(Binary_Expression)

  Unary_Expression::Unary_Expression(const Source_Span& pstate, Unary_Operator op, Expression_Obj operand)
    : Expression(pstate), op_(op), operand_(operand), hash_(0) {}

  // As with binary expressions, a missing operand on either side means unequal.
  bool Unary_Expression::operator==(const Expression& rhs) const
  {
    const Unary_Expression* other = exact_cast<Unary_Expression>(&rhs);
    return other && operand_ && other->operand_ && *operand_ == *other->operand_;
  }

  uint32_t Unary_Expression::hash() const
  {
    if (hash_ != 0) return hash_;
    uint32_t h = Hashing::of_word(static_cast<uint32_t>(op_));
    hash_ = Hashing::combine(h, operand_ ? operand_->hash() : 0);
    return hash_;
  }

  VELMORA_DEFINE_COPY(Unary_Expression)

  Argument::Argument(const Source_Span& pstate, Expression_Obj value, const std::string& name, bool is_rest,
                     bool is_keyword)
    : Expression(pstate), value_(value), name_(name), is_rest_(is_rest), is_keyword_(is_keyword), hash_(0)
  {
    check_rest_name();
  }

  // Run by both the constructor and copy(), so no path through them yields a rest argument that
  // also has a name.
  void Argument::check_rest_name() const
  {
    if (!name_.empty() && is_rest_) throw_syntax_error("variable-length argument may not be passed by name", pstate());
  }

  // The rest and keyword flags take no part, here or in the hash; the name and the value decide.
  // An argument without a value equals nothing.
  bool Argument::operator==(const Expression& rhs) const
  {
    const Argument* other = exact_cast<Argument>(&rhs);
    return other && name_ == other->name_ && value_ && other->value_ && *value_ == *other->value_;
  }

  uint32_t Argument::hash() const
  {
    if (hash_ != 0) return hash_;
    hash_ = Hashing::combine(Hashing::of_text(name_), value_ ? value_->hash() : 0);
    return hash_;
  }

  void Argument::set_delayed(bool delayed)
  {
    if (value_) value_->set_delayed(delayed);
    delayed_ = delayed;
  }

  // Written out instead of using the copy macro so that the check runs before anything is
  // allocated. clone() goes through here and so repeats it too.
  Argument* Argument::copy() const
  {
    check_rest_name();
    return new Argument(*this);
  }

  Argument* Argument::clone() const
  {
    Argument* cloned = copy();
    cloned->clone_children();
    return cloned;
  }

  Arguments::Arguments(const Source_Span& pstate, size_t capacity)
    : Expression(pstate), Vectorized(capacity), has_named_(false), has_rest_(false), has_keyword_(false) {}

  void Arguments::set_delayed(bool delayed)
  {
    for (const Argument_Obj& argument : elements_) {
      if (argument) argument->set_delayed(delayed);
    }
    delayed_ = delayed;
  }

  // Needs a non-null argument. Each check comes before its flag is set, so a refused argument
  // leaves the flags as they were. The sequence 1, $a: 2, $b... passes; a further positional 3 is
  // then refused for following the rest argument, since has_rest_ is tested before has_named_.
  void Arguments::after_append(const Argument_Obj& argument)
  {
    const Source_Span& span = argument->pstate();
    if (!argument->name().empty()) {
      // Only a keyword-rest argument bars a named one; a named argument may still follow a plain
      // rest argument.
      if (has_keyword_) throw_syntax_error("named arguments must precede variable-length argument", span);
      has_named_ = true;
    }
    else if (argument->is_rest()) {
      if (has_rest_) throw_syntax_error("functions and mixins may only be called with one variable-length argument", span);
      if (has_keyword_) throw_syntax_error("only keyword arguments may follow variable arguments", span);
      has_rest_ = true;
    }
    else if (argument->is_keyword()) {
      if (has_keyword_) throw_syntax_error("functions and mixins may only be called with one keyword argument", span);
      has_keyword_ = true;
    }
    else {
      if (has_rest_) throw_syntax_error("ordinal arguments must precede variable-length arguments", span);
      if (has_named_) throw_syntax_error("ordinal arguments must precede named arguments", span);
    }
  }

  VELMORA_DEFINE_COPY(Arguments)

  Function_Call::Function_Call(const Source_Span& pstate, const std::string& name, Arguments_Obj arguments)
    : PreValue(pstate, Expression_Kind::FUNCTION_CALL), name_(name), arguments_(arguments),
      by_call_builtin_(false), site_flags_(0), site_span_known_(false), cookie_(nullptr), hash_(0) {}

  // Compares name and arguments in order, each argument with its own name. A missing list counts
  // as empty, and hash() agrees, since both leave the hash of the name alone. The function value
  // is not compared.
  bool Function_Call::operator==(const Expression& rhs) const
  {
    const Function_Call* other = exact_cast<Function_Call>(&rhs);
    if (!other || name_ != other->name_) return false;
    size_t count = arguments_ ? arguments_->length() : 0;
    size_t other_count = other->arguments_ ? other->arguments_->length() : 0;
    if (count != other_count) return false;
    for (size_t i = 0; i < count; ++i) {
      if (!(*arguments_->at(i) == *other->arguments_->at(i))) return false;
    }
    return true;
  }

  uint32_t Function_Call::hash() const
  {
    if (hash_ != 0) return hash_;
    uint32_t h = Hashing::of_text(name_);
    if (arguments_) {
      for (const Argument_Obj& argument : arguments_->elements()) h = Hashing::combine(h, argument->hash());
    }
    hash_ = h;
    return h;
  }

  VELMORA_DEFINE_COPY(Function_Call)

  VELMORA_DEFINE_COPY(Function_Call_Schema)

  bool Variable::operator==(const Expression& rhs) const
  {
    const Variable* other = exact_cast<Variable>(&rhs);
    return other && name_ == other->name_;
  }

  VELMORA_DEFINE_COPY(Variable)

  VELMORA_DEFINE_COPY(Parameter)

  void Parameters::after_append(const Parameter_Obj& parameter)
  {
    const Source_Span span = parameter->pstate();
    if (parameter->default_value()) {
      if (has_rest_) throw_syntax_error("optional parameters may not be combined with variable-length parameters", span);
      has_optional_ = true;
    }
    else if (parameter->is_rest()) {
      if (has_rest_) throw_syntax_error("functions and mixins cannot have more than one variable-length parameter", span);
      has_rest_ = true;
    }
    else {
      if (has_rest_) throw_syntax_error("required parameters must precede variable-length parameters", span);
      if (has_optional_) throw_syntax_error("required parameters must precede optional parameters", span);
    }
  }

  VELMORA_DEFINE_COPY(Parameters)

  VELMORA_DEFINE_COPY(Media_Query_Expression)

  VELMORA_DEFINE_COPY(Media_Query)

  bool Supports_Operator::needs_parens(const Supports_Condition_Obj& condition) const
  {
    if (exact_cast<Supports_Negation>(condition.ptr())) return true;
    const Supports_Operator* other = exact_cast<Supports_Operator>(condition.ptr());
    return other && other->op_ != op_;
  }

  VELMORA_DEFINE_COPY(Supports_Operator)

  bool Supports_Negation::needs_parens(const Supports_Condition_Obj& condition) const
  {
    return exact_cast<Supports_Negation>(condition.ptr()) || exact_cast<Supports_Operator>(condition.ptr());
  }

  VELMORA_DEFINE_COPY(Supports_Negation)

  VELMORA_DEFINE_COPY(Supports_Declaration)

  VELMORA_DEFINE_COPY(Supports_Interpolation)

  bool At_Root_Query::exclude(const std::string& name) const
  {
    // Any feature other than "with", a missing one included, is read as "without".
    bool with = feature_ && unquote_text(feature_->to_string()) == "with";
    const List* names = Cast<List>(value_.ptr());
    // Without names to go by, "without" leaves only style rules and "with" leaves everything
    // except them.
    if (!value_ || (names && names->empty())) return with ? name != "rule" : name == "rule";
    bool found = false;
    if (names) {
      for (const Expression_Obj& item : names->elements()) {
        std::string text = item ? unquote_text(item->to_string()) : "";
        if (text == "all" || text == name) {
          found = true;
          break;
        }
      }
    }
    else {
      // A value that is not a list is compared as one whole text, so a single string "media
      // supports" matches neither name.
      std::string text = unquote_text(value_->to_string());
      found = text == "all" || text == name;
    }
    // The names list what to keep under "with" and what to leave under "without". For (without:
    // media), "media" gives true and "rule" false; for (with: rule), "rule" gives false and
    // "media" true; (with: all) leaves nothing.
    return with ? !found : found;
  }

  VELMORA_DEFINE_COPY(At_Root_Query)

}
