#ifndef VELMORA_CONTEXT_H
#define VELMORA_CONTEXT_H

/* Compile contexts: make one for a file or for source text, set its options,
   run it, read the CSS, the source map, the included files or the error
   report, then delete it. */

#include "velmora/base.h"
#include "velmora/functions.h"

VELMORA_EXTERN_C_BEGIN

/* One node of a list of further include or plug-in paths. */
struct Sass_Path_List {
  struct Sass_Path_List* next;
  char* path;
};

/* The option block at the head of every compile context. The first six
   fields are what the CSS writer reads. */
struct Sass_Compile_Options {
  int32_t output_style;              /* enum Sass_Output_Style */
  int32_t precision;
  bool in_selector;
  const char* indent;                /* borrowed */
  const char* linefeed;              /* borrowed; null means "\n" */
  bool source_comments;
  bool source_map_embed;
  bool source_map_contents;
  bool source_map_file_urls;
  bool omit_source_map_url;
  bool indented_syntax;
  char* input_path;
  char* output_path;
  char* include_path;                /* directories separated by ';' */
  char* plugin_path;                 /* directories separated by ';' */
  struct Sass_Path_List* include_paths;
  struct Sass_Path_List* plugin_paths;
  char* source_map_file;
  char* source_map_root;
  struct Sass_Host_Function** host_functions;  /* NULL-terminated */
  struct Sass_Import_Handler** importers;      /* NULL-terminated */
  struct Sass_Import_Handler** headers;        /* NULL-terminated */
};

enum Sass_Compile_Context_Kind {
  SASS_CONTEXT_FILE = 1,
  SASS_CONTEXT_DATA = 2
};

enum Sass_Compilation_State {
  SASS_COMPILATION_CREATED = 0,
  SASS_COMPILATION_PARSED = 1,
  SASS_COMPILATION_EXECUTED = 2
};

/* Error statuses. */
enum Sass_Error_Status {
  SASS_STATUS_OK = 0,
  SASS_STATUS_COMPILER_ERROR = 1,
  SASS_STATUS_OUT_OF_MEMORY = 2,
  SASS_STATUS_INTERNAL_ERROR = 3,
  SASS_STATUS_THROWN_TEXT = 4,
  SASS_STATUS_UNKNOWN = 5
};

struct Sass_Compile_Context {
  struct Sass_Compile_Options options;
  int32_t kind;                      /* enum Sass_Compile_Context_Kind */
  char* output_text;
  char* source_map_text;
  int32_t error_status;
  char* error_json;
  char* error_message;
  char* error_text;
  char* error_file;
  uint32_t error_line;               /* 1-based; UINT32_MAX when unset */
  uint32_t error_column;             /* 1-based; UINT32_MAX when unset */
  char* error_source;
  char** included_files;             /* NULL-terminated */
};

struct Sass_File_Compile_Context {
  struct Sass_Compile_Context context;
};

struct Sass_Data_Compile_Context {
  struct Sass_Compile_Context context;
  char* source_text;
  char* source_map_text;
};

/* Creation and release. A context that cannot be made comes back with status
   3 and the reason in its error fields; only a failed allocation gives null. */
struct Sass_File_Compile_Context* new_file_compile_context(const char* input_path);
/* Always takes the source text (a heap text freed with free()): it is freed
   with the context, or at once when the context cannot be made or the text
   is empty. */
struct Sass_Data_Compile_Context* new_data_compile_context(char* source_text);
void delete_file_compile_context(struct Sass_File_Compile_Context* context);
void delete_data_compile_context(struct Sass_Data_Compile_Context* context);
/* Frees every output and error text and the options; status, line and column stay. */
void clear_compile_context(struct Sass_Compile_Context* context);
void clear_compile_options(struct Sass_Compile_Options* options);

struct Sass_Compile_Context* file_compile_context_base(struct Sass_File_Compile_Context* context);
struct Sass_Compile_Context* data_compile_context_base(struct Sass_Data_Compile_Context* context);
struct Sass_Compile_Options* compile_context_options(struct Sass_Compile_Context* context);

