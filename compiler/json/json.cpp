/*
 * Builds JSON trees from heap nodes and writes them as text. A constructor returns a node without
 * a parent; the add functions link it into one array or object, whose child list then owns it.
 * Writing walks the tree recursively and appends to one growing buffer, whose block is handed to
 * the caller at the end. Freeing first unlinks a node from its siblings and parent, so a subtree
 * can be removed while the rest stays usable.
 */
#include "json/json.hpp"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <utf8.h>

#include "platform/platform.hpp"

namespace Sass {

  namespace {

    // The zero fill matters: a new node starts with null links, a null key and an empty child
    // list, and the add functions take a null parent to mean that the node is still free to link.
    void* allocate(size_t size)
    {
      void* block = std::calloc(1, size);
      if (block == nullptr) Platform::out_of_memory();
      return block;
    }

    char* copy_text(const char* text)
    {
      size_t size = std::strlen(text) + 1;
      char* copy = static_cast<char*>(allocate(size));
      std::memcpy(copy, text, size);
      return copy;
    }

    Json_Tree_Node* new_node(int tag)
    {
      Json_Tree_Node* node = static_cast<Json_Tree_Node*>(allocate(sizeof(Json_Tree_Node)));
      node->tag = tag;
      return node;
    }

    // Relies on the tags being consecutive from JSON_NULL to JSON_OBJECT; a new tag outside those
    // two ends would be rejected by write_node.
    bool tag_is_valid(int tag) { return tag >= JSON_NULL && tag <= JSON_OBJECT; }

    // Misuse is checked in every build: a node linked into two parents
    // would later be freed twice.
    void require(bool condition, const char* text)
    {
      if (!condition) throw std::logic_error(text);
    }

    // The tail pointer makes appending constant time and keeps insertion order. The old tail must
    // be read into `previous` before it is replaced. Callers have already checked that the child
    // has no parent.
    void append_child(Json_Tree_Node* parent, Json_Tree_Node* child)
    {
      child->parent = parent;
      child->previous = parent->children.tail;
      child->next = nullptr;
      if (parent->children.tail) parent->children.tail->next = child;
      else parent->children.head = child;
      parent->children.tail = child;
    }

    // The growing output; one byte past `limit` is always there for the NUL.
    class Text_Buffer {
    public:
      Text_Buffer()
      {
        start = static_cast<char*>(allocate(17));
        cur = start;
        limit = start + 16;
      }
      ~Text_Buffer() { std::free(start); }

      // Doubles the capacity until the text fits. With 10 bytes used of 16 and 14 more wanted, 24
      // are needed, so capacity becomes 32 and the block 33 bytes. realloc may move the block, so
      // all three pointers are set again from it.
      void reserve(size_t more)
      {
        size_t used = static_cast<size_t>(cur - start);
        size_t capacity = static_cast<size_t>(limit - start);
        if (static_cast<size_t>(limit - cur) >= more) return;
        while (capacity < used + more) capacity *= 2;
        char* block = static_cast<char*>(std::realloc(start, capacity + 1));
        if (block == nullptr) Platform::out_of_memory();
        start = block;
        cur = block + used;
        limit = block + capacity;
      }

      void put(const char* text, size_t length)
      {
        reserve(length);
        std::memcpy(cur, text, length);
        cur += length;
      }
      void put(const char* text) { put(text, std::strlen(text)); }
      void put(char c) { put(&c, 1); }

      // Ownership passes to the caller. Clearing `start` keeps the destructor from freeing the
      // returned text; `cur` and `limit` still point into it, so the buffer must not be used
      // afterwards.
      char* release()
      {
        *cur = '\0';
        char* text = start;
        start = nullptr;
        return text;
      }

    private:
      char* start;
      char* cur;
      char* limit;
    };

