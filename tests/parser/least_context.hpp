/*
 * Lets the parser run without an import system by taking the place of Sass::Import_Resolver. A
 * test hands the address of one object to the parser and afterwards reads the public vectors, so
 * the object has to outlive the parser.
 */
#ifndef VELMORA_TESTS_PARSER_LEAST_CONTEXT_HPP
#define VELMORA_TESTS_PARSER_LEAST_CONTEXT_HPP

#include <string>
#include <vector>

#include "parser/import_resolver.hpp"

namespace velmora_test {

  // An import resolver that loads nothing: its `registered_paths` log the
  // calls the parser made, in order, and `owned_texts` the texts it kept.
  class Least_Context : public Sass::Import_Resolver {
  public:
    Least_Context() = default;
    // The texts are held as raw pointers, and a copy would make two objects owners of the same
    // memory.
    Least_Context(const Least_Context&) = delete;
    Least_Context& operator=(const Least_Context&) = delete;
    ~Least_Context();

    // Returns whatever was last stored through set_import_nesting.
    Import_Nesting import_nesting() const override { return nesting; }
    void set_import_nesting(Import_Nesting value) override { nesting = value; }
    bool run_importers(const std::string& load_path, const std::string& importing_path,
                       const Sass::Source_Span& span, Sass::Import_Obj import_node) override;
    void add_single_import(Sass::Import_Obj import_node, const std::string& load_path,
                           const std::string& importing_path) override;
    void apply_headers(Sass::Block_Obj root, const std::string& importing_path,
                       const Sass::Source_Span& span) override;
    char* keep_text(const std::string& text) override;

    std::vector<std::string> registered_paths;
    // Owned by this object; they stay valid as long as it lives.
    std::vector<char*> owned_texts;

  private:
    Import_Nesting nesting;
  };

}

#endif
