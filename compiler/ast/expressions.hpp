#ifndef VELMORA_AST_EXPRESSIONS_HPP
#define VELMORA_AST_EXPRESSIONS_HPP

#include <memory>
#include <string>

#include "ast/node.hpp"
#include "ast/values.hpp"
#include "base/exceptions.hpp"

namespace Sass {

  // The operator of a binary expression and the spacing around it in the source.
  struct Operator_Record {
    Operator_Record(Operator_Kind kind = Operator_Kind::ADD, bool ws_before = false, bool ws_after = false)
      : kind(kind), ws_before(ws_before), ws_after(ws_after) {}
    Operator_Kind kind;
    bool ws_before;
    bool ws_after;
  };

  class Binary_Expression : public PreValue {
  public:
    Binary_Expression(const Source_Span& pstate, Operator_Record op, Expression_Obj left, Expression_Obj right);
    Binary_Expression(const Binary_Expression& other) = default;

    // The operator takes no part: a + b equals a - b (the hash tells them apart).
    bool operator==(const Expression& rhs) const override;
    uint32_t hash() const override;
    // Marks the whole division chain as written.
    void set_delayed(bool delayed) override;
    bool has_interpolant() const override;
    bool is_left_interpolant() const override;
    bool is_right_interpolant() const override;

    const Operator_Record& op() const { return op_; }
    Operator_Kind optype() const { return op_.kind; }
    const Expression_Obj& left() const { return left_; }
    const Expression_Obj& right() const { return right_; }

    VELMORA_COPY_OPERATIONS(Binary_Expression)
    VELMORA_PERFORM_OPERATIONS()

  protected:
    Operator_Record op_;
    Expression_Obj left_;
    Expression_Obj right_;
    mutable uint32_t hash_;
  };

  enum class Unary_Operator : uint32_t {
    PLUS = 0,
    MINUS = 1,
    NOT = 2,
    SLASH = 3
  };

  class Unary_Expression : public Expression {
  public:
    Unary_Expression(const Source_Span& pstate, Unary_Operator op, Expression_Obj operand);
    Unary_Expression(const Unary_Expression& other) = default;

    // The operator takes no part, as for binary expressions.
    bool operator==(const Expression& rhs) const override;
    uint32_t hash() const override;

    Unary_Operator op() const { return op_; }
    const Expression_Obj& operand() const { return operand_; }
    Expression_Obj set_operand(Expression_Obj operand)
    {
      operand_ = operand;
      hash_ = 0;
      return operand_;
    }

    VELMORA_COPY_OPERATIONS(Unary_Expression)
    VELMORA_PERFORM_OPERATIONS()

  protected:
    Unary_Operator op_;
    Expression_Obj operand_;
    mutable uint32_t hash_;
  };

  class Argument : public Expression {
  public:
    // Refuses a rest argument with a name.
    Argument(const Source_Span& pstate, Expression_Obj value, const std::string& name = "",
             bool is_rest = false, bool is_keyword = false);
    Argument(const Argument& other) = default;

    bool operator==(const Expression& rhs) const override;
    uint32_t hash() const override;
    void set_delayed(bool delayed) override;

    const Expression_Obj& value() const { return value_; }
    void value(Expression_Obj value)
    {
      value_ = value;
      hash_ = 0;
    }
    const std::string& name() const { return name_; }
    bool is_rest() const { return is_rest_; }
    bool is_keyword() const { return is_keyword_; }

    // The copy repeats the constructor's check.
    Argument* copy() const override;
    Argument* clone() const override;
    Node_Class node_class() const override { return Node_Class::Argument; }
    VELMORA_PERFORM_OPERATIONS()

  protected:
    void check_rest_name() const;

    Expression_Obj value_;
    std::string name_;
    bool is_rest_;
    bool is_keyword_;
    mutable uint32_t hash_;
  };

  // Appending checks the order of positional, named, rest and keyword-rest arguments.
  class Arguments : public Expression, public Vectorized<Argument, Arguments> {
  public:
    explicit Arguments(const Source_Span& pstate, size_t capacity = 0);
    Arguments(const Arguments& other) = default;

    uint32_t hash() const override { return elements_hash(); }
    void set_delayed(bool delayed) override;

    bool has_named() const { return has_named_; }
    bool has_rest() const { return has_rest_; }
    bool has_keyword() const { return has_keyword_; }

    VELMORA_COPY_OPERATIONS(Arguments)
    VELMORA_PERFORM_OPERATIONS()

