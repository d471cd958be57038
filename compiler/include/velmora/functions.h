#ifndef VELMORA_FUNCTIONS_H
#define VELMORA_FUNCTIONS_H

/* Custom importers, custom headers and host functions, and the import records
   that importers answer with. */

#include "velmora/base.h"
#include "velmora/values.h"

VELMORA_EXTERN_C_BEGIN

/* The record of one run (opaque); importers and host functions receive it. */
struct Sass_Compilation;

/* One import result. Line and column are UINT32_MAX when unset. */
struct Sass_Import_Record {
  char* import_path;
  char* absolute_path;
  char* source_text;
  char* source_map_text;
  char* error_message;
  uint32_t error_line;
  uint32_t error_column;
};

struct Sass_Import_Handler;
struct Sass_Host_Function;

/* Answers a NULL-terminated array of records (even an empty one answers), or
   null to decline. The compiler takes and frees the array and its records. */
typedef struct Sass_Import_Record** (*Sass_Import_Callback)(
    const char* import_path, struct Sass_Import_Handler* handler, struct Sass_Compilation* compilation);

/* Receives the arguments as a comma list it does not own; returns a new value
   that the compiler frees (an error value reports failure). */
typedef union Sass_Value* (*Sass_Host_Function_Callback)(
    union Sass_Value* arguments, struct Sass_Host_Function* function, struct Sass_Compilation* compilation);

/* A custom importer or header; higher priority runs first. */
struct Sass_Import_Handler {
  Sass_Import_Callback callback;
  double priority;
  void* cookie;
};

/* A custom function; the signature is stylesheet syntax, e.g. "double($n)". */
struct Sass_Host_Function {
  char* signature;
  Sass_Host_Function_Callback callback;
  void* cookie;
};

/* Copies both paths (null stays null) and takes the source and source-map
   texts (heap texts, freed with free()); null when it cannot be allocated. */
struct Sass_Import_Record* new_import_entry(const char* import_path, const char* absolute_path,
                                            char* source_text, char* source_map_text);
/* Replaces the error message with a copy (null clears it); line and column
   become unset. A null record is ignored. */
void set_import_entry_error(struct Sass_Import_Record* record, const char* message);
/* Sets the 0-based line and column at which the error message is reported. */
void set_import_entry_error_position(struct Sass_Import_Record* record, uint32_t line, uint32_t column);
/* Zero-filled room for n record pointers and the terminating null. */
struct Sass_Import_Record** new_import_entry_array(size_t n);
const char* import_entry_import_path(const struct Sass_Import_Record* record);
const char* import_entry_absolute_path(const struct Sass_Import_Record* record);
/* Frees one record with its texts; null is ignored. */
void free_import_entry(struct Sass_Import_Record* record);

struct Sass_Import_Handler* new_import_handler(Sass_Import_Callback callback, double priority, void* cookie);
/* Zero-filled room for n handler pointers and the terminating null. */
struct Sass_Import_Handler** new_import_handler_array(size_t n);
void* import_handler_cookie(const struct Sass_Import_Handler* handler);
double import_handler_priority(const struct Sass_Import_Handler* handler);

/* Copies the signature. */
struct Sass_Host_Function* new_host_function(const char* signature, Sass_Host_Function_Callback callback,
                                             void* cookie);
/* Zero-filled room for n function pointers and the terminating null. */
struct Sass_Host_Function** new_host_function_array(size_t n);
void* host_function_cookie(const struct Sass_Host_Function* function);
const char* host_function_signature(const struct Sass_Host_Function* function);

/* The import being processed: the innermost stylesheet being parsed. */
struct Sass_Import_Record* compilation_last_import(struct Sass_Compilation* compilation);

VELMORA_EXTERN_C_END

#endif
