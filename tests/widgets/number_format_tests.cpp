// Util.TextConvertNum and Util.TMPConvertNum through the script surface: abbreviation, grouping, fraction
// trimming, signs, sprite tags.
#include <string>

#include "platform/engine/ui/graphic.h"
#include "widgets/number_format.h"
#include "widgets_fixture.h"

namespace rh::widgets::testing {
namespace {

// Checks number formatting end to end: the tests build a Lua call as text, run it and compare what
// the label then holds, so the passing of arguments from script is covered along with the
// formatting. SetUp publishes one label to Lua, and the text helper runs a call and reads that
// same label back. The rows of a table share this label, each overwriting the result of the row
// before. Sprite tags are also checked directly through spriteTags, without a label.
class NumberFormatTest : public WidgetsTest {
protected:
    void SetUp() override {
        WidgetsTest::SetUp();
        // RichText serves both functions: TMPConvertNum refuses a plain Text, while TextConvertNum
        // takes either kind.
        label = rect("Label", 100, 40)->AddComponent<engine::ui::RichText>();
        lua.setGlobal("label", label);
    }
    // A call that wrote nothing would leave the previous row's text in the label, and that old
    // text would be returned.
    std::string text(const std::string& call) {
        run(call);
        return label->text();
    }
    std::shared_ptr<engine::ui::RichText> label;
};

struct Case {
    const char* in;
    const char* out;
};

TEST_F(NumberFormatTest, AbbreviationTruncatesToOneDigit) {
    // Digits are cut, not rounded: 1999 is 1.9K, and 999999 stays 999.9K instead of becoming 1M. A
    // zero after the point is dropped, so 12050 gives 12K and not 12.0K. Q is the largest unit, so
    // bigger amounts grow in front of it, as in 12345.6Q.
    const Case cases[] = {
        {"999", "999"},
        {"1000", "1K"},
        {"1234", "1.2K"},
        {"1999", "1.9K"},
        {"12050", "12K"},
        {"999999", "999.9K"},
        {"1234567", "1.2M"},
        {"1234567890", "1.2B"},
        {"1234567890123", "1.2T"},
        {"1234567890123456", "1.2Q"},
        {"12345678901234567890", "12345.6Q"},
        {"1234.56", "1.2K"},
        {"12.5", "12.5"},
        {"100000", "100K"},
        {"1000000", "1M"},
    };
    // The amount is passed as a quoted string because the 20-digit row does not fit a signed
    // 64-bit integer and would lose digits as a Lua number.
    for (const Case& c : cases)
        EXPECT_EQ(text(std::string("CS.Util.TextConvertNum(label, '") + c.in + "', true)"), c.out) << c.in;
}

TEST_F(NumberFormatTest, GroupingAndTrimming) {
    struct Row {
        const char* in;
        const char* options;
        const char* out;
    };
    // A fraction is cut to two digits and disappears when it is all zeros, yet 12.30 keeps its
    // last zero and a bare point stays. Text after a second point is dropped, so 1.2.3 gives 1.2.
    const Row rows[] = {
        {"1234567", "false, true", "1,234,567"},
        {"123456", "false, true", "123,456"},
        {"1234", "false, true", "1,234"},
        {"123", "false, true", "123"},
        {"12", "false, true", "12"},
        {"12.345", "", "12.34"},
        {"12.30", "", "12.30"},
        {"12.00", "", "12"},
        {"12.0", "", "12"},
        {"7", "", "7"},
        {"1.2.3", "", "1.2"},
        {"12.", "", "12."},
        {"1234.5", "false, true", "1,234.5"},
        {"1234.567", "false, true", "1,234.56"},
        // unit wins over spilt
        {"1234567", "true, true", "1.2M"},
    };
    for (const Row& r : rows) {
        // With empty options the flags are left out of the call altogether, so those rows also
        // check the defaults.
        std::string call = std::string("CS.Util.TextConvertNum(label, '") + r.in + "'" +
                           (*r.options ? std::string(", ") + r.options : "") + ")";
        EXPECT_EQ(text(call), r.out) << call;
    }
    // Amounts may come as integers too.
    EXPECT_EQ(text("CS.Util.TextConvertNum(label, 1234567, false, true)"), "1,234,567");
}

// The sign stays in front and the rules apply to the digits after it.
TEST_F(NumberFormatTest, SignsStayInFront) {
    // -123 and -123456 catch a sign counted as a digit: the first would have four places and be
    // abbreviated.
    const Case abbreviated[] = {{"-1234", "-1.2K"},    {"-123", "-123"},          {"-123456", "-123.4K"},
                                {"-1234567", "-1.2M"}, {"-999999999", "-999.9M"}, {"-12.5", "-12.5"}};
    for (const Case& c : abbreviated)
        EXPECT_EQ(text(std::string("CS.Util.TextConvertNum(label, '") + c.in + "', true)"), c.out) << c.in;
    // Counting the sign here would put a comma right behind it, as in -,123,456.
    const Case grouped[] = {{"-1234567", "-1,234,567"}, {"-123456", "-123,456"}, {"-123", "-123"}, {"-12", "-12"},
                            {"+1234", "+1,234"},        {"-1234.5", "-1,234.5"}};
    for (const Case& c : grouped)
        EXPECT_EQ(text(std::string("CS.Util.TextConvertNum(label, '") + c.in + "', false, true)"), c.out) << c.in;
}

// Full-width and other multi-byte digits count, stay whole and group as characters.
TEST_F(NumberFormatTest, MultiByteDigitsAreCharacters) {
    struct Row {
        const char* in;
        const char* options;
        const char* out;
    };
    // A full-width digit takes three bytes in UTF-8, so １２３ is nine bytes but three digits and
    // must get neither a unit nor a comma.
    const Row rows[] = {
        {"１２３４", "true", "１.２K"},
        {"１２３", "true", "１２３"},
        {"１０００", "true", "１.０K"},  // only the ASCII 0 is left out
        {"１２３４５６７", "false, true", "１,２３４,５６７"},
        {"１２３", "false, true", "１２３"},
        {"１２.３４５", "false, false", "１２.３４"},
        {"-１２３４", "false, true", "-１,２３４"},
        {"12\xE4", "false, true", "12\xE4"},  // a sequence cut short is one character
    };
    for (const Row& r : rows) {
        std::string call = std::string("CS.Util.TextConvertNum(label, '") + r.in + "', " + r.options + ")";
        std::string want;
        // The expected text passes through a Lua string literal just like the input, so both sides
        // are compared after the same trip.
        eval<std::string>(std::string("'") + r.out + "'").swap(want);
        EXPECT_EQ(text(call), want) << call;
    }
}

TEST_F(NumberFormatTest, RichTextFormsAndSpriteTags) {
    // The amount is abbreviated to 1.2K first and tagged afterwards, which gives tags 1, 11 for
    // the point, 2 and 12 for K.
    EXPECT_EQ(text("CS.Util.TMPConvertNum(label, '1234', true, false, true)"),
              "<sprite=1><sprite=11><sprite=2><sprite=12>");
    EXPECT_EQ(text("CS.Util.TMPConvertNum(label, '12.345')"), "12.345");  // no trimming
    EXPECT_EQ(text("CS.Util.TMPConvertNum(label, '1234567', false, true)"), "1,234,567");
    EXPECT_EQ(text("CS.Util.TMPConvertNum(label, '-1,5', false, false, true)"),
              "<sprite=19><sprite=1><sprite=10><sprite=5>");
    std::string all;
    spriteTags("0123456789,.KMBTQ%+-*/", all);
    std::string want;
    // A tag number is the character's place in the string above, counted from 0: the comma is 10,
    // K is 12, the minus is 19 and the slash is 21.
    for (int i = 0; i <= 21; ++i) want += "<sprite=" + std::to_string(i) + ">";
    EXPECT_EQ(all, want);
    // Spaces, '<' and '>' stay; any other character is tagged as itself, a UTF-8 character whole.
    std::string other;
    spriteTags("x <b> \xC3\xA9", other);
    EXPECT_EQ(other, "<sprite=x> <<sprite=b>> <sprite=\xC3\xA9>");
    // The IsSptite flag of the plain form does nothing.
    EXPECT_EQ(text("CS.Util.TextConvertNum(label, '1234', true, false, true)"), "1.2K");
}

TEST_F(NumberFormatTest, LabelKinds) {
    // A nil label is passed over without an error by both functions.
    EXPECT_EQ(runError("CS.Util.TextConvertNum(nil, '5'); CS.Util.TMPConvertNum(nil, '5', true)"), "");
    lua.setGlobal("plain", rect("Plain", 100, 40)->AddComponent<engine::ui::Text>());
    run("CS.Util.TextConvertNum(plain, '1234', true)");
    EXPECT_EQ(eval<std::string>("plain.text"), "1.2K");
    EXPECT_NE(runError("CS.Util.TMPConvertNum(plain, '1234', true)").find("RichText expected"), std::string::npos);
}

}  // namespace
}  // namespace rh::widgets::testing