  protected:
    friend class Vectorized<Argument, Arguments>;
    void after_append(const Argument_Obj& argument);

    bool has_named_;
    bool has_rest_;
    bool has_keyword_;
  };

  class Environment;

  // Where a lookup of one name from one frame ended last time. Only the
  // frames read and write it: they stamp every frame and count the changes
  // that could make a kept answer stale, and check both before using it.
  struct Slot_Cache {
    const Environment* frame = nullptr;
    uint64_t stamp = 0;
    uint64_t epoch = 0;
    AST_Node_Obj* slot = nullptr;
  };

  class Function_Call : public PreValue {
  public:
    Function_Call(const Source_Span& pstate, const std::string& name, Arguments_Obj arguments);
    // A copy unpacks its own span: it may be given another.
    Function_Call(const Function_Call& other)
      : PreValue(other), name_(other.name_), arguments_(other.arguments_), function_value_(other.function_value_),
        by_call_builtin_(other.by_call_builtin_), site_flags_(other.site_flags_), site_span_known_(false),
        cookie_(other.cookie_), hash_(other.hash_), callee_key_(other.callee_key_)
    {
    }

    bool operator==(const Expression& rhs) const override;
    uint32_t hash() const override;

    const std::string& name() const { return name_; }
    const Arguments_Obj& arguments() const { return arguments_; }
    void arguments(Arguments_Obj arguments)
    {
      arguments_ = arguments;
      hash_ = 0;
      site_flags_ = 0;
    }

    // The span unpacked once: each call reads it for its trace and frame
    // entries, its messages and a built-in's nodes. Setting the span through
    // the call drops it; only the parser sets a call's span otherwise, before
    // any call.
    const Source_Span& site_span() const
    {
      if (!site_span_known_) {
        site_span_ = pstate();
        site_span_known_ = true;
      }
      return site_span_;
    }
    using PreValue::pstate;
    void pstate(const Source_Span& span)
    {
      PreValue::pstate(span);
      site_span_known_ = false;
    }
    void pstate(Span_Of from)
    {
      PreValue::pstate(from);
      site_span_known_ = false;
    }
    const Function_Obj& function_value() const { return function_value_; }
    void function_value(Function_Obj function)
    {
      function_value_ = function;
      hash_ = 0;
      site_flags_ = 0;
    }
    bool by_call_builtin() const { return by_call_builtin_; }
    void by_call_builtin(bool by_call) { by_call_builtin_ = by_call; }
    void* cookie() const { return cookie_; }
    void cookie(void* cookie) { cookie_ = cookie; }

    // What a call looks up, worked out on the node's first call since the
    // name never changes: the frame key ("name[f]", underscores read as
    // dashes), its hash, whether the name stays plain CSS whatever is
    // defined (the evaluator decides that), and the text its backtrace
    // entry ends with.
    struct Callee_Key {
      std::string key;
      uint32_t hash = 0;
      bool plain_css_name = false;
      bool is_call = false;
      bool is_if = false;
      // Borrowed by the trace entries of the node's calls.
      std::string trace_text;
      mutable Slot_Cache slot_cache;
    };
    const Callee_Key* callee_key() const { return callee_key_.get(); }
    void callee_key(std::shared_ptr<const Callee_Key> key) const { callee_key_ = std::move(key); }

    // What the evaluator learns of the arguments as written on the node's
    // first call, kept until they or the function value are replaced.
    enum Site_Flag : uint8_t {
      site_known = 1,
      site_positional = 2,
      // Already marked as not delayed: nothing marks a parsed argument
      // delayed again.
      site_undelayed = 4,
      // Positional, few enough to be evaluated one by one, and the call is
      // neither call() nor if() nor of a function value.
      site_direct = 8
    };
    uint8_t site_flags() const { return site_flags_; }
    void site_flags(uint8_t flags) const { site_flags_ = flags; }

    VELMORA_COPY_OPERATIONS(Function_Call)
    VELMORA_PERFORM_OPERATIONS()

  protected:
    std::string name_;
    Arguments_Obj arguments_;
    Function_Obj function_value_;
    bool by_call_builtin_;
    mutable uint8_t site_flags_;
    mutable bool site_span_known_;
    void* cookie_;
    mutable uint32_t hash_;
    mutable std::shared_ptr<const Callee_Key> callee_key_;
    mutable Source_Span site_span_;
  };

