#ifndef VELMORA_AST_STATEMENTS_HPP
#define VELMORA_AST_STATEMENTS_HPP

#include <memory>
#include <string>
#include <vector>

#include "ast/expressions.hpp"
#include "ast/node.hpp"
#include "ast/values.hpp"
#include "base/backtrace.hpp"

struct Sass_Host_Function;

namespace Sass {

  class Environment;
  class Context;
  class Eval;

  // The expander's stack of enclosing selector lists, innermost last; entries may be null.
  typedef std::vector<Selector_List_Obj> Parent_Selector_Stack;

  // The function type of every built-in: the call's frame, the call site's
  // frame, the compile context, the signature text, the call's span, the
  // traces, the parent selectors and the calling evaluator. The caller takes
  // a handle to the result.
  typedef Expression* (*Builtin_Callback)(Environment& call_env, Environment& site_env, Context& ctx,
                                          const char* signature, const Source_Span& pstate, const Backtraces& traces,
                                          const Parent_Selector_Stack& selector_stack, Eval& eval);

  // One @import to resolve.
  class Import_Request {
  public:
    // Both paths are normalised; the base directory is cut from the context
    // path as given.
    Import_Request(const std::string& import_path, const std::string& context_path);
    Import_Request(const Import_Request& other) = default;
    Import_Request(Import_Request&& other) = default;
    Import_Request& operator=(const Import_Request& other) = default;
    Import_Request& operator=(Import_Request&& other) = default;

    std::string import_path;
    std::string context_path;
    std::string base_directory;
  };

  // A request and the path it resolved to (empty when nothing was found).
  class Resolved_Include : public Import_Request {
  public:
    Resolved_Include(const Import_Request& request, const std::string& resolved_path)
      : Import_Request(request), resolved_path(resolved_path) {}
    Resolved_Include(const Resolved_Include& other) = default;
    Resolved_Include(Resolved_Include&& other) = default;
    Resolved_Include& operator=(const Resolved_Include& other) = default;
    Resolved_Include& operator=(Resolved_Include&& other) = default;

    std::string resolved_path;
  };

  // Nothing hashes a block often enough to keep its hash.
  class Block : public Statement, public Vectorized<Statement, void, false> {
  public:
    Block(const Source_Span& pstate, size_t capacity = 0, bool is_root = false)
      : Statement(pstate), Vectorized(capacity)
    {
      is_root_ = is_root;
    }
    Block(Span_Of pstate, size_t capacity = 0, bool is_root = false)
      : Statement(pstate), Vectorized(capacity)
    {
      is_root_ = is_root;
    }
    Block(const Block& other) = default;

    uint32_t hash() const override { return elements_hash(); }
    bool has_content() const override;

    // Puts a statement in front of the others (ignored when empty).
    void prepend(const Statement_Obj& statement);

    bool is_root() const { return is_root_; }
    void is_root(bool is_root) { is_root_ = is_root; }
    // The expander's note on the expanded root of a sheet: every entry is a
    // rule with a settled body, whose fields it set as the bubbling pass
    // would, so that pass keeps the block as it is. Set once the block is
    // complete; nothing appends to it after.
    bool entries_settled() const { return settled_body_; }
    void entries_settled(bool settled) { settled_body_ = settled; }

    VELMORA_COPY_OPERATIONS(Block)
    VELMORA_PERFORM_OPERATIONS()
  };

  inline Block_Obj Has_Block::block() const { return block_; }

  // A rule body of declarations only, none with nested properties or ending
  // a group, each with a value that prints: the pass that lifts nested rules
  // out keeps such a body as it is.
  bool is_settled_body(const Block* block);

  class Ruleset : public Has_Block {
  public:
    Ruleset(const Source_Span& pstate, Selector_List_Obj selector, Block_Obj block = {});
    Ruleset(Span_Of pstate, Selector_List_Obj selector, Block_Obj block = {});
    Ruleset(const Ruleset& other);
    ~Ruleset() override;

