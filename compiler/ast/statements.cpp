/*
 * Builds the statement nodes of a stylesheet tree and answers questions about them: whether a node
 * prints nothing, holds a content statement, is cut off by an at-root block, or is simple enough
 * to count as plain or settled. The answers rest on the kind tag the constructors set and on walks
 * over a block's statements, so nested blocks are reached through their own answers. A declaration
 * can leave its name and value as spans of the source text; the spelling methods turn these into
 * nodes and clear the matching flag.
 */
#include "ast/statements.hpp"

#include "ast/selectors.hpp"
#include "ast/values.hpp"
#include "base/paths.hpp"

namespace Sass {

  // The base directory is cut from the importing path as given, not from its normal form.
  Import_Request::Import_Request(const std::string& path, const std::string& importer)
    : import_path(normalize_path(path)), context_path(normalize_path(importer))
  {
    // The cut keeps the slash: "a/b/main.scss" gives "a/b/". An importer without a slash leaves
    // the base directory untouched.
    size_t slash = importer.find_last_of('/');
    if (slash != std::string::npos) base_directory = importer.substr(0, slash + 1);
  }

  // The search is depth first and stops at the first hit, since each statement answers for what it
  // holds. Null entries are passed over.
  bool Block::has_content() const
  {
    if (kind_ == Statement_Kind::CONTENT) return true;
    for (const Statement_Obj& statement : elements_) {
      if (statement && statement->has_content()) return true;
    }
    return false;
  }

  // A null statement is ignored and leaves the cached hash alone. Otherwise the hash goes before
  // the elements change, as it would describe the old sequence. The insertion shifts every
  // element, so iterators into the block don't survive it.
  void Block::prepend(const Statement_Obj& statement)
  {
    if (!statement) return;
    clear_hash();
    elements_.insert(elements_.begin(), statement);
  }

  VELMORA_DEFINE_COPY(Block)

  Ruleset::Ruleset(const Source_Span& pstate, Selector_List_Obj selector, Block_Obj block)
    : Has_Block(pstate, std::move(block)), selector_(std::move(selector))
  {
    // At_Root_Block::excludes and is_plain_statement decide by this tag, not by the class, so a
    // ruleset without it would be kept by an at-root block and refused as plain.
    kind_ = Statement_Kind::RULESET;
  }

  Ruleset::Ruleset(Span_Of pstate, Selector_List_Obj selector, Block_Obj block)
    : Has_Block(pstate, std::move(block)), selector_(std::move(selector))
  {
    kind_ = Statement_Kind::RULESET;
  }

  // Defaulted here and not in a header because this file includes selectors.hpp, where
  // Selector_List is a complete type.
  Ruleset::Ruleset(const Ruleset& other) = default;

  Ruleset::~Ruleset() {}

  // One member that doesn't lead with a placeholder makes the whole rule visible: "%a, .b" prints,
  // "%a, %b" doesn't. A null member also counts as visible, while a missing or empty list makes
  // the rule invisible.
  bool Ruleset::is_invisible() const
  {
    const Selector_List* list = exact_cast<Selector_List>(selector_.ptr());
    if (!list) return true;
    for (const Complex_Selector_Obj& complex : list->elements()) {
      if (!complex || !complex->leads_with_placeholder()) return false;
    }
    return true;
  }


  Selector_List_Obj Ruleset::set_selector(Selector_List_Obj selector)
  {
    selector_ = selector;
    return selector_;
  }

  VELMORA_DEFINE_COPY(Ruleset)

  Media_Block::Media_Block(const Source_Span& pstate, List_Obj media_queries, Block_Obj block)
    : Has_Block(pstate, block), media_queries_(media_queries)
  {
    kind_ = Statement_Kind::MEDIA;
  }

  // Visibility comes from the contents: a missing block, an empty one, or one holding just nulls
  // and invisible statements hides the media block as well.
  bool Media_Block::is_invisible() const
  {
    if (!block_) return true;
    for (const Statement_Obj& statement : block_->elements()) {
      if (statement && !statement->is_invisible()) return false;
    }
    return true;
  }

  VELMORA_DEFINE_COPY(Media_Block)

  Directive::Directive(const Source_Span& pstate, const std::string& keyword, Selector_List_Obj selector,
                       Block_Obj block, Expression_Obj value)
    : Has_Block(pstate, block), keyword_(keyword), selector_(selector), value_(value)
  {
    kind_ = Statement_Kind::DIRECTIVE;
  }

  Directive::Directive(const Directive& other) = default;

  Directive::~Directive() {}

  // The stored keyword includes its "@" and is compared whole, case included.
  bool Directive::is_keyframes() const
  {
    return keyword_ == "@-webkit-keyframes" || keyword_ == "@-moz-keyframes" || keyword_ == "@-o-keyframes" ||
           keyword_ == "@keyframes";
  }

  bool Directive::is_media() const
  {
    return keyword_ == "@-webkit-media" || keyword_ == "@-moz-media" || keyword_ == "@-o-media" ||
           keyword_ == "@media";
  }

  bool Directive::bubbles() const { return is_keyframes() || is_media(); }

