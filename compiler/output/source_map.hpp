#ifndef VELMORA_OUTPUT_SOURCE_MAP_HPP
#define VELMORA_OUTPUT_SOURCE_MAP_HPP

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/position.hpp"
#include "output/text_buffer.hpp"

namespace Sass {

  // One mapping from a source position to a generated one (all 0-based).
  struct Mapping_Entry {
    size_t source_line;
    size_t source_column;
    size_t source_index;
    size_t generated_line;
    size_t generated_column;
    size_t generated_file;
  };

  // What the compile context knows of one listed source, for the JSON map.
  struct Source_Map_Source {
    // Path relative to the source-map file.
    std::string link;
    // Absolute path of the source, used for file URLs.
    std::string absolute_path;
    // Full text of the source; may be null when contents are not asked for.
    const char* contents;
  };

  // The compile options and sources the JSON map is built from.
  struct Source_Map_Settings {
    std::string source_map_root;
    bool source_map_file_urls = false;
    bool source_map_contents = false;
    // Indexed by source index (the values of `Source_Map::sources`).
    std::vector<Source_Map_Source> sources;
  };

  class Source_Map {
  public:
    Source_Map() : current_position(0, 0, 0), file("stdin") {}

    // Map the span's start (or end) to the current generated position. A span
    // that belongs to no loaded source is not mapped: it has no index to write.
    void map_start(const Source_Span& span);
    void map_end(const Source_Span& span);

    // Moves every mapping and the current position as if `offset` worth of
    // text had been put in front.
    void shift_by(const Offset& offset);

    std::string encode_mappings() const;
    std::string to_json(const Source_Map_Settings& settings) const;

    // Source indices in registration order.
    std::vector<size_t> sources;
    std::vector<Mapping_Entry> mappings;
    Position current_position;
    std::string file;
    // Off when no map will be written: then no mapping is kept, and the
    // current position, read only for mappings, is not moved either. Set it
    // before anything is written.
    bool recording = true;

  private:
    void add_mapping(const Position& source);
  };

  // The text written so far and where its pieces came from.
  struct Output_Text {
    Text_Buffer text;
    Source_Map source_map;
  };

  std::string base64_vlq_encode(int64_t n);

  // "file://" URL of an absolute path, with the bytes a URL may not carry
  // percent-encoded.
  std::string file_url_of(const std::string& absolute_path);

}

#endif
