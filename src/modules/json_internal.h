// What the two halves of the "rapidjson" module share: the value conversions both ways and file reading.
// json_module.cpp holds decode/encode/load/dump; json_document.cpp the Document and schema objects.
#pragma once

#include <rapidjson/document.h>

#include <cstddef>
#include <lua.hpp>

namespace rh::modules::json {

// Decoded nesting is bounded here; encoded nesting by the max_depth option.
constexpr int kMaxDecodeDepth = 1000;
constexpr int kDefaultMaxDepth = 128;

// Registry names of the two shared mark metatables ({__jsontype = "object"} / {__jsontype = "array"}).
constexpr const char* kObjectMark = "rh.rapidjson.object";
constexpr const char* kArrayMark = "rh.rapidjson.array";

// Parsing of texts that are not parsed in place (documents, files): full precision, UTF-8 checked.
constexpr unsigned kParseFlags =
    rapidjson::kParseValidateEncodingFlag | rapidjson::kParseIterativeFlag | rapidjson::kParseFullPrecisionFlag;

struct EncodeOptions {
    bool pretty = false;
    bool sortKeys = false;
    bool emptyAsArray = false;
    int maxDepth = kDefaultMaxDepth;
};

// The options table at `idx` (none or nil: the defaults). Raises when it is not a table.
EncodeOptions readOptions(lua_State* L, int idx);

// The null value as scripts see it.
void pushNull(lua_State* L);

// Pushes the object and the array mark metatables (in that order), creating them on first use.
void pushMarks(lua_State* L);

enum class Walk { Ok, TooDeep, NoStack };

// Pushes `v` as a Lua value; objects and arrays get the marks at `marks` / `marks + 1`.
Walk pushValue(lua_State* L, const rapidjson::Value& v, int marks, int depth);
// Pushes `v`, or nil and a message when it nests too deep; returns the number of values pushed.
int pushValueOrFailure(lua_State* L, const rapidjson::Value& v);

// Encodes the value at `idx` and pushes its JSON text (returns 1), or nil and a message (returns 2).
int encodeToText(lua_State* L, int idx, const EncodeOptions& opt);

// Reads the file at `path` as UTF-8 text: a UTF-8 byte-order mark is dropped, a UTF-16 or UTF-32 one
// makes the rest be converted. Pushes a userdata holding the text (its size in `len`) and returns true;
// or pushes nil and a message and returns false.
bool pushFileText(lua_State* L, const char* path, const char*& text, size_t& len);

}  // namespace rh::modules::json