  Selector_List_Obj Directive::selector() const { return selector_; }

  Selector_List_Obj Directive::set_selector(Selector_List_Obj selector)
  {
    selector_ = selector;
    return selector_;
  }

  VELMORA_DEFINE_COPY(Directive)

  VELMORA_DEFINE_COPY(Supports_Block)

  bool At_Root_Block::excludes(const Statement_Obj& parent) const
  {
    if (!parent) return false;
    Statement_Kind kind = parent->statement_kind();
    // Without a query, rulesets are the one kind of parent left behind; media, supports and other
    // directives stay around the block.
    if (!query_) return kind == Statement_Kind::RULESET;
    const Directive* directive = exact_cast<Directive>(parent.ptr());
    if (kind == Statement_Kind::DIRECTIVE && directive) {
      const std::string& keyword = directive->keyword();
      // Queries name directives without the "@", so "@media" is asked about as "media". An empty
      // keyword is passed as it is, because substr(1) on an empty string throws.
      return query_->exclude(keyword.empty() ? keyword : keyword.substr(1));
    }
    if (kind == Statement_Kind::MEDIA) return query_->exclude("media");
    if (kind == Statement_Kind::RULESET) return query_->exclude("rule");
    if (kind == Statement_Kind::SUPPORTS) return query_->exclude("supports");
    if (directive && directive->is_keyframes()) return query_->exclude("keyframes");
    return false;
  }

  VELMORA_DEFINE_COPY(At_Root_Block)

  VELMORA_DEFINE_COPY(Bubble)

  VELMORA_DEFINE_COPY(Content)

  Keyframe_Rule::Keyframe_Rule(const Keyframe_Rule& other) = default;

  Keyframe_Rule::~Keyframe_Rule() {}

  Selector_List_Obj Keyframe_Rule::name() const { return name_; }

  Selector_List_Obj Keyframe_Rule::set_selector(Selector_List_Obj name)
  {
    name_ = name;
    return name_;
  }

  VELMORA_DEFINE_COPY(Keyframe_Rule)

  bool Declaration::is_invisible() const
  {
    // The span flag is tested before the value, which may still be null while the source text
    // stands in for it.
    if (is_custom_property_ || value_spelled_by_span_) return false;
    return !value_ || value_->expression_kind() == Expression_Kind::NULL_VAL;
  }

  // Const, yet it fills in the property node from the declaration's own span, which covers just
  // the name. Clearing the flag marks the node as the one to read from then on.
  void Declaration::spell_property() const
  {
    Source_Span span = pstate();
    property_ = new String_Constant(span, span.begin, span.end);
    property_spelled_by_span_ = false;
  }

  // The value's span as the parser gives it: its token reaches over the ";"
  // or "}" after the name, its extent does not. All between the property's
  // start and the value's end is one line of plain characters: a colon,
  // spaces or tabs, and the name's letters, digits, "-" and "_".
  std::string_view Declaration::spelled_value_text() const
  {
    // The span ends right behind the name, so one step passes the colon. In "color: red;" the scan
    // then skips the space and stops at ";". No length bounds it, so it relies on the value really
    // being spelled this way.
    const char* begin = pstate().end + 1;
    while (*begin == ' ' || *begin == '\t') ++begin;
    const char* stop = begin;
    while ((*stop >= 'a' && *stop <= 'z') || (*stop >= 'A' && *stop <= 'Z') || (*stop >= '0' && *stop <= '9') ||
           *stop == '-' || *stop == '_') {
      ++stop;
    }
    // The view points into the source text and is valid only as long as that text is.
    return std::string_view(begin, static_cast<size_t>(stop - begin));
  }

  Expression_Obj Declaration::spelled_value() const
  {
    Source_Span span = pstate();
    std::string_view text = spelled_value_text();
    const char* begin = text.data();
    const char* stop = begin + text.size();
    // The column is measured from the property's start, so it must move before span.begin is
    // overwritten. For "color: red;" it grows by 7, the extent is 3 columns, and the end lands one
    // past the ";".
    span.position.column += static_cast<size_t>(begin - span.begin);
    span.offset = Offset(0, static_cast<size_t>(stop - begin));
    span.prefix = begin;
    span.begin = begin;
    span.end = stop + 1;
    return new String_Constant(span, std::string(begin, stop), true);
  }

  // Keeps the node that spelled_value would otherwise build anew on each call.
  void Declaration::spell_value() const
  {
    value_ = spelled_value();
    value_spelled_by_span_ = false;
  }

  std::string_view Declaration::spelled_property() const
  {
    // A plain name holds no escape that its node's text would drop.
    Source_Span span = pstate();
    return std::string_view(span.begin, static_cast<size_t>(span.end - span.begin));
  }

  VELMORA_DEFINE_COPY(Declaration)

  VELMORA_DEFINE_COPY(Assignment)

  VELMORA_DEFINE_COPY(Import_Stub)

  VELMORA_DEFINE_COPY(Import)

  VELMORA_DEFINE_COPY(Comment)

  VELMORA_DEFINE_COPY(Warning)

  VELMORA_DEFINE_COPY(Error)

