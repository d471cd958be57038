#ifndef VELMORA_AST_VALUES_HPP
#define VELMORA_AST_VALUES_HPP

#include <string>

#include "ast/node.hpp"
#include "base/units.hpp"

namespace Sass {

  class String : public Value {
  public:
    explicit String(const Source_Span& pstate) : Value(pstate, Expression_Kind::STRING) {}
    static std::string static_type_name() { return "string"; }
    std::string type_name() const override { return "string"; }

    virtual void rtrim() = 0;
    // Byte-wise order of the two nested-style texts.
    virtual bool operator<(const Expression& rhs) const;
  };

  class String_Constant : public String {
  public:
    // With the css flag set, escaped line breaks are removed from the text.
    // The text is taken by value: most callers hand over one made for the node.
    String_Constant(const Source_Span& pstate, std::string text, bool css = true);
    String_Constant(const Source_Span& pstate, const char* text);
    // The text of a lexed token, from its first byte up to `end`.
    String_Constant(const Source_Span& pstate, const char* begin, const char* end);
    String_Constant(const String_Constant& other) = default;

    static std::string static_type_name() { return "string"; }

    bool is_invisible() const override { return value_.empty() && quote_mark_ == 0; }
    bool operator==(const Expression& rhs) const override;
    uint32_t hash() const override;
    // Always quoted, with a mark chosen from the text.
    std::string inspect() const override;
    void rtrim() override;

    const std::string& value() const { return value_; }
    void set_value(const std::string& value)
    {
      value_ = value;
      hash_ = 0;
    }
    char quote_mark() const { return quote_mark_; }
    void quote_mark(char mark) { quote_mark_ = mark; }
    bool can_compress_whitespace() const { return can_compress_whitespace_; }
    void can_compress_whitespace(bool can) { can_compress_whitespace_ = can; }

    VELMORA_COPY_OPERATIONS(String_Constant)
    VELMORA_PERFORM_OPERATIONS()

  protected:
    mutable uint32_t hash_;
    char quote_mark_;
    bool can_compress_whitespace_;
    std::string value_;
  };

  // A string built from a possibly quoted text: the quotes are taken off and
  // remembered in `quote_mark`.
  class String_Quoted : public String_Constant {
  public:
    String_Quoted(const Source_Span& pstate, std::string text, char quote_mark = 0,
                  bool keep_escapes = false, bool skip_unquoting = false, bool strict = true,
                  bool css = true);
    String_Quoted(const String_Quoted& other) = default;

    VELMORA_COPY_OPERATIONS(String_Quoted)
    VELMORA_PERFORM_OPERATIONS()
  };

  // An interpolated string: its parts are text pieces and the expressions of
  // its "#{" interpolations.
  class String_Schema : public String, public Vectorized<Expression> {
  public:
    String_Schema(const Source_Span& pstate, size_t capacity = 0, bool css = true);
    String_Schema(const String_Schema& other) = default;

    bool operator==(const Expression& rhs) const override;
    uint32_t hash() const override { return elements_hash(); }
    // The first and last part are interpolations.
    bool is_left_interpolant() const override;
    bool is_right_interpolant() const override;
    void rtrim() override;
    bool has_interpolated_part() const;

    bool css() const { return css_; }
    void css(bool css) { css_ = css; }

    VELMORA_COPY_OPERATIONS(String_Schema)
    VELMORA_PERFORM_OPERATIONS()

  protected:
    bool css_;
  };

  class Number : public Value, public Units {
  public:
    // The unit text is cut at "*" and "/": pieces before the first "/" are
    // numerators, the rest denominators.
    Number(const Source_Span& pstate, double value, const std::string& unit_text, bool zero = true);
    Number(const Source_Span& pstate, double value)
      : Value(pstate, Expression_Kind::NUMBER), value_(value), zero_(true), hash_(0) {}
    explicit Number(const Number* other);
    Number(const Number& other) = default;
    // A copy of `other` at the position of `at`, taken as `at` stores it.
    Number(Span_Of at, const Number& other)
      : Value(at, Expression_Kind::NUMBER), Units(other), value_(other.value_), zero_(other.zero_),
        hash_(other.hash_)
    {
      delayed_ = other.delayed_;
      expanded_ = other.expanded_;
      interpolant_ = other.interpolant_;
    }
    // A result of `value` in `units` (none when not given) at the position
    // of `at`, which keeps the flags of the operand `like`.
    Number(Span_Of at, const Number& like, double value)
      : Value(at, Expression_Kind::NUMBER), value_(value), zero_(like.zero_), hash_(0)
    {
      delayed_ = like.delayed_;
      expanded_ = like.expanded_;
      interpolant_ = like.interpolant_;
    }
    Number(Span_Of at, const Number& like, double value, const Units& units)
      : Value(at, Expression_Kind::NUMBER), Units(units), value_(value), zero_(like.zero_), hash_(0)
    {
      delayed_ = like.delayed_;
      expanded_ = like.expanded_;
      interpolant_ = like.interpolant_;
    }