    // Invisible when every complex selector leads with a placeholder.
    bool is_invisible() const override;

    // Defined beside Selector_List, which it needs whole.
    inline Selector_List_Obj selector() const;
    Selector_List_Obj set_selector(Selector_List_Obj selector);
    bool is_root() const { return is_root_; }
    void is_root(bool is_root) { is_root_ = is_root; }
    // The expander's note that the rule's block is a settled body (see
    // is_settled_body), so that the pass after it need not read the block
    // again. A new block clears it.
    bool settled_body() const { return settled_body_; }
    void note_settled_body() { settled_body_ = is_settled_body(body()); }

    VELMORA_COPY_OPERATIONS(Ruleset)
    VELMORA_PERFORM_OPERATIONS()

  protected:
    Node_Ref<Selector_List> selector_;
  };

  class Media_Block : public Has_Block {
  public:
    Media_Block(const Source_Span& pstate, List_Obj media_queries, Block_Obj block);
    Media_Block(const Media_Block& other) = default;

    bool is_invisible() const override;
    bool bubbles() const override { return true; }

    const List_Obj& media_queries() const { return media_queries_; }
    List_Obj set_media_queries(List_Obj media_queries)
    {
      media_queries_ = media_queries;
      return media_queries_;
    }

    VELMORA_COPY_OPERATIONS(Media_Block)
    VELMORA_PERFORM_OPERATIONS()

  protected:
    List_Obj media_queries_;
  };

  // A generic at-rule; the keyword keeps its "@".
  class Directive : public Has_Block {
  public:
    Directive(const Source_Span& pstate, const std::string& keyword, Selector_List_Obj selector = {},
              Block_Obj block = {}, Expression_Obj value = {});
    Directive(const Directive& other);
    ~Directive() override;

    bool bubbles() const override;
    bool is_keyframes() const;
    bool is_media() const;

    const std::string& keyword() const { return keyword_; }
    Selector_List_Obj selector() const;
    Selector_List_Obj set_selector(Selector_List_Obj selector);
    const Expression_Obj& value() const { return value_; }
    Expression_Obj set_value(Expression_Obj value)
    {
      value_ = value;
      return value_;
    }

    VELMORA_COPY_OPERATIONS(Directive)
    VELMORA_PERFORM_OPERATIONS()

  protected:
    std::string keyword_;
    Selector_List_Obj selector_;
    Expression_Obj value_;
  };

  class Supports_Block : public Has_Block {
  public:
    Supports_Block(const Source_Span& pstate, Supports_Condition_Obj condition, Block_Obj block = {})
      : Has_Block(pstate, block), condition_(condition) { kind_ = Statement_Kind::SUPPORTS; }
    Supports_Block(const Supports_Block& other) = default;

    bool bubbles() const override { return true; }

    const Supports_Condition_Obj& condition() const { return condition_; }
    void condition(Supports_Condition_Obj condition) { condition_ = condition; }

    VELMORA_COPY_OPERATIONS(Supports_Block)
    VELMORA_PERFORM_OPERATIONS()

  protected:
    Supports_Condition_Obj condition_;
  };

  class At_Root_Block : public Has_Block {
  public:
    At_Root_Block(const Source_Span& pstate, Block_Obj block = {}, At_Root_Query_Obj query = {})
      : Has_Block(pstate, block), query_(query) { kind_ = Statement_Kind::ATROOT; }
    At_Root_Block(const At_Root_Block& other) = default;

    bool bubbles() const override { return true; }
    // Whether the @at-root leaves the given enclosing statement.
    bool excludes(const Statement_Obj& parent) const;

    const At_Root_Query_Obj& query() const { return query_; }
    void query(At_Root_Query_Obj query) { query_ = query; }

    VELMORA_COPY_OPERATIONS(At_Root_Block)
    VELMORA_PERFORM_OPERATIONS()

  protected:
    At_Root_Query_Obj query_;
  };