/* Setters. Texts are copied; indent and linefeed are borrowed and must
   outlive the run; arrays of functions, importers and headers are taken. */
void assign_output_style(struct Sass_Compile_Options* options, enum Sass_Output_Style style);
void assign_precision(struct Sass_Compile_Options* options, int32_t precision);
void assign_source_comments(struct Sass_Compile_Options* options, bool flag);
void assign_source_map_embed(struct Sass_Compile_Options* options, bool flag);
void assign_source_map_contents(struct Sass_Compile_Options* options, bool flag);
void assign_source_map_file_urls(struct Sass_Compile_Options* options, bool flag);
void assign_omit_source_map_url(struct Sass_Compile_Options* options, bool flag);
void assign_indented_syntax(struct Sass_Compile_Options* options, bool flag);
void assign_indent_text(struct Sass_Compile_Options* options, const char* indent);
void assign_linefeed_text(struct Sass_Compile_Options* options, const char* linefeed);
void assign_input_path(struct Sass_Compile_Options* options, const char* path);
void assign_output_path(struct Sass_Compile_Options* options, const char* path);
void assign_include_path(struct Sass_Compile_Options* options, const char* path);
void assign_plugin_path(struct Sass_Compile_Options* options, const char* path);
void assign_source_map_file(struct Sass_Compile_Options* options, const char* path);
void assign_source_map_root(struct Sass_Compile_Options* options, const char* path);
/* Append a copy of the text to the include-path or plug-in-path list. */
void add_include_path_entry(struct Sass_Compile_Options* options, const char* path);
void add_plugin_path_entry(struct Sass_Compile_Options* options, const char* path);
/* Take the array; an array already held is freed first, with its records. */
void assign_importers(struct Sass_Compile_Options* options, struct Sass_Import_Handler** importers);
void assign_headers(struct Sass_Compile_Options* options, struct Sass_Import_Handler** headers);
void assign_host_functions(struct Sass_Compile_Options* options, struct Sass_Host_Function** functions);

/* Getters; the texts still belong to the context. */
const char* compile_context_output_text(const struct Sass_Compile_Context* context);
const char* compile_context_source_map_text(const struct Sass_Compile_Context* context);
int32_t compile_context_error_status(const struct Sass_Compile_Context* context);
const char* compile_context_error_json(const struct Sass_Compile_Context* context);
const char* compile_context_error_message(const struct Sass_Compile_Context* context);
const char* compile_context_error_text(const struct Sass_Compile_Context* context);
const char* compile_context_error_file(const struct Sass_Compile_Context* context);
uint32_t compile_context_error_line(const struct Sass_Compile_Context* context);
uint32_t compile_context_error_column(const struct Sass_Compile_Context* context);
const char* compile_context_error_source(const struct Sass_Compile_Context* context);
char** compile_context_included_files(const struct Sass_Compile_Context* context);

/* Runs: the whole compile at once; the result is the error status. */
int32_t run_file_compilation(struct Sass_File_Compile_Context* context);
int32_t run_data_compilation(struct Sass_Data_Compile_Context* context);

/* Runs step by step: new_compilation builds the compile for the context (null
   when that fails, with the reason in the context's error fields), the parse
   step parses and compiles, the execute step writes the CSS and the map.
   Each step returns 0 on success, 1 for a missing record, -1 when called out
   of order, else the context's error status. delete_compilation releases
   everything the compile built. */
struct Sass_Compilation* new_compilation(struct Sass_Compile_Context* context);
int32_t compilation_parse_step(struct Sass_Compilation* compilation);
int32_t compilation_execute_step(struct Sass_Compilation* compilation);
void delete_compilation(struct Sass_Compilation* compilation);
enum Sass_Compilation_State compilation_state(const struct Sass_Compilation* compilation);
struct Sass_Compile_Context* compilation_compile_context(struct Sass_Compilation* compilation);

VELMORA_EXTERN_C_END

#endif