    // The text must not be null. It is checked as a whole before the opening quote is written, so
    // the loop can copy the bytes of multi-byte characters through unchanged.
    void write_string(Text_Buffer& out, const char* text)
    {
      const char* end = text + std::strlen(text);
      const char* invalid = utf8::find_invalid(text, end);
      if (invalid != end) throw utf8::invalid_utf8(static_cast<uint8_t>(*invalid));

      static const char hex[] = "0123456789ABCDEF";
      out.put('"');
      for (const char* p = text; p < end; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        out.reserve(14);
        switch (c) {
          case '"': out.put("\\\""); break;
          case '\\': out.put("\\\\"); break;
          case '\b': out.put("\\b"); break;
          case '\f': out.put("\\f"); break;
          case '\n': out.put("\\n"); break;
          case '\r': out.put("\\r"); break;
          case '\t': out.put("\\t"); break;
          default:
            if (c < 0x20) {
              char escape[] = { '\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF] };
              out.put(escape, sizeof escape);
            }
            else {
              out.put(static_cast<char>(c));
            }
        }
      }
      out.put('"');
    }

    bool is_digit(char c) { return c >= '0' && c <= '9'; }

    // Accepts exactly one complete JSON number. After a leading 0 no further digit is taken, so
    // "01" fails at the final check, and "inf" or "-nan" fails for want of a first digit.
    bool is_json_number_text(const char* p)
    {
      if (*p == '-') ++p;
      if (*p == '0') ++p;
      else if (*p >= '1' && *p <= '9') { while (is_digit(*p)) ++p; }
      else return false;
      if (*p == '.') {
        ++p;
        if (!is_digit(*p)) return false;
        while (is_digit(*p)) ++p;
      }
      if (*p == 'e' || *p == 'E') {
        ++p;
        if (*p == '+' || *p == '-') ++p;
        if (!is_digit(*p)) return false;
        while (is_digit(*p)) ++p;
      }
      return *p == '\0';
    }

    // "%.16g" without the process locale: a comma decimal point would make
    // every fractional number fail the test and print as null.
    void write_number(Text_Buffer& out, double value)
    {
      char text[64];
      // The end passed here leaves one byte for the NUL, even if the conversion fails and `ptr` is
      // that end. Sixteen significant digits turn 0.30000000000000004 into "0.3".
      auto result = std::to_chars(text, text + sizeof text - 1, value, std::chars_format::general, 16);
      *result.ptr = '\0';
      if (result.ec == std::errc() && is_json_number_text(text)) out.put(text);
      else out.put("null");
    }

    void write_indent(Text_Buffer& out, const char* indent, int depth)
    {
      for (int i = 0; i < depth; ++i) out.put(indent);
    }

    // Recurses once per nesting level, so very deep trees use matching stack. An empty array or
    // object stays "[]" or "{}" even with an indent, because both the first line break and the
    // closing indentation depend on there being a child.
    void write_node(Text_Buffer& out, const Json_Tree_Node* node, const char* indent, int depth)
    {
      require(tag_is_valid(node->tag), "tag_is_valid(node->tag)");
      switch (node->tag) {
        case JSON_NULL: out.put("null"); return;
        case JSON_BOOL: out.put(node->boolean ? "true" : "false"); return;
        case JSON_STRING: write_string(out, node->string); return;
        case JSON_NUMBER: write_number(out, node->number); return;
        default: break;
      }
      bool object = node->tag == JSON_OBJECT;
      out.put(object ? '{' : '[');
      const Json_Tree_Node* child = node->children.head;
      if (child && indent) out.put('\n');
      for (; child; child = child->next) {
        if (indent) write_indent(out, indent, depth + 1);
        if (object) {
          write_string(out, child->key ? child->key : "");
          out.put(indent ? ": " : ":");
        }
        write_node(out, child, indent, depth + 1);
        if (child->next) out.put(',');
        if (indent) out.put('\n');
      }
      if (node->children.head && indent) write_indent(out, indent, depth);
      out.put(object ? '}' : ']');
    }

  }

  Json_Tree_Node* json_new_null() { return new_node(JSON_NULL); }

  Json_Tree_Node* json_new_bool(bool value)
  {
    Json_Tree_Node* node = new_node(JSON_BOOL);
    node->boolean = value;
    return node;
  }

  Json_Tree_Node* json_new_string(const char* text)
  {
    // Null text is stored as an empty string, so write_string gets a real pointer from this node.
    Json_Tree_Node* node = new_node(JSON_STRING);
    node->string = copy_text(text ? text : "");
    return node;
  }

  Json_Tree_Node* json_new_number(double value)
  {
    Json_Tree_Node* node = new_node(JSON_NUMBER);
    node->number = value;
    return node;
  }

  Json_Tree_Node* json_new_array() { return new_node(JSON_ARRAY); }
  Json_Tree_Node* json_new_object() { return new_node(JSON_OBJECT); }

  // Both checks come before the key is copied, so a throw leaves the value with the caller and
  // allocates no key. Existing keys are not searched: adding the same key twice writes two
  // members.
  void json_add_member(Json_Tree_Node* object, const char* key, Json_Tree_Node* value)
  {
    if (object == nullptr || key == nullptr || value == nullptr) return;
    require(object->tag == JSON_OBJECT, "object->tag == JSON_OBJECT");
    require(value->parent == nullptr, "value->parent == NULL");
    value->key = copy_text(key);
    append_child(object, value);
  }

  void json_add_element(Json_Tree_Node* array, Json_Tree_Node* element)
  {
    if (array == nullptr || element == nullptr) return;
    require(array->tag == JSON_ARRAY, "array->tag == JSON_ARRAY");
    require(element->parent == nullptr, "element->parent == NULL");
    append_child(array, element);
  }

  char* json_to_text(const Json_Tree_Node* node, const char* indent)
  {
    Text_Buffer out;
    if (node == nullptr) out.put("null");
    else write_node(out, node, indent, 0);
    return out.release();
  }

  void json_free_tree(Json_Tree_Node* node)
  {
    if (node == nullptr) return;
    // A missing neighbour means the node was the head or tail, so the parent's pointer moves
    // instead; removing an only child sets both to null.
    if (Json_Tree_Node* parent = node->parent) {
      if (node->previous) node->previous->next = node->next;
      else parent->children.head = node->next;
      if (node->next) node->next->previous = node->previous;
      else parent->children.tail = node->previous;
      std::free(node->key);
      node->parent = node->previous = node->next = nullptr;
      node->key = nullptr;
    }
    // The payload is a union, so the tag decides whether there is a text or a child list to free.
    if (node->tag == JSON_STRING) {
      std::free(node->string);
    }
    else if (node->tag == JSON_ARRAY || node->tag == JSON_OBJECT) {
      Json_Tree_Node* child = node->children.head;
      // `next` is read before the child is freed. Clearing the child's parent makes the recursive
      // call skip the unlinking, and with it the freeing of the key, which is why the key is freed
      // here.
      while (child) {
        Json_Tree_Node* next = child->next;
        std::free(child->key);
        child->parent = nullptr;
        child->key = nullptr;
        json_free_tree(child);
        child = next;
      }
    }
    std::free(node);
  }

}