    // Makes this number, held by no one else and already in the result's
    // units, the result the constructors above would make of `value` and `like`.
    void become_result(Span_Of at, const Number& like, double value)
    {
      pstate(at);
      value_ = value;
      zero_ = like.zero_;
      hash_ = 0;
      delayed_ = like.delayed_;
      expanded_ = like.expanded_;
      interpolant_ = like.interpolant_;
    }

    static std::string static_type_name() { return "number"; }
    std::string type_name() const override { return "number"; }

    bool operator==(const Expression& rhs) const override;
    virtual bool operator==(const Number& rhs) const;
    // Raises Exception::IncompatibleUnits for units of different classes.
    virtual bool operator<(const Number& rhs) const;
    uint32_t hash() const override;

    // Cancels convertible numerator/denominator pairs, scaling the value.
    void normalize();

    double value() const { return value_; }
    void value(double value)
    {
      value_ = value;
      hash_ = 0;
    }
    bool zero() const { return zero_; }
    void zero(bool zero) { zero_ = zero; }
    // Call after changing the unit lists directly.
    void units_changed() { hash_ = 0; }

    VELMORA_COPY_OPERATIONS(Number)
    VELMORA_PERFORM_OPERATIONS()

  protected:
    double value_;
    bool zero_;
    mutable uint32_t hash_;
  };

  class Color : public Value {
  public:
    Color(const Source_Span& pstate, double r, double g, double b, double a, const std::string& disp);
    Color(const Source_Span& pstate, double r, double g, double b, double a = 1)
      : Value(pstate, Expression_Kind::COLOR), r_(r), g_(g), b_(b), a_(a), hash_(0) {}
    explicit Color(const Color* other);
    Color(const Color& other) = default;

    static std::string static_type_name() { return "color"; }
    std::string type_name() const override { return "color"; }

    bool operator==(const Expression& rhs) const override;
    uint32_t hash() const override;

    double r() const { return r_; }
    double g() const { return g_; }
    double b() const { return b_; }
    double a() const { return a_; }
    void r(double r)
    {
      r_ = r;
      hash_ = 0;
    }
    void g(double g)
    {
      g_ = g;
      hash_ = 0;
    }
    void b(double b)
    {
      b_ = b;
      hash_ = 0;
    }
    void a(double a)
    {
      a_ = a;
      hash_ = 0;
    }
    const std::string& disp() const { return disp_; }
    void disp(const std::string& disp) { disp_ = disp; }

    VELMORA_COPY_OPERATIONS(Color)
    VELMORA_PERFORM_OPERATIONS()

  protected:
    double r_;
    double g_;
    double b_;
    double a_;
    std::string disp_;
    mutable uint32_t hash_;
  };

  class Boolean : public Value {
  public:
    Boolean(const Source_Span& pstate, bool value);
    Boolean(const Boolean& other) = default;

    static std::string static_type_name() { return "bool"; }
    std::string type_name() const override { return "bool"; }
    bool as_bool() const override { return value_; }
    bool is_false() const override { return !value_; }

    bool operator==(const Expression& rhs) const override;
    uint32_t hash() const override;

    bool value() const { return value_; }

    VELMORA_COPY_OPERATIONS(Boolean)
    VELMORA_PERFORM_OPERATIONS()

  protected:
    bool value_;
    mutable uint32_t hash_;
  };

  class Null : public Value {
  public:
    explicit Null(const Source_Span& pstate) : Value(pstate, Expression_Kind::NULL_VAL) {}
    Null(const Null& other) = default;

    static std::string static_type_name() { return "null"; }
    std::string type_name() const override { return "null"; }
    bool as_bool() const override { return false; }
    bool is_invisible() const override { return true; }
    bool is_false() const override { return true; }