  VELMORA_DEFINE_COPY(Debug)

  VELMORA_DEFINE_COPY(Return)

  Extension::Extension(const Source_Span& pstate, Selector_List_Obj selector)
    : Statement(pstate, Statement_Kind::EXTEND), selector_(selector) {}

  Extension::Extension(const Extension& other) = default;

  Extension::~Extension() {}

  Selector_List_Obj Extension::selector() const { return selector_; }

  void Extension::selector(Selector_List_Obj selector) { selector_ = selector; }

  VELMORA_DEFINE_COPY(Extension)

  VELMORA_DEFINE_COPY(While)

  VELMORA_DEFINE_COPY(Each)

  VELMORA_DEFINE_COPY(For)

  bool If::has_content() const
  {
    // The else block lies outside the block that Has_Block searches, so it needs its own test.
    return Has_Block::has_content() || (else_block_ && else_block_->has_content());
  }

  VELMORA_DEFINE_COPY(If)

  VELMORA_DEFINE_COPY(Trace)

  VELMORA_DEFINE_COPY(Mixin_Call)

  Definition::Definition(Definition_Kind kind, const Source_Span& pstate, const std::string& name,
                         Parameters_Obj parameters, Block_Obj block)
    : Has_Block(pstate, block), name_(name), parameters_(parameters), environment_(nullptr),
      definition_kind_(kind), native_function_(nullptr), host_function_(nullptr), cookie_(nullptr),
      is_overload_stub_(false), signature_(nullptr) {}

  // A function implemented by a native callback: it has no body block, and the host function stays
  // null. The next constructor does the reverse, so at most one of the two is set.
  Definition::Definition(const char* signature, Builtin_Callback native_function, bool is_overload_stub,
                         const Source_Span& pstate, const std::string& name, Parameters_Obj parameters)
    : Has_Block(pstate, Block_Obj()), name_(name), parameters_(parameters), environment_(nullptr),
      definition_kind_(Definition_Kind::FUNCTION), native_function_(native_function), host_function_(nullptr),
      cookie_(nullptr), is_overload_stub_(is_overload_stub), signature_(signature) {}

  Definition::Definition(const Source_Span& pstate, const std::string& name, Parameters_Obj parameters,
                         Sass_Host_Function* host_function, void* cookie, const char* signature)
    : Has_Block(pstate, Block_Obj()), name_(name), parameters_(parameters), environment_(nullptr),
      definition_kind_(Definition_Kind::FUNCTION), native_function_(nullptr), host_function_(host_function),
      cookie_(cookie), is_overload_stub_(false), signature_(signature) {}

  VELMORA_DEFINE_COPY(Definition)

  bool is_invalid_property_value(const Expression* value)
  {
    // A missing value is not reported as invalid; callers that need one must test for it
    // themselves.
    if (!value) return false;
    // Maps and numbers always carry their kind; most values are neither.
    Expression_Kind kind = value->expression_kind();
    if (kind != Expression_Kind::MAP && kind != Expression_Kind::NUMBER) return false;
    bool invalid = exact_cast<Map>(value) != nullptr;
    if (const Number* number = exact_cast<Number>(value)) {
      // A number may carry at most one numerator unit and no denominator: "px" passes, while
      // "px*px" and "px/s" are invalid.
      invalid = number->numerators.size() >= 2 || !number->denominators.empty();
    }
    return invalid;
  }

  bool is_plain_statement(const Statement* statement, const Block* block)
  {
    if (!statement) return true;
    switch (statement->statement_kind()) {
      case Statement_Kind::RULESET:
      case Statement_Kind::COMMENT:
      case Statement_Kind::ASSIGNMENT: return true;
      // An extend needs an enclosing rule body, so a null block or the root refuses it.
      case Statement_Kind::EXTEND: return block && !block->is_root();
      case Statement_Kind::DECLARATION: {
        const Declaration* declaration = exact_cast<Declaration>(statement);
        if (!declaration || declaration->block() || !block || block->is_root()) return false;
        // A value still spelled by its span becomes a string constant, never a map or number, so
        // it needs no check.
        return declaration->value_spelled_by_span() || !is_invalid_property_value(declaration->value().ptr());
      }
      default: return false;
    }
  }


  // Stricter than is_plain_statement: a null entry, a missing value or anything but a declaration
  // without a nested block fails the whole body, and so does an empty block.
  bool is_settled_body(const Block* block)
  {
    if (!block || block->empty() || block->is_root() || block->tabs() != 0 || block->group_end()) return false;
    for (const Statement_Obj& entry : block->elements()) {
      if (!entry || entry->statement_kind() != Statement_Kind::DECLARATION) return false;
      const Declaration* declaration = exact_cast<Declaration>(entry.ptr());
      if (!declaration || declaration->block() || declaration->group_end()) return false;
      // Such a declaration counts as visible in Declaration::is_invisible too, and its value node
      // may not exist yet.
      if (declaration->value_spelled_by_span()) continue;
      const Expression* value = declaration->value().ptr();
      if (!value || value->is_invisible()) return false;
    }
    return true;
  }

}