  // A call whose name holds interpolation.
  class Function_Call_Schema : public Expression {
  public:
    Function_Call_Schema(const Source_Span& pstate, String_Obj name, Arguments_Obj arguments)
      : Expression(pstate, false, false, false, Expression_Kind::STRING), name_(name), arguments_(arguments) {}
    Function_Call_Schema(const Function_Call_Schema& other) = default;

    const String_Obj& name() const { return name_; }
    const Arguments_Obj& arguments() const { return arguments_; }

    VELMORA_COPY_OPERATIONS(Function_Call_Schema)
    VELMORA_PERFORM_OPERATIONS()

  protected:
    String_Obj name_;
    Arguments_Obj arguments_;
  };

  class Variable : public PreValue {
  public:
    Variable(const Source_Span& pstate, std::string name)
      : PreValue(pstate, Expression_Kind::VARIABLE), name_(std::move(name)), hash_(Hashing::of_text(name_)) {}
    Variable(const Variable& other) = default;

    bool operator==(const Expression& rhs) const override;
    // Also the hash a frame files the name under, so lookups never hash it again.
    uint32_t hash() const override { return hash_; }
    uint32_t name_hash() const { return hash_; }

    const std::string& name() const { return name_; }
    Slot_Cache& slot_cache() const { return slot_cache_; }

    VELMORA_COPY_OPERATIONS(Variable)
    VELMORA_PERFORM_OPERATIONS()

  protected:
    std::string name_;
    uint32_t hash_;
    mutable Slot_Cache slot_cache_;
  };

  class Parameter : public AST_Node {
  public:
    Parameter(const Source_Span& pstate, const std::string& name, Expression_Obj default_value = {},
              bool is_rest = false)
      : AST_Node(pstate), name_(name), name_hash_(Hashing::of_text(name)), default_value_(default_value),
        is_rest_(is_rest)
    {
    }
    Parameter(const Parameter& other) = default;

    const std::string& name() const { return name_; }
    // The frame key hash of the name, taken once: every call binds it.
    uint32_t name_hash() const { return name_hash_; }
    const Expression_Obj& default_value() const { return default_value_; }
    bool is_rest() const { return is_rest_; }

    VELMORA_COPY_OPERATIONS(Parameter)
    VELMORA_PERFORM_OPERATIONS()

  protected:
    std::string name_;
    uint32_t name_hash_;
    Expression_Obj default_value_;
    bool is_rest_;
  };

  // Appending checks the order of required, optional and rest parameters.
  class Parameters : public AST_Node, public Vectorized<Parameter, Parameters> {
  public:
    explicit Parameters(const Source_Span& pstate)
      : AST_Node(pstate), Vectorized(), has_optional_(false), has_rest_(false) {}
    Parameters(const Parameters& other) = default;

    uint32_t hash() const override { return elements_hash(); }

    bool has_optional() const { return has_optional_; }
    bool has_rest() const { return has_rest_; }

    VELMORA_COPY_OPERATIONS(Parameters)
    VELMORA_PERFORM_OPERATIONS()

  protected:
    friend class Vectorized<Parameter, Parameters>;
    void after_append(const Parameter_Obj& parameter);

    bool has_optional_;
    bool has_rest_;
  };

  // One test of a media feature: "(feature: value)".
  class Media_Query_Expression : public Expression {
  public:
    Media_Query_Expression(const Source_Span& pstate, Expression_Obj feature, Expression_Obj value,
                           bool is_interpolated = false)
      : Expression(pstate), feature_(feature), value_(value), is_interpolated_(is_interpolated) {}
    Media_Query_Expression(const Media_Query_Expression& other) = default;

    const Expression_Obj& feature() const { return feature_; }
    const Expression_Obj& value() const { return value_; }
    bool is_interpolated() const { return is_interpolated_; }

    VELMORA_COPY_OPERATIONS(Media_Query_Expression)
    VELMORA_PERFORM_OPERATIONS()

  protected:
    Expression_Obj feature_;
    Expression_Obj value_;
    bool is_interpolated_;
  };

  // One query of a media-query list: its feature tests are joined by "and".
  class Media_Query : public Expression, public Vectorized<Media_Query_Expression> {
  public:
    Media_Query(const Source_Span& pstate, String_Obj media_type = {}, size_t capacity = 0,
                bool is_negated = false, bool is_restricted = false)
      : Expression(pstate), Vectorized<Media_Query_Expression>(capacity), media_type_(media_type),
        is_negated_(is_negated), is_restricted_(is_restricted) {}
    Media_Query(const Media_Query& other) = default;

    uint32_t hash() const override { return elements_hash(); }

