/*
 * Parses JSON text into a rapidjson document with bounded nesting. The iterative reader sends its
 * events to DepthBound, which counts open containers and forwards them to the document, and
 * parseJson turns a failure into a message with its offset.
 */
#include "platform/content/json.h"

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

namespace rh::content {

namespace {

// Hands every parse event to the document, counting open arrays and objects; refusing the one that would
// open past the bound stops the reader at once.
class DepthBound {
public:
    explicit DepthBound(rapidjson::Document& doc) : m_doc(doc) {}
    // Needed because the reader reports a refusal by the handler only as a general termination
    // error.
    bool tooDeep() const { return m_tooDeep; }

    bool Null() { return m_doc.Null(); }
    bool Bool(bool b) { return m_doc.Bool(b); }
    bool Int(int i) { return m_doc.Int(i); }
    bool Uint(unsigned i) { return m_doc.Uint(i); }
    bool Int64(int64_t i) { return m_doc.Int64(i); }
    bool Uint64(uint64_t i) { return m_doc.Uint64(i); }
    bool Double(double d) { return m_doc.Double(d); }
    bool RawNumber(const char* s, rapidjson::SizeType n, bool copy) { return m_doc.RawNumber(s, n, copy); }
    bool String(const char* s, rapidjson::SizeType n, bool copy) { return m_doc.String(s, n, copy); }
    bool Key(const char* s, rapidjson::SizeType n, bool copy) { return m_doc.Key(s, n, copy); }
    bool StartObject() { return open() && m_doc.StartObject(); }
    bool EndObject(rapidjson::SizeType members) { return close() && m_doc.EndObject(members); }
    bool StartArray() { return open() && m_doc.StartArray(); }
    bool EndArray(rapidjson::SizeType elements) { return close() && m_doc.EndArray(elements); }

private:
    bool open() {
        // At a depth of 512 the next array or object is refused, and the document gets no event
        // for it.
        if (m_depth == kMaxJsonDepth) {
            m_tooDeep = true;
            return false;
        }
        ++m_depth;
        return true;
    }
    bool close() {
        --m_depth;
        return true;
    }

    rapidjson::Document& m_doc;
    int m_depth = 0;
    bool m_tooDeep = false;
};

}  // namespace

std::string parseJson(rapidjson::Document& doc, std::string_view text) {
    rapidjson::MemoryStream bytes(text.data(), text.size());
    // This wrapper skips a UTF-8 byte order mark; the memory stream stops at the given length, so
    // the text needs no terminating null.
    rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> in(bytes);
    DepthBound bound(doc);
    rapidjson::ParseResult result;
    auto generate = [&](rapidjson::Document&) {
        rapidjson::Reader reader;
        result = reader.Parse<rapidjson::kParseIterativeFlag>(in, bound);
        return !result.IsError();
    };
    // Populate takes over the finished root only if generate returns true. Strings are copied into
    // the document, so `text` may go away afterwards.
    doc.Populate(generate);
    if (!result.IsError()) return {};
    // A failed Populate leaves the old value in place; this keeps a caller from mistaking it for
    // the new content.
    doc.SetNull();
    const std::string at = "offset " + std::to_string(result.Offset()) + ": ";
    if (bound.tooDeep()) return at + "nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels";
    return at + rapidjson::GetParseError_En(result.Code());
}

}  // namespace rh::content