  // A statement lifted out of the rule that held it.
  class Bubble : public Statement {
  public:
    Bubble(const Source_Span& pstate, Statement_Obj node, Statement_Obj group = {}, uint32_t tabs = 0)
      : Statement(pstate, Statement_Kind::BUBBLE, tabs), node_(node), bubble_group_end_(group.isNull()) {}
    Bubble(const Bubble& other) = default;

    bool bubbles() const override { return true; }

    const Statement_Obj& node() const { return node_; }
    void node(Statement_Obj node) { node_ = node; }
    // Set when the bubble had no following statement; handed on to the lifted statement.
    bool bubble_group_end() const { return bubble_group_end_; }

    VELMORA_COPY_OPERATIONS(Bubble)
    VELMORA_PERFORM_OPERATIONS()

  protected:
    Statement_Obj node_;
    bool bubble_group_end_;
  };

  class Content : public Statement {
  public:
    explicit Content(const Source_Span& pstate)
      : Statement(pstate, Statement_Kind::CONTENT), media_block_(nullptr) {}
    Content(const Content& other) = default;

    void* media_block() const { return media_block_; }

    VELMORA_COPY_OPERATIONS(Content)
    VELMORA_PERFORM_OPERATIONS()

  protected:
    void* media_block_;
  };

  class Keyframe_Rule : public Has_Block {
  public:
    Keyframe_Rule(const Source_Span& pstate, Block_Obj block)
      : Has_Block(pstate, block) { kind_ = Statement_Kind::KEYFRAMERULE; }
    Keyframe_Rule(const Keyframe_Rule& other);
    ~Keyframe_Rule() override;

    Selector_List_Obj name() const;
    Selector_List_Obj set_selector(Selector_List_Obj name);

    VELMORA_COPY_OPERATIONS(Keyframe_Rule)
    VELMORA_PERFORM_OPERATIONS()

  protected:
    Selector_List_Obj name_;
  };

  class Declaration : public Has_Block {
  public:
    Declaration(bool is_important, bool is_custom_property, const Source_Span& pstate, String_Obj property,
                Expression_Obj value, Block_Obj block = {})
      : Has_Block(pstate, block), property_(std::move(property)), value_(std::move(value)),
        is_important_(is_important), is_custom_property_(is_custom_property), is_indented_(false),
        property_spelled_by_span_(false), value_spelled_by_span_(false)
    {
      kind_ = Statement_Kind::DECLARATION;
    }
    Declaration(bool is_important, bool is_custom_property, Span_Of pstate, String_Obj property,
                Expression_Obj value, Block_Obj block = {})
      : Has_Block(pstate, block), property_(std::move(property)), value_(std::move(value)),
        is_important_(is_important), is_custom_property_(is_custom_property), is_indented_(false),
        property_spelled_by_span_(false), value_spelled_by_span_(false)
    {
      kind_ = Statement_Kind::DECLARATION;
    }
    // For a plain property name whose token is the declaration's whole span:
    // the name is read from that text, and a node is made for it only for a
    // reader that asks for one. Expanding and writing such a declaration
    // make none, so neither tree holds a node per name. A null value stands
    // for a plain name after the colon, read from the text the same way.
    struct Property_In_Span {};
    Declaration(const Source_Span& pstate, Property_In_Span, Expression_Obj value)
      : Has_Block(pstate, {}), value_(value), is_important_(false), is_custom_property_(false),
        is_indented_(false), property_spelled_by_span_(true), value_spelled_by_span_(!value)
    {
      kind_ = Statement_Kind::DECLARATION;
    }
    Declaration(Span_Of pstate, Property_In_Span, Expression_Obj value)
      : Has_Block(pstate, {}), value_(value), is_important_(false), is_custom_property_(false),
        is_indented_(false), property_spelled_by_span_(true), value_spelled_by_span_(!value)
    {
      kind_ = Statement_Kind::DECLARATION;
    }
    Declaration(const Declaration& other) = default;

