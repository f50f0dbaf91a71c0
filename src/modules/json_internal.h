// What the two halves of the "rapidjson" module share: the value conversions both ways and file reading.
// json_module.cpp holds decode/encode/load/dump; json_document.cpp the Document and schema objects.
#pragma once

#include <rapidjson/document.h>

#include <algorithm>
#include <cstddef>
#include <lua.hpp>

namespace rh::modules::json {

// Decoded nesting is bounded here; encoded nesting by the max_depth option.
constexpr int kMaxDecodeDepth = 1000;
constexpr int kDefaultMaxDepth = 128;

// Registry names of the two shared mark metatables ({__jsontype = "object"} / {__jsontype = "array"}).
constexpr const char* kObjectMark = "rh.rapidjson.object";
constexpr const char* kArrayMark = "rh.rapidjson.array";

// Parsing of texts that are not parsed in place (documents, files): full precision. Text is not checked
// for valid UTF-8: bytes pass through as they are.
constexpr unsigned kParseFlags = rapidjson::kParseIterativeFlag | rapidjson::kParseFullPrecisionFlag;

// Parses from `is` (which reads the text [begin, begin + size)) into `doc` with `Flags`: the same as
// Document::ParseStream, but numbers are converted here (std::from_chars, correctly rounded) instead of by
// this RapidJSON's full-precision conversion, which runs into undefined behaviour and a wrong value for a
// number whose digits are all zeros and that has a large exponent ("0e105" came out as -2.6e151).
template <unsigned Flags, class Stream>
rapidjson::ParseResult parseDocument(rapidjson::Document& doc, Stream& is, const char* begin, std::size_t size);

struct EncodeOptions {
    bool pretty = false;
    bool sortKeys = false;
    bool emptyAsArray = false;
    int maxDepth = kDefaultMaxDepth;
    bool forDocument = false;  // errors worded as a Document reports them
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

// Encodes the value at `idx` and pushes its JSON text (returns 1); raises when it cannot be encoded.
int encodeToText(lua_State* L, int idx, const EncodeOptions& opt);
// Pushes the JSON text of a DOM value as it is held: members in their order, numbers as parsed, no depth
// limit (the walk keeps its own stack).
void pushDomText(lua_State* L, const rapidjson::Value& v, bool pretty);

// Reads the file at `path` as UTF-8 text: a UTF-8 byte-order mark is dropped, a UTF-16 or UTF-32 one
// makes the rest be converted. Pushes a userdata holding the text (its size in `len`) and returns true;
// or pushes nil and a message and returns false (`unreadable` tells whether the file could not be read
// at all, rather than holding malformed text).
bool pushFileText(lua_State* L, const char* path, const char*& text, size_t& len, bool& unreadable);

// ---- implementation of parseDocument

namespace detail {

// A number's text as RapidJSON checked it (JSON syntax) to its value. False when it does not fit a double.
bool numberValue(rapidjson::Document& doc, const char* text, std::size_t len);

// Hands every event on to the document, converting numbers from their text.
struct NumberText {
    rapidjson::Document& doc;
    bool tooBig = false;

    bool RawNumber(const char* s, rapidjson::SizeType n, bool) {
        if (numberValue(doc, s, n)) return true;
        tooBig = true;
        return false;
    }
    bool Null() { return doc.Null(); }
    bool Bool(bool b) { return doc.Bool(b); }
    bool Int(int i) { return doc.Int(i); }
    bool Uint(unsigned i) { return doc.Uint(i); }
    bool Int64(int64_t i) { return doc.Int64(i); }
    bool Uint64(uint64_t i) { return doc.Uint64(i); }
    bool Double(double d) { return doc.Double(d); }
    bool String(const char* s, rapidjson::SizeType n, bool copy) { return doc.String(s, n, copy); }
    bool Key(const char* s, rapidjson::SizeType n, bool copy) { return doc.Key(s, n, copy); }
    bool StartObject() { return doc.StartObject(); }
    bool EndObject(rapidjson::SizeType n) { return doc.EndObject(n); }
    bool StartArray() { return doc.StartArray(); }
    bool EndArray(rapidjson::SizeType n) { return doc.EndArray(n); }
};

}  // namespace detail

template <unsigned Flags, class Stream>
rapidjson::ParseResult parseDocument(rapidjson::Document& doc, Stream& is, const char* begin, std::size_t size) {
    detail::NumberText numbers{doc};
    rapidjson::ParseResult result;
    auto generate = [&](rapidjson::Document&) {
        rapidjson::Reader reader;
        result = reader.Parse<(Flags | rapidjson::kParseNumbersAsStringsFlag) & ~rapidjson::kParseFullPrecisionFlag>(
            is, numbers);
        return !result.IsError();
    };
    doc.Populate(generate);
    if (numbers.tooBig) {
        // Where RapidJSON reports it: the start of the number, which lies just before where the reader
        // stopped (it stops after the number's text).
        std::size_t at = std::min(result.Offset(), size);
        auto numberChar = [](char c) {
            return (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
        };
        while (at > 0 && numberChar(begin[at - 1])) --at;
        result.Set(rapidjson::kParseErrorNumberTooBig, at);
    }
    return result;
}

}  // namespace rh::modules::json
