#pragma once
// The one way content files (catalogs, templates, materials, atlases, sprite sets) are parsed as JSON:
// iteratively, with the nesting bounded while parsing. Content comes from outside, and a recursive parser
// or a recursive walk of a hostile file ("[[[[..." two million deep) would overflow the stack.

#include <rapidjson/document.h>

#include <string>
#include <string_view>

namespace rh::content {

// Deepest nesting of arrays and objects a content file may have. Far beyond what real content uses
// (a template nests two levels per scene object), small enough that every walk of a parsed file, and
// every place text built on the way ("root.children[0].children[3]..."), stays small.
inline constexpr int kMaxJsonDepth = 512;

// Parses `text` into `doc`. Returns an empty string, or what went wrong and where
// ("offset 12: Missing a comma or ']' after an array element.", "offset 512: nesting deeper than 512 levels").
std::string parseJson(rapidjson::Document& doc, std::string_view text);

}  // namespace rh::content