    // A custom property always prints; otherwise a missing or null value prints nothing.
    bool is_invisible() const override;

    const Node_Ref<String>& property() const
    {
      if (property_spelled_by_span_) spell_property();
      return property_;
    }
    void property(String_Obj property)
    {
      property_ = std::move(property);
      property_spelled_by_span_ = false;
    }
    // Whether the name is still only the text of the span, which
    // `spelled_property` reads; the span stands for the name in source maps.
    bool property_spelled_by_span() const { return property_spelled_by_span_; }
    std::string_view spelled_property() const;
    // A value still spelled by the text is made and kept here when read.
    const Node_Ref<Expression>& value() const
    {
      if (value_spelled_by_span_) spell_value();
      return value_;
    }
    void value(Expression_Obj value)
    {
      value_ = std::move(value);
      value_spelled_by_span_ = false;
    }
    // Whether the value is still only a plain name in the text, which
    // `spelled_value` makes a node of that nothing keeps.
    bool value_spelled_by_span() const { return value_spelled_by_span_; }
    Expression_Obj spelled_value() const;
    // The name's letters in the text, as the node of `spelled_value` holds them.
    std::string_view spelled_value_text() const;
    bool is_important() const { return is_important_; }
    void is_important(bool important) { is_important_ = important; }
    bool is_custom_property() const { return is_custom_property_; }
    void is_custom_property(bool custom) { is_custom_property_ = custom; }
    bool is_indented() const { return is_indented_; }
    void is_indented(bool indented) { is_indented_ = indented; }

    VELMORA_COPY_OPERATIONS(Declaration)
    VELMORA_PERFORM_OPERATIONS()

  protected:
    void spell_property() const;
    void spell_value() const;

    mutable Node_Ref<String> property_;
    mutable Node_Ref<Expression> value_;
    bool is_important_;
    bool is_custom_property_;
    bool is_indented_;
    mutable bool property_spelled_by_span_ : 1;
    mutable bool value_spelled_by_span_ : 1;
  };

  class Assignment : public Statement {
  public:
    Assignment(const Source_Span& pstate, const std::string& variable, Expression_Obj value,
               bool is_default = false, bool is_global = false)
      : Statement(pstate, Statement_Kind::ASSIGNMENT), variable_(variable), variable_hash_(Hashing::of_text(variable)),
        value_(value), is_default_(is_default), is_global_(is_global) {}
    Assignment(const Assignment& other) = default;

    const std::string& variable() const { return variable_; }
    // The frame key hash of the name, taken once: a loop assigns it again and again.
    uint32_t variable_hash() const { return variable_hash_; }
    Slot_Cache& slot_cache() const { return slot_cache_; }
    const Expression_Obj& value() const { return value_; }
    void value(Expression_Obj value) { value_ = value; }
    bool is_default() const { return is_default_; }
    bool is_global() const { return is_global_; }

    VELMORA_COPY_OPERATIONS(Assignment)
    VELMORA_PERFORM_OPERATIONS()

  protected:
    std::string variable_;
    uint32_t variable_hash_;
    Expression_Obj value_;
    bool is_default_;
    bool is_global_;
    mutable Slot_Cache slot_cache_;
  };

  // Stands for one stylesheet that an @import resolved to.
  class Import_Stub : public Statement {
  public:
    Import_Stub(const Source_Span& pstate, const Resolved_Include& resource)
      : Statement(pstate, Statement_Kind::IMPORT_STUB), resource_(resource) {}
    Import_Stub(const Import_Stub& other) = default;

    const Resolved_Include& resource() const { return resource_; }
    const std::string& import_path() const { return resource_.import_path; }
    const std::string& resolved_path() const { return resource_.resolved_path; }

    VELMORA_COPY_OPERATIONS(Import_Stub)
    VELMORA_PERFORM_OPERATIONS()

  protected:
    Resolved_Include resource_;
  };

