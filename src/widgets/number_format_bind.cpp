// Util.TextConvertNum (a text label; a rich-text label is one too) and Util.TMPConvertNum (a rich-text
// label), static members of the script host's Util class. A nil label is left alone: there is nothing to
// write into.
#include <string>
#include <string_view>

#include "platform/engine/ui/graphic.h"
#include "platform/lua/bind.h"
#include "script/util.h"
#include "widgets/number_format.h"
#include "widgets/widgets_bind.h"

namespace rh::widgets {

namespace {

void textConvertNum(engine::ui::Text* textObj, std::string_view number, bool unit, bool spilt, bool /*IsSptite*/) {
    if (!textObj) return;
    std::string out;
    plainNumberText(number, unit, spilt, out);
    textObj->setText(std::move(out));
}

void tmpConvertNum(engine::ui::RichText* textObj, std::string_view number, bool unit, bool spilt, bool IsSptite) {
    if (!textObj) return;
    std::string out;
    richNumberText(number, unit, spilt, IsSptite, out);
    textObj->setText(std::move(out));
}

}  // namespace

void bindNumberFormat(lua::State& s) {
    lua::Class<script::Util>(s, "Util")
        .staticMethod("TextConvertNum", textConvertNum, lua::defaults(false, false, false))
        .staticMethod("TMPConvertNum", tmpConvertNum, lua::defaults(false, false, false));
}

}  // namespace rh::widgets