    const String_Obj& media_type() const { return media_type_; }
    String_Obj set_media_type(String_Obj media_type)
    {
      media_type_ = media_type;
      return media_type_;
    }
    bool is_negated() const { return is_negated_; }
    void is_negated(bool negated) { is_negated_ = negated; }
    bool is_restricted() const { return is_restricted_; }
    void is_restricted(bool restricted) { is_restricted_ = restricted; }

    VELMORA_COPY_OPERATIONS(Media_Query)
    VELMORA_PERFORM_OPERATIONS()

  protected:
    String_Obj media_type_;
    bool is_negated_;
    bool is_restricted_;
  };

  // The abstract base of the @supports conditions.
  class Supports_Condition : public Expression {
  public:
    explicit Supports_Condition(const Source_Span& pstate) : Expression(pstate) {}
    // Whether an operand of this condition is printed in parentheses.
    virtual bool needs_parens(const Supports_Condition_Obj&) const { return false; }
  };

  enum class Supports_Operator_Code : uint32_t {
    AND = 0,
    OR = 1
  };

  class Supports_Operator : public Supports_Condition {
  public:
    Supports_Operator(const Source_Span& pstate, Supports_Condition_Obj left, Supports_Condition_Obj right,
                      Supports_Operator_Code op)
      : Supports_Condition(pstate), left_(left), right_(right), op_(op) {}
    Supports_Operator(const Supports_Operator& other) = default;

    bool needs_parens(const Supports_Condition_Obj& condition) const override;

    const Supports_Condition_Obj& left() const { return left_; }
    const Supports_Condition_Obj& right() const { return right_; }
    Supports_Operator_Code op() const { return op_; }

    VELMORA_COPY_OPERATIONS(Supports_Operator)
    VELMORA_PERFORM_OPERATIONS()

  protected:
    Supports_Condition_Obj left_;
    Supports_Condition_Obj right_;
    Supports_Operator_Code op_;
  };

  class Supports_Negation : public Supports_Condition {
  public:
    Supports_Negation(const Source_Span& pstate, Supports_Condition_Obj condition)
      : Supports_Condition(pstate), condition_(condition) {}
    Supports_Negation(const Supports_Negation& other) = default;

    bool needs_parens(const Supports_Condition_Obj& condition) const override;

    const Supports_Condition_Obj& condition() const { return condition_; }

    VELMORA_COPY_OPERATIONS(Supports_Negation)
    VELMORA_PERFORM_OPERATIONS()

  protected:
    Supports_Condition_Obj condition_;
  };

  // The test of one property and value.
  class Supports_Declaration : public Supports_Condition {
  public:
    Supports_Declaration(const Source_Span& pstate, Expression_Obj feature, Expression_Obj value)
      : Supports_Condition(pstate), feature_(feature), value_(value) {}
    Supports_Declaration(const Supports_Declaration& other) = default;

    const Expression_Obj& feature() const { return feature_; }
    const Expression_Obj& value() const { return value_; }

    VELMORA_COPY_OPERATIONS(Supports_Declaration)
    VELMORA_PERFORM_OPERATIONS()

  protected:
    Expression_Obj feature_;
    Expression_Obj value_;
  };

  // A condition given wholly by interpolation.
  class Supports_Interpolation : public Supports_Condition {
  public:
    Supports_Interpolation(const Source_Span& pstate, Expression_Obj value)
      : Supports_Condition(pstate), value_(value) {}
    Supports_Interpolation(const Supports_Interpolation& other) = default;

    const Expression_Obj& value() const { return value_; }

    VELMORA_COPY_OPERATIONS(Supports_Interpolation)
    VELMORA_PERFORM_OPERATIONS()

  protected:
    Expression_Obj value_;
  };

  // "(with: ...)" or "(without: ...)" of @at-root.
  class At_Root_Query : public Expression {
  public:
    At_Root_Query(const Source_Span& pstate, Expression_Obj feature = {}, Expression_Obj value = {})
      : Expression(pstate), feature_(feature), value_(value) {}
    At_Root_Query(const At_Root_Query& other) = default;

    // Whether a rule of this kind ("rule", "media", "supports" or a
    // directive keyword without its "@") is left by the @at-root.
    bool exclude(const std::string& name) const;

    const Expression_Obj& feature() const { return feature_; }
    const Expression_Obj& value() const { return value_; }

    VELMORA_COPY_OPERATIONS(At_Root_Query)
    VELMORA_PERFORM_OPERATIONS()

  protected:
    Expression_Obj feature_;
    Expression_Obj value_;
  };

}

#endif
