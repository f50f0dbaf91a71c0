// Amounts as the game shows them. Formatting works on the characters of the decimal string, never on its
// numeric value, so abbreviations truncate and never round.
//
//   abbreviate  "1234" -> "1.2K", "1234567" -> "1.2M" (then B, T, Q); up to 3 integer digits unchanged;
//               one digit after the point, left out when it is 0; the input's fraction is dropped
//   group       "1234567" -> "1,234,567"
//   trim        "12.345" -> "12.34", "12.00" -> "12": at most two fraction digits, none when they are 0
//   spriteTags  every character as the rich-text sprite of its glyph: digits 0-9 at their own numbers,
//               then , . K M B T Q % + - * / as 10 ... 21; spaces, '<' and '>' stay as they are
//
// A leading sign stays in front and the rules apply to what follows it, so "-123" stays "-123" and
// "-123456" groups as "-123,456"; for a sign followed by other than 3, 6, 9 ... digits this is the same as
// counting the sign as a character ("-1234" -> "-1.2K"). Grouping applies to the integer part and keeps a
// fraction as it is ("1234.5" -> "1,234.5").
#pragma once

#include <string>
#include <string_view>

namespace rh::widgets {

void abbreviate(std::string_view number, std::string& out);
void group(std::string_view number, std::string& out);
void trimFraction(std::string& s);  // in place
void spriteTags(std::string_view text, std::string& out);

// The text Util.TextConvertNum writes: abbreviation when `unit`, else grouping when `spilt`, then trimming.
void plainNumberText(std::string_view number, bool unit, bool spilt, std::string& out);
// The text Util.TMPConvertNum writes: abbreviation or grouping, no trimming, sprite tags when `sprites`.
void richNumberText(std::string_view number, bool unit, bool spilt, bool sprites, std::string& out);

}  // namespace rh::widgets
