/*
 * Checks how recorded positions become a JSON source map, stage by stage, from the encoding of one
 * number up to the whole document. Spans enter through map_start() and map_end(), which pair them
 * with the current output position; shift_by() moves the output side when text is put in front;
 * encode_mappings() turns the entries into deltas, and to_json() adds the source names and
 * contents from the settings. Most tests fill the map's fields directly, so a failure points to
 * one stage. Lines and columns count from zero.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "output/source_map.hpp"

namespace Sass {
  namespace {

    TEST(SourceMap, Base64Vlq)
    {
      struct Row {
        int64_t value;
        const char* text;
      };
      // The sign goes into the lowest bit and each character carries five bits, lowest first, plus
      // a flag for more. 15 doubles to 30 and fits in one character, 16 doubles to 32 and needs
      // two. INT64_MIN is the hard case: its doubled magnitude is 2^64, one bit more than a 64-bit
      // integer holds.
      std::vector<Row> rows = {
        {0, "A"}, {1, "C"}, {-1, "D"}, {15, "e"}, {-15, "f"}, {16, "gB"}, {-16, "hB"},
        {511, "+f"}, {512, "ggB"}, {INT64_MAX, "+///////////P"}, {INT64_MIN, "hgggggggggggQ"},
      };
      for (const Row& row : rows) {
        EXPECT_EQ(base64_vlq_encode(row.value), row.text) << row.value;
      }
    }

    Mapping_Entry entry(size_t generated_line, size_t generated_column, size_t source_line,
                        size_t source_column, size_t source_index = 0)
    {
      // The struct lists the source side first, while entry() takes the generated side first, as
      // the segments do.
      return Mapping_Entry{source_line, source_column, source_index, generated_line, generated_column, 0};
    }

    TEST(SourceMap, MappingsText)
    {
      struct Row {
        const char* name;
        std::vector<Mapping_Entry> mappings;
        const char* text;
      };
      std::vector<Row> rows = {
        {"no mappings", {}, ""},
        {"one segment on line 0", {entry(0, 0, 0, 0)}, "AAAA"},
        {"same line joined by a comma, deltas from the previous", {entry(0, 2, 0, 1), entry(0, 5, 0, 4)},
         "EAAC,GAAG"},
        {"two lines advanced, the column restarts", {entry(0, 3, 0, 0), entry(2, 1, 1, 2)}, "GAAA;;CACE"},
        {"source index and line deltas", {entry(0, 0, 3, 0, 1), entry(1, 0, 1, 0, 0)}, "ACGA;ADFA"},
      };
      for (const Row& row : rows) {
        Source_Map map;
        map.mappings = row.mappings;
        EXPECT_EQ(map.encode_mappings(), row.text) << row.name;
      }
    }

    TEST(SourceMap, MapStartAndEndUseTheSpanAndSkipSpansWithoutASource)
    {
      Source_Map map;
      map.current_position = Position(4, 7, 0);
      Source_Span span("a.scss", "", Position(1, 2, 3), Offset(0, 5));
      map.map_start(span);
      map.map_end(span);
      Source_Span multi_line("a.scss", "", Position(1, 2, 3), Offset(2, 1));
      map.map_end(multi_line);
      // A span without a source has nothing to point to, so it adds no entry and the count below
      // stays at three.
      map.map_start(Source_Span("[c function]", nullptr));
      // Stops the test on a wrong count, because the lines below index into the vector.
      ASSERT_EQ(map.mappings.size(), 3u);
      EXPECT_EQ(map.mappings[0].source_column, 2u);
      EXPECT_EQ(map.mappings[0].source_index, 3u);
      EXPECT_EQ(map.mappings[0].generated_line, 4u);
      EXPECT_EQ(map.mappings[0].generated_column, 7u);
      EXPECT_EQ(map.mappings[1].source_line, 1u);
      EXPECT_EQ(map.mappings[1].source_column, 7u);
      EXPECT_EQ(map.mappings[2].source_line, 3u);
      EXPECT_EQ(map.mappings[2].source_column, 1u);
    }

    TEST(SourceMap, ShiftMovesOnlyLineZeroColumns)
    {
      Source_Map map;
      map.mappings = {entry(0, 2, 5, 5), entry(1, 3, 6, 6)};
      map.current_position = Position(1, 4, 0);
      map.shift_by(Offset(0, 3));
      EXPECT_EQ(map.mappings[0].generated_column, 5u);
      EXPECT_EQ(map.mappings[1].generated_column, 3u);
      map.shift_by(Offset(2, 9));
      EXPECT_EQ(map.mappings[0].generated_line, 2u);
      EXPECT_EQ(map.mappings[0].generated_column, 14u);
      EXPECT_EQ(map.mappings[1].generated_line, 3u);
      EXPECT_EQ(map.mappings[1].generated_column, 3u);
      EXPECT_EQ(map.current_position.line, 3u);
      EXPECT_EQ(map.current_position.column, 4u);
      EXPECT_EQ(map.mappings[0].source_column, 5u) << "source positions never move";
    }

    Source_Map_Settings settings_for(std::vector<Source_Map_Source> sources)
    {
      Source_Map_Settings settings;
      settings.sources = std::move(sources);
      return settings;
    }

    TEST(SourceMap, JsonDocument)
    {
      Source_Map map;
      map.file = "out.css";
      // These are indexes into the sources of the settings, not names.
      map.sources = {0};
      map.mappings = {entry(0, 0, 0, 0)};
      Source_Map_Settings settings = settings_for({{"stdin", "/w/stdin", "a{b:c}"}});
      EXPECT_EQ(map.to_json(settings),
                "{\n\t\"version\": 3,\n\t\"file\": \"out.css\",\n\t\"sources\": [\n\t\t\"stdin\"\n\t],\n"
                "\t\"names\": [],\n\t\"mappings\": \"AAAA\"\n}");

      // The same settings are reused, so the second document differs only by the root and the
      // contents members.
      settings.source_map_root = "/root/";
      settings.source_map_contents = true;
      EXPECT_EQ(map.to_json(settings),
                "{\n\t\"version\": 3,\n\t\"file\": \"out.css\",\n\t\"sourceRoot\": \"/root/\",\n"
                "\t\"sources\": [\n\t\t\"stdin\"\n\t],\n\t\"sourcesContent\": [\n\t\t\"a{b:c}\"\n\t],\n"
                "\t\"names\": [],\n\t\"mappings\": \"AAAA\"\n}");
    }

    // Contents are asked for, but with no sources the member is left out instead of written empty.
    // The file name falls back to "stdin".
    TEST(SourceMap, JsonWithoutSourcesHasNoContentsMember)
    {
      Source_Map map;
      Source_Map_Settings settings;
      settings.source_map_contents = true;
      EXPECT_EQ(map.to_json(settings),
                "{\n\t\"version\": 3,\n\t\"file\": \"stdin\",\n\t\"sources\": [],\n\t\"names\": [],\n"
                "\t\"mappings\": \"\"\n}");
    }

    // The link is relative to the map file; a file URL must be built from the
    // source's own absolute path, not from that link.
    TEST(SourceMap, FileUrlsAreBuiltFromTheAbsolutePathAndPercentEncoded)
    {
      Source_Map map;
      map.sources = {0, 1};
      // The first source has a link that differs from its path, so a URL built from the link would
      // be noticed. The second path has no leading slash, and the URL must add one before the
      // drive letter.
      Source_Map_Settings settings =
        settings_for({{"../src/a b.scss", "/home/u/src/a b.scss", nullptr}, {"c.scss", "C:/w/c.scss", nullptr}});
      settings.source_map_file_urls = true;
      std::string json = map.to_json(settings);
      EXPECT_NE(json.find("\"file:///home/u/src/a%20b.scss\""), std::string::npos) << json;
      EXPECT_NE(json.find("\"file:///C:/w/c.scss\""), std::string::npos) << json;
    }

    // JSON text must be valid UTF-8, so each bad byte is replaced by U+FFFD, the bytes EF BF BD. A
    // file URL can keep the real byte by percent-encoding it, so there the path gives "%C0" and
    // still names the same file.
    TEST(SourceMap, InvalidUtf8PathsAndContentsDoNotFailTheMap)
    {
      Source_Map map;
      map.file = "out\xff.css";
      map.sources = {0};
      Source_Map_Settings settings = settings_for({{"b\xc0.scss", "/b\xc0.scss", "a{b:\xfe}"}});
      settings.source_map_contents = true;
      std::string json;
      EXPECT_NO_THROW(json = map.to_json(settings));
      EXPECT_NE(json.find("\"out\xEF\xBF\xBD.css\""), std::string::npos) << json;
      EXPECT_NE(json.find("\"b\xEF\xBF\xBD.scss\""), std::string::npos) << json;
      EXPECT_NE(json.find("\"a{b:\xEF\xBF\xBD}\""), std::string::npos) << json;
      settings.source_map_file_urls = true;
      EXPECT_NE(map.to_json(settings).find("\"file:///b%C0.scss\""), std::string::npos);
    }

  }
}