  class Import : public Statement {
  public:
    explicit Import(const Source_Span& pstate) : Statement(pstate, Statement_Kind::IMPORT) {}
    Import(const Import& other) = default;

    // The imports that stay plain CSS, written out as they are.
    std::vector<Expression_Obj>& plain_imports() { return plain_imports_; }
    const std::vector<Expression_Obj>& plain_imports() const { return plain_imports_; }
    std::vector<Resolved_Include>& resolved_includes() { return resolved_includes_; }
    const std::vector<Resolved_Include>& resolved_includes() const { return resolved_includes_; }
    const List_Obj& media_queries() const { return media_list_; }
    List_Obj set_media_queries(List_Obj media_list)
    {
      media_list_ = media_list;
      return media_list_;
    }

    VELMORA_COPY_OPERATIONS(Import)
    VELMORA_PERFORM_OPERATIONS()

  protected:
    std::vector<Expression_Obj> plain_imports_;
    std::vector<Resolved_Include> resolved_includes_;
    List_Obj media_list_;
  };

  class Comment : public Statement {
  public:
    Comment(const Source_Span& pstate, String_Obj text, bool is_important)
      : Statement(pstate, Statement_Kind::COMMENT), text_(text), is_important_(is_important) {}
    Comment(const Comment& other) = default;

    const String_Obj& text() const { return text_; }
    void text(String_Obj text) { text_ = text; }
    bool is_important() const { return is_important_; }

    VELMORA_COPY_OPERATIONS(Comment)
    VELMORA_PERFORM_OPERATIONS()

  protected:
    String_Obj text_;
    bool is_important_;
  };

  // @warn, @error and @debug: one expression each.
  class Warning : public Statement {
  public:
    Warning(const Source_Span& pstate, Expression_Obj message)
      : Statement(pstate, Statement_Kind::WARNING), message_(message) {}
    Warning(const Warning& other) = default;

    const Expression_Obj& message() const { return message_; }

    VELMORA_COPY_OPERATIONS(Warning)
    VELMORA_PERFORM_OPERATIONS()

  protected:
    Expression_Obj message_;
  };

  class Error : public Statement {
  public:
    Error(const Source_Span& pstate, Expression_Obj message)
      : Statement(pstate, Statement_Kind::ERROR), message_(message) {}
    Error(const Error& other) = default;

    const Expression_Obj& message() const { return message_; }

    VELMORA_COPY_OPERATIONS(Error)
    VELMORA_PERFORM_OPERATIONS()

  protected:
    Expression_Obj message_;
  };

  class Debug : public Statement {
  public:
    Debug(const Source_Span& pstate, Expression_Obj value)
      : Statement(pstate, Statement_Kind::DEBUG), value_(value) {}
    Debug(const Debug& other) = default;

    const Expression_Obj& value() const { return value_; }

    VELMORA_COPY_OPERATIONS(Debug)
    VELMORA_PERFORM_OPERATIONS()

  protected:
    Expression_Obj value_;
  };

  class Return : public Statement {
  public:
    Return(const Source_Span& pstate, Expression_Obj value)
      : Statement(pstate, Statement_Kind::RETURN), value_(value) {}
    Return(const Return& other) = default;

    const Expression_Obj& value() const { return value_; }

    VELMORA_COPY_OPERATIONS(Return)
    VELMORA_PERFORM_OPERATIONS()

  protected:
    Expression_Obj value_;
  };

  // @extend; its "!optional" lives on the selector.
  class Extension : public Statement {
  public:
    Extension(const Source_Span& pstate, Selector_List_Obj selector);
    Extension(const Extension& other);
    ~Extension() override;

    Selector_List_Obj selector() const;
    void selector(Selector_List_Obj selector);

    VELMORA_COPY_OPERATIONS(Extension)
    VELMORA_PERFORM_OPERATIONS()

  protected:
    Selector_List_Obj selector_;
  };

