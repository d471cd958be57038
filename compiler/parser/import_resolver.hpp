#ifndef VELMORA_PARSER_IMPORT_RESOLVER_HPP
#define VELMORA_PARSER_IMPORT_RESOLVER_HPP

#include <cstddef>
#include <string>

#include "ast/ast_fwd.hpp"
#include "base/position.hpp"

namespace Sass {

  // What the parser needs of the compile run it serves: the run resolves
  // and parses what an @import names, and keeps texts alive for the spans
  // made from them. The context implements it; a parser without one
  // resolves no imports.
  class Import_Resolver {
  public:
    // The nesting open in the parser whose @import is being resolved. The
    // imported file's parser counts on from it, so one nesting bound holds
    // for the whole compile, however deep the imports go.
    struct Import_Nesting {
      size_t depth = 0;
      size_t body_depth = 0;
    };

    virtual Import_Nesting import_nesting() const = 0;
    virtual void set_import_nesting(Import_Nesting nesting) = 0;

    // Offers an @import path to the host's importers; true when one of them
    // took it.
    virtual bool run_importers(const std::string& load_path, const std::string& importing_path,
                               const Source_Span& span, Import_Obj import_node) = 0;
    // Resolves the path (as written) against the files and parses what it finds.
    virtual void add_single_import(Import_Obj import_node, const std::string& load_path,
                                   const std::string& importing_path) = 0;
    // Called at the start of every stylesheet parsed; the run adds the
    // host's headers to the entry only.
    virtual void apply_headers(Block_Obj root, const std::string& importing_path, const Source_Span& span) = 0;
    // A heap copy of the text that lives as long as the run.
    virtual char* keep_text(const std::string& text) = 0;

  protected:
    ~Import_Resolver() = default;
  };

}

#endif