    bool operator==(const Expression& rhs) const override;
    uint32_t hash() const override { return 0xFFFFFFFFu; }

    VELMORA_COPY_OPERATIONS(Null)
    VELMORA_PERFORM_OPERATIONS()
  };

  class List : public Value, public Vectorized<Expression, List> {
  public:
    List(const Source_Span& pstate, size_t capacity = 0, List_Separator separator = List_Separator::SPACE,
         bool is_arglist = false, bool is_bracketed = false);
    List(const List& other) = default;

    static std::string static_type_name() { return "list"; }
    std::string type_name() const override { return is_arglist_ ? "arglist" : "list"; }
    bool is_invisible() const override { return empty() && !is_bracketed_; }

    bool operator==(const Expression& rhs) const override;
    uint32_t hash() const override;

    // For an argument list, the number of leading positional arguments.
    virtual size_t size() const;
    // An argument of an argument list stands for its value.
    Expression_Obj value_at(size_t index) const;

    // The separator as written between elements.
    std::string separator_text() const;

    List_Separator separator() const { return separator_; }
    void separator(List_Separator separator)
    {
      separator_ = separator;
      hash_ = 0;
    }
    bool is_arglist() const { return is_arglist_; }
    void is_arglist(bool is_arglist) { is_arglist_ = is_arglist; }
    bool is_bracketed() const { return is_bracketed_; }
    void is_bracketed(bool is_bracketed)
    {
      is_bracketed_ = is_bracketed;
      hash_ = 0;
    }
    bool from_selector() const { return from_selector_; }
    void from_selector(bool from_selector) { from_selector_ = from_selector; }

    VELMORA_COPY_OPERATIONS(List)
    VELMORA_PERFORM_OPERATIONS()

  protected:
    friend class Vectorized<Expression, List>;
    // A changed list is evaluated again.
    void after_append(const Expression_Obj&) { expanded_ = false; }

    List_Separator separator_;
    bool is_arglist_;
    bool is_bracketed_;
    bool from_selector_;
  };

  class Map : public Value, public Hashed {
  public:
    Map(const Source_Span& pstate, size_t capacity = 0);
    Map(const Map& other) = default;

    static std::string static_type_name() { return "map"; }
    std::string type_name() const override { return "map"; }
    bool is_invisible() const override { return empty(); }

    bool operator==(const Expression& rhs) const override;
    uint32_t hash() const override;

    // A comma list of (key value) space lists, in key order.
    List_Obj to_list(const Source_Span& pstate) const;

    VELMORA_COPY_OPERATIONS(Map)
    VELMORA_PERFORM_OPERATIONS()

  protected:
    // A changed map is evaluated again.
    void after_insert(const Expression_Obj&, const Expression_Obj&) override { expanded_ = false; }
  };

  // A function as a value.
  class Function : public Value {
  public:
    Function(const Source_Span& pstate, Definition_Obj definition, bool is_css);
    Function(const Function& other);
    ~Function() override;

    std::string type_name() const override { return "function"; }
    bool is_invisible() const override { return true; }

    // Same definition object, same css flag.
    bool operator==(const Expression& rhs) const override;

    Definition_Obj definition() const;
    bool is_css() const { return is_css_; }

    VELMORA_COPY_OPERATIONS(Function)
    VELMORA_PERFORM_OPERATIONS()

  protected:
    Definition_Obj definition_;
    bool is_css_;
  };

  // Values that carry a message for the flat interface.
  class Error_Value : public Value {
  public:
    Error_Value(const Source_Span& pstate, const std::string& message)
      : Value(pstate, Expression_Kind::NONE), message_(message) {}
    Error_Value(const Error_Value& other) = default;

    bool operator==(const Expression& rhs) const override;

    const std::string& message() const { return message_; }

    VELMORA_COPY_OPERATIONS(Error_Value)
    VELMORA_PERFORM_OPERATIONS()

  protected:
    std::string message_;
  };

  class Warning_Value : public Value {
  public:
    Warning_Value(const Source_Span& pstate, const std::string& message)
      : Value(pstate, Expression_Kind::NONE), message_(message) {}
    Warning_Value(const Warning_Value& other) = default;

    bool operator==(const Expression& rhs) const override;

    const std::string& message() const { return message_; }

    VELMORA_COPY_OPERATIONS(Warning_Value)
    VELMORA_PERFORM_OPERATIONS()

  protected:
    std::string message_;
  };

}

#endif