  class While : public Has_Block {
  public:
    While(const Source_Span& pstate, Expression_Obj predicate, Block_Obj block)
      : Has_Block(pstate, block), predicate_(predicate) { kind_ = Statement_Kind::WHILE; }
    While(const While& other) = default;

    const Expression_Obj& predicate() const { return predicate_; }

    VELMORA_COPY_OPERATIONS(While)
    VELMORA_PERFORM_OPERATIONS()

  protected:
    Expression_Obj predicate_;
  };

  class Each : public Has_Block {
  public:
    Each(const Source_Span& pstate, const std::vector<std::string>& variables, Expression_Obj list,
         Block_Obj block)
      : Has_Block(pstate, block), variables_(variables), list_(list) { kind_ = Statement_Kind::EACH; }
    Each(const Each& other) = default;

    const std::vector<std::string>& variables() const { return variables_; }
    const Expression_Obj& list() const { return list_; }

    VELMORA_COPY_OPERATIONS(Each)
    VELMORA_PERFORM_OPERATIONS()

  protected:
    std::vector<std::string> variables_;
    Expression_Obj list_;
  };

  class For : public Has_Block {
  public:
    // "through" is inclusive, "to" is not.
    For(bool is_inclusive, const Source_Span& pstate, const std::string& variable, Expression_Obj lower_bound,
        Expression_Obj upper_bound, Block_Obj block)
      : Has_Block(pstate, block), variable_(variable), lower_bound_(lower_bound), upper_bound_(upper_bound),
        is_inclusive_(is_inclusive)
    {
      kind_ = Statement_Kind::FOR;
    }
    For(const For& other) = default;

    const std::string& variable() const { return variable_; }
    const Expression_Obj& lower_bound() const { return lower_bound_; }
    const Expression_Obj& upper_bound() const { return upper_bound_; }
    bool is_inclusive() const { return is_inclusive_; }

    VELMORA_COPY_OPERATIONS(For)
    VELMORA_PERFORM_OPERATIONS()

  protected:
    std::string variable_;
    Expression_Obj lower_bound_;
    Expression_Obj upper_bound_;
    bool is_inclusive_;
  };

  class If : public Has_Block {
  public:
    If(const Source_Span& pstate, Expression_Obj predicate, Block_Obj block, Block_Obj else_block = {})
      : Has_Block(pstate, block), predicate_(predicate), else_block_(else_block) { kind_ = Statement_Kind::IF; }
    If(const If& other) = default;

    // The @else part counts as well.
    bool has_content() const override;

    const Expression_Obj& predicate() const { return predicate_; }
    const Block_Obj& else_block() const { return else_block_; }

    VELMORA_COPY_OPERATIONS(If)
    VELMORA_PERFORM_OPERATIONS()

  protected:
    Expression_Obj predicate_;
    Block_Obj else_block_;
  };

  enum class Trace_Kind : char { IMPORT = 'i', MIXIN = 'm' };

  // Wraps what an import or a mixin call contributed, for call traces.
  class Trace : public Has_Block {
  public:
    Trace(const Source_Span& pstate, const std::string& name, Block_Obj block, Trace_Kind type = Trace_Kind::MIXIN)
      : Has_Block(pstate, block), type_(type), name_(name) {}
    Trace(const Trace& other) = default;

    Trace_Kind type() const { return type_; }
    const std::string& name() const { return name_; }

    VELMORA_COPY_OPERATIONS(Trace)
    VELMORA_PERFORM_OPERATIONS()

  protected:
    Trace_Kind type_;
    std::string name_;
  };

  // @include; the block is the content block passed with the call.
  class Mixin_Call : public Has_Block {
  public:
    Mixin_Call(const Source_Span& pstate, const std::string& name, Arguments_Obj arguments, Block_Obj block = {})
      : Has_Block(pstate, block), name_(name), arguments_(arguments) {}
    Mixin_Call(const Mixin_Call& other) = default;

