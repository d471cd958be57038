#ifndef VELMORA_JSON_JSON_HPP
#define VELMORA_JSON_JSON_HPP

// A JSON tree written as text, for error reports and source maps. Nodes and
// texts are malloc'd blocks owned by whoever made them; a failed allocation
// ends the process with "Out of memory.\n".

namespace Sass {

  enum Json_Tag {
    JSON_NULL = 0,
    JSON_BOOL = 1,
    JSON_STRING = 2,
    JSON_NUMBER = 3,
    JSON_ARRAY = 4,
    JSON_OBJECT = 5
  };

  struct Json_Tree_Node {
    Json_Tree_Node* parent;
    Json_Tree_Node* previous;
    Json_Tree_Node* next;
    // The member name when the parent is an object, else null.
    char* key;
    int tag;
    union {
      bool boolean;
      char* string;
      double number;
      struct {
        Json_Tree_Node* head;
        Json_Tree_Node* tail;
      } children;
    };
  };

  Json_Tree_Node* json_new_null();
  Json_Tree_Node* json_new_bool(bool value);
  // Holds a copy of the text.
  Json_Tree_Node* json_new_string(const char* text);
  Json_Tree_Node* json_new_number(double value);
  Json_Tree_Node* json_new_array();
  Json_Tree_Node* json_new_object();

  // Links `value` as the object's last member under a copy of `key`; nothing
  // when any argument is null. Throws std::logic_error, changing nothing, when
  // `object` is no object or `value` already has a parent.
  void json_add_member(Json_Tree_Node* object, const char* key, Json_Tree_Node* value);
  // Links `element` as the array's last element; same checks as above.
  void json_add_element(Json_Tree_Node* array, Json_Tree_Node* element);

  // The tree as a malloc'd text (free with std::free): compact when `indent`
  // is null, else one member or element per line, indented once per level.
  // Throws utf8::invalid_utf8 when a string or key is not well-formed UTF-8.
  char* json_to_text(const Json_Tree_Node* node, const char* indent);

  // Detaches the node from its parent and frees it with everything below it.
  void json_free_tree(Json_Tree_Node* node);

}

#endif
