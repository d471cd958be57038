/*
 * Collects pairs of source and generated positions and writes them out as a JSON source map.
 * map_start and map_end store a source position beside current_position, so that field must be up
 * to date when they are called. shift_by corrects the stored pairs when text is put in front
 * later, so it has to run before the map is written. to_json builds the tree from the settings,
 * the sources list and the string of encode_mappings, which packs differences between neighbouring
 * pairs through base64_vlq_encode.
 */
#include "output/source_map.hpp"

#include <cstdlib>
#include <utf8.h>

#include "json/json.hpp"

namespace Sass {

  namespace {

    // A character's place in this string is its digit value, 0 to 63, so the order must not
    // change.
    const char base64_digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

    // The result is signed because a later mapping may point further back in the source: 3 after 5
    // must give -2, where size_t would wrap round.
    int64_t delta(size_t now, size_t before)
    {
      return static_cast<int64_t>(now) - static_cast<int64_t>(before);
    }

    // File names and source texts are bytes and need not be UTF-8; the JSON
    // writer only accepts UTF-8, so a stray byte must not fail the compile.
    std::string valid_utf8(const std::string& text)
    {
      return utf8::is_valid(text.begin(), text.end()) ? text : utf8::replace_invalid(text);
    }

    void add_string(Json_Tree_Node* array, const std::string& text)
    {
      json_add_element(array, json_new_string(text.c_str()));
    }

  }

  void Source_Map::add_mapping(const Position& source)
  {
    if (!recording || source.file == NO_FILE) return;
    mappings.push_back(Mapping_Entry{source.line, source.column, source.file,
                                     current_position.line, current_position.column,
                                     current_position.file});
  }

  void Source_Map::map_start(const Source_Span& span)
  {
    add_mapping(span.position);
  }

  void Source_Map::map_end(const Source_Span& span)
  {
    // The end is worked out on a copy, so the span keeps its start.
    Position end = span.position;
    end += span.offset;
    add_mapping(end);
  }

  void Source_Map::shift_by(const Offset& offset)
  {
    if (offset.line != 0 || offset.column != 0) {
      for (Mapping_Entry& entry : mappings) {
        if (entry.generated_line == 0) entry.generated_column += offset.column;
        entry.generated_line += offset.line;
      }
    }
    if (current_position.line == 0) current_position.column += offset.column;
    current_position.line += offset.line;
  }

  // Generated lines are parted by ";" and mappings on one line by ",". The generated column counts
  // afresh on a new line, while the source fields run on. Generated (0,0), (0,4), (2,2) for source
  // (0,0), (0,4), (1,2) of file 0 give "AAAA,IAAI;;EACF". Separators only step forward, so
  // mappings must stand in order of generated line.
  std::string Source_Map::encode_mappings() const
  {
    std::string result;
    size_t previous_line = 0, previous_column = 0, previous_index = 0;
    size_t previous_source_line = 0, previous_source_column = 0;
    for (size_t i = 0; i < mappings.size(); ++i) {
      const Mapping_Entry& entry = mappings[i];
      if (entry.generated_line != previous_line) {
        previous_column = 0;
        if (entry.generated_line > previous_line) {
          result.append(entry.generated_line - previous_line, ';');
          previous_line = entry.generated_line;
        }
      }
      else if (i > 0) {
        result += ',';
      }
      result += base64_vlq_encode(delta(entry.generated_column, previous_column));
      result += base64_vlq_encode(delta(entry.source_index, previous_index));
      result += base64_vlq_encode(delta(entry.source_line, previous_source_line));
      result += base64_vlq_encode(delta(entry.source_column, previous_source_column));
      previous_column = entry.generated_column;
      previous_index = entry.source_index;
      previous_source_line = entry.source_line;
      previous_source_column = entry.source_column;
    }
    return result;
  }

  std::string Source_Map::to_json(const Source_Map_Settings& settings) const
  {
    Json_Tree_Node* json = json_new_object();
    json_add_member(json, "version", json_new_number(3));
    json_add_member(json, "file", json_new_string(valid_utf8(file).c_str()));
    if (!settings.source_map_root.empty()) {
      json_add_member(json, "sourceRoot", json_new_string(valid_utf8(settings.source_map_root).c_str()));
    }
    // An index without a record has nothing to name; it keeps its array slot
    // so the indices of the mappings still line up.
    static const Source_Map_Source unknown{"", "", nullptr};
    auto source_at = [&](size_t index) -> const Source_Map_Source& {
      return index < settings.sources.size() ? settings.sources[index] : unknown;
    };
    Json_Tree_Node* json_sources = json_new_array();
    for (size_t index : sources) {
      const Source_Map_Source& source = source_at(index);
      add_string(json_sources, settings.source_map_file_urls ? file_url_of(source.absolute_path)
                                                             : valid_utf8(source.link));
    }
    json_add_member(json, "sources", json_sources);
    // The contents follow the same order as "sources", and a null text is written as an empty
    // string to hold its slot.
    if (settings.source_map_contents && !sources.empty()) {
      Json_Tree_Node* json_contents = json_new_array();
      for (size_t index : sources) {
        const char* contents = source_at(index).contents;
        add_string(json_contents, valid_utf8(contents ? contents : ""));
      }
      json_add_member(json, "sourcesContent", json_contents);
    }
    // The list stays empty because the mappings carry four fields and no name index.
    json_add_member(json, "names", json_new_array());
    json_add_member(json, "mappings", json_new_string(encode_mappings().c_str()));
    char* text = nullptr;
    try {
      text = json_to_text(json, "\t");
    }
    catch (...) {
      // The tree is owned here, so it is freed before the exception travels on.
      json_free_tree(json);
      throw;
    }
    json_free_tree(json);
    std::string result(text);
    std::free(text);
    return result;
  }

  // The first digit holds four bits and the sign, later ones five bits, lowest first. 16 leaves 0
  // in the first digit and 1 as the rest, giving "gB"; -1 gives "D".
  std::string base64_vlq_encode(int64_t n)
  {
    // The sign goes into the lowest bit; the magnitude is taken unsigned so
    // the most negative value does not overflow.
    bool negative = n < 0;
    uint64_t magnitude = negative ? static_cast<uint64_t>(-(n + 1)) + 1 : static_cast<uint64_t>(n);
    unsigned digit = static_cast<unsigned>(((magnitude & 15) << 1) | (negative ? 1 : 0));
    uint64_t rest = magnitude >> 4;
    std::string result;
    while (true) {
      // Bit 32 tells the reader that another digit follows.
      if (rest > 0) digit |= 32;
      result += base64_digits[digit];
      if (rest == 0) break;
      digit = static_cast<unsigned>(rest & 31);
      rest >>= 5;
    }
    return result;
  }

  std::string file_url_of(const std::string& absolute_path)
  {
    static const char hex[] = "0123456789ABCDEF";
    std::string url = absolute_path.compare(0, 1, "/") == 0 ? "file://" : "file:///";
    // Bytes are read as unsigned so that the shift below gives an index from 0 to 15; a space
    // becomes "%20".
    for (unsigned char c : absolute_path) {
      bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                   c == '/' || c == '-' || c == '.' || c == '_' || c == '~' || c == ':';
      if (plain) {
        url += static_cast<char>(c);
      }
      else {
        url += '%';
        url += hex[c >> 4];
        url += hex[c & 15];
      }
    }
    return url;
  }

}