    const std::string& name() const { return name_; }
    const Arguments_Obj& arguments() const { return arguments_; }

    // Made by the expander on the first include and kept for the next: the
    // frame key of the name, its hash and the text its backtrace entry ends with.
    struct Callee_Key {
      std::string key;
      uint32_t hash = 0;
      std::shared_ptr<const std::string> trace_text;
    };
    const Callee_Key* callee_key() const { return callee_key_.get(); }
    void callee_key(std::shared_ptr<const Callee_Key> key) const { callee_key_ = std::move(key); }

    VELMORA_COPY_OPERATIONS(Mixin_Call)
    VELMORA_PERFORM_OPERATIONS()

  protected:
    std::string name_;
    Arguments_Obj arguments_;
    mutable std::shared_ptr<const Callee_Key> callee_key_;
  };

  enum class Definition_Kind : uint32_t {
    MIXIN = 0,
    FUNCTION = 1
  };

  // A call frame a definition keeps between its calls (see Call_Frame_Scope).
  // A copy of the definition starts without one.
  class Spare_Frame {
  public:
    Spare_Frame() = default;
    Spare_Frame(const Spare_Frame&) {}
    Spare_Frame& operator=(const Spare_Frame&) { return *this; }

    std::shared_ptr<Environment> frame;
  };

  // A mixin or function: written by the user, built in, or given by the host.
  class Definition : public Has_Block {
  public:
    Definition(Definition_Kind kind, const Source_Span& pstate, const std::string& name,
               Parameters_Obj parameters, Block_Obj block);
    Definition(const char* signature, Builtin_Callback native_function, bool is_overload_stub,
               const Source_Span& pstate, const std::string& name, Parameters_Obj parameters);
    // The span is the host-function marker; name and parameters come from the record's signature.
    Definition(const Source_Span& pstate, const std::string& name, Parameters_Obj parameters,
               Sass_Host_Function* host_function, void* cookie, const char* signature);
    Definition(const Definition& other) = default;

    const std::string& name() const { return name_; }
    const Parameters_Obj& parameters() const { return parameters_; }
    Environment* environment() const { return environment_; }
    void environment(Environment* environment) { environment_ = environment; }
    Definition_Kind definition_kind() const { return definition_kind_; }
    Builtin_Callback native_function() const { return native_function_; }
    Sass_Host_Function* host_function() const { return host_function_; }
    void* cookie() const { return cookie_; }
    bool is_overload_stub() const { return is_overload_stub_; }
    const char* signature() const { return signature_; }
    // The counts of positional arguments a call binds without an argument
    // list, as the evaluator works them out on the first call: bit n for n
    // arguments, with `counts_known` set. The parameters never change.
    static constexpr uint16_t counts_known = 0x8000;
    uint16_t positional_counts() const { return positional_counts_; }
    void positional_counts(uint16_t counts) const { positional_counts_ = counts; }
    Spare_Frame& spare_frame() const { return spare_frame_; }

    VELMORA_COPY_OPERATIONS(Definition)
    VELMORA_PERFORM_OPERATIONS()

  protected:
    std::string name_;
    Parameters_Obj parameters_;
    Environment* environment_;
    Definition_Kind definition_kind_;
    Builtin_Callback native_function_;
    Sass_Host_Function* host_function_;
    void* cookie_;
    bool is_overload_stub_;
    const char* signature_;
    mutable uint16_t positional_counts_ = 0;
    mutable Spare_Frame spare_frame_;
  };


  // A value no declaration may have: a map, or a number with units that no
  // CSS value has.
  bool is_invalid_property_value(const Expression* value);

  // Whether the nesting check can reject nothing in a tree made only of such
  // statements, each in its block: rules, comments and variable assignments
  // anywhere; extends, and declarations with a valid value and no nested
  // properties, outside the root. The parser notes whether a sheet is all
  // such statements, which spares a large plain sheet the check's walks.
  bool is_plain_statement(const Statement* statement, const Block* block);

}

#endif
