#include "output/emitter.hpp"
#include "output/inspect.hpp"

namespace Sass {

  namespace {

    // A lone value prints as in a declaration: no parentheses around a
    // nested list and no indentation. Only the text is read: no mapping is kept.
    void prepare(Inspect& writer)
    {
      writer.source_map().recording = false;
      writer.declaration_mode = true;
    }

    // The writer of text forms, one per thread: making a writer for every
    // text cost more than writing most texts.
    struct Kept_Writer {
      Kept_Writer() : writer(&options) { prepare(writer); }
      Emit_Options options;
      Inspect writer;
      bool busy = false;
    };

    // Frees the kept writer however the text form ends.
    class Kept_Writer_Use {
    public:
      explicit Kept_Writer_Use(Kept_Writer& kept) : kept_(kept) { kept_.busy = true; }
      ~Kept_Writer_Use() { kept_.busy = false; }
      Kept_Writer_Use(const Kept_Writer_Use&) = delete;
      Kept_Writer_Use& operator=(const Kept_Writer_Use&) = delete;

    private:
      Kept_Writer& kept_;
    };

  }

  std::string AST_Node::to_string(Print_Options print_options) const
  {
    thread_local Kept_Writer kept;
    // The writer only reads the node; numbers are reduced on a copy.
    AST_Node* node = const_cast<AST_Node*>(this);
    if (kept.busy) {
      // A text form asked for while the kept writer writes one.
      Emit_Options options(print_options.output_style, print_options.precision);
      options.in_selector = print_options.in_selector;
      Inspect writer(&options);
      prepare(writer);
      node->perform(&writer);
      return writer.output().text.str();
    }
    Kept_Writer_Use use(kept);
    kept.options.output_style = print_options.output_style;
    kept.options.precision = print_options.precision;
    kept.options.in_selector = print_options.in_selector;
    kept.writer.restart();
    kept.writer.declaration_mode = true;
    node->perform(&kept.writer);
    return kept.writer.output().text.str();
  }

}
