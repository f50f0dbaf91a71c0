// The schema behind the "pb" module. Knows nothing of Lua.
//
// Two levels:
//   Db        the type database: message and enum definitions as loaded (serialised FileDescriptorSets or
//             parsed .proto text), keyed by full name. Lenient: a type may name types that are not loaded
//             (yet); names are resolved when a type is compiled. Loading a type again replaces it.
//   Compiled  per-message field tables that the wire codec walks, compiled from the Db on first use with
//             everything they reach. A Compiled never changes what it has built; when the Db changes, a new
//             Compiled is made and the old one lives on until the calls that use it are done.
#pragma once

#include <google/protobuf/descriptor.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace google::protobuf {
class FileDescriptorProto;
class DescriptorProto;
class FieldDescriptorProto;
}  // namespace google::protobuf

namespace rh::modules::pb {

namespace gp = google::protobuf;
using FT = gp::FieldDescriptor;  // its Type enumeration has the numbers of descriptor.proto

// Wire types of the protobuf encoding.
enum WireType : uint8_t { kVarint = 0, kFixed64 = 1, kLen = 2, kStartGroup = 3, kEndGroup = 4, kFixed32 = 5 };

enum Label : uint8_t { kOptional = 1, kRequired = 2, kRepeated = 3 };

// ---------------------------------------------------------------------------------------------------
// Definitions
// ---------------------------------------------------------------------------------------------------

struct FieldDef {
    std::string name;
    int32_t number = 0;
    Label label = kOptional;
    int type = 0;          // FT::Type, or 0 when only the type name is known
    std::string typeName;  // as written: ".pkg.T", or relative to `scope`
    std::string scope;     // the full name of the message (or package) the field was declared in
    std::string defaultText;
    bool hasDefault = false;
    int oneof = -1;  // index into MessageDef::oneofs
    bool proto3Optional = false;
    int packed = -1;  // -1: as the syntax says, 0/1: the packed option
};

struct MessageDef {
    std::string name;  // ".pkg.T"
    std::vector<FieldDef> fields;
    std::vector<std::string> oneofs;
    bool mapEntry = false;
    bool proto3 = false;
    uint64_t order = 0;  // load order, for listing
};

struct EnumDef {
    std::string name;
    std::vector<std::pair<std::string, int32_t>> values;
    uint64_t order = 0;
};

struct ExtensionDef {
    std::string extendee;  // as written
    FieldDef field;
    std::string file;  // the file that declared it: loading that file again replaces its extensions
};

class Db {
public:
    // Adds every file of a serialised FileDescriptorSet. False and the byte offset where reading stopped
    // on failure (1-based); on success `offset` is one past the last byte.
    bool loadSet(std::string_view bytes, size_t& offset, std::string& err);
    // Parses .proto source text and adds it under `filename`.
    bool loadProto(std::string_view text, const std::string& filename, std::string& err);

    // Forget one type (true when it was known) / one field of a message type.
    bool clearType(std::string_view name);
    bool clearField(std::string_view type, std::string_view field);

    const MessageDef* message(const std::string& fullName) const;
    const EnumDef* enumeration(const std::string& fullName) const;
    // Resolves `name` as written in `scope` (".a.b"): the full name of the message or enum it names.
    std::string resolve(const std::string& name, const std::string& scope, bool& isEnum, bool& found) const;

    const std::vector<ExtensionDef>& extensions() const { return m_extensions; }
    const std::unordered_map<std::string, MessageDef>& messages() const { return m_messages; }
    const std::unordered_map<std::string, EnumDef>& enums() const { return m_enums; }
    // Changes whenever the definitions change.
    uint64_t version() const { return m_version; }

private:
    bool addFile(const gp::FileDescriptorProto& file, std::string& err);
    void addMessage(const gp::DescriptorProto& msg, const std::string& scope, bool proto3, const std::string& file);
    bool addWellKnown(const std::string& name, std::string& err);

    std::unordered_map<std::string, MessageDef> m_messages;
    std::unordered_map<std::string, EnumDef> m_enums;
    std::vector<ExtensionDef> m_extensions;
    std::map<std::string, bool> m_files;  // names of the files loaded
    uint64_t m_order = 0;
    uint64_t m_version = 0;
};

// ---------------------------------------------------------------------------------------------------
// Compiled field tables
// ---------------------------------------------------------------------------------------------------

struct EnumInfo {
    std::string fullName;
    int index = 0;  // negative, unique within the Compiled: the key of its hooks (messages count up from 1)
    bool decHook = false, encHook = false;                // set by the module after compiling
    std::vector<std::pair<std::string, int32_t>> values;  // declaration order
    std::vector<std::pair<int32_t, uint32_t>> byNumber;   // sorted; index of the last name declared for it

    // The name of `v` (the last declared one), or null.
    const std::string* nameOf(int32_t v) const;
    bool numberOf(std::string_view name, int32_t& v) const;
};

// A field's declared or implied default, already converted.
struct DefaultValue {
    int64_t i = 0;  // every integer type (unsigned ones as their bit pattern)
    double d = 0;
    bool b = false;
    std::string s;  // string, bytes, and the enum value name
    int32_t e = 0;  // the enum value number
    bool enumNamed = false;
};

struct MsgInfo;

struct FieldInfo {
    std::string name;      // the Lua key
    std::string fullName;  // ".pkg.T.name", for messages
    uint32_t number = 0;
    int slot = 0;   // 1-based, unique within the Compiled: where its Lua name string is kept
    int index = 0;  // position in MsgInfo::fields
    // The tag of one element (number and `wire`) as it goes on the wire, padded with zeros: the encoder
    // copies all eight bytes and advances by tagLen.
    char tag[8] = {};
    uint8_t tagLen = 0;
    uint32_t wireTag = 0;  // the same tag as a number: (number << 3) | wire
    FT::Type type{};       // TYPE_INT32 ...
    WireType wire = kVarint;
    Label label = kOptional;
    bool repeated = false;
    bool packed = false;  // encode as one packed run (decode accepts both forms)
    bool isMap = false;
    bool implicitPresence = false;  // proto3 singular scalar: a zero value is not written
    bool proto3 = false;            // declared in a proto3 message
    bool unresolved = false;        // its type is not loaded: skipped on decode, refused on encode
    bool hasDeclaredDefault = false;
    bool hasDefaultText = false;
    std::string defaultText;  // the declared default as written, for reflection
    int oneof = -1;           // index into MsgInfo::oneofs for members of a real oneof
    int oneofSlot = 0;        // slot of the oneof's name string when oneof >= 0
    int oneofDecl = -1;       // the declared oneof index (synthetic ones included), for reflection
    std::string typeName;     // full name of the message or enum type (or the name as written, unresolved)
    DefaultValue def;
    EnumInfo* enumType = nullptr;  // null for an enum whose type is not loaded: numbers only
    MsgInfo* sub = nullptr;        // message, group or map-entry type
};

struct MsgInfo {
    std::string fullName;  // with the leading "."
    bool proto3 = false;
    bool isMap = false;
    int index = 0;                  // 1-based, unique within the Compiled (slot of per-type Lua caches)
    std::vector<FieldInfo> fields;  // in field-number order
    std::vector<std::string> oneofs;
    std::vector<int32_t> dense;  // field number -> index into fields + 1 (0: none), for small numbers
    std::vector<std::pair<uint32_t, int32_t>> sparse;  // the rest, sorted by number
    bool namesReady = false;  // the Lua name strings of its fields are in the Compiled's name table
    // Bits of the fields (by index, below 64) that read as a default when absent: outside any oneof and
    // of a loaded type. A message whose wire had all of them needs nothing filled in.
    uint64_t defaultable = 0;
    bool decHook = false, encHook = false, customDefaults = false;  // set by the module after compiling

    const FieldInfo* find(uint32_t number) const {
        if (number < dense.size()) {
            const int32_t i = dense[number];
            return i ? &fields[static_cast<size_t>(i - 1)] : nullptr;
        }
        return findSparse(number);
    }

private:
    const FieldInfo* findSparse(uint32_t number) const;
};

class Compiled {
public:
    explicit Compiled(const Db& db) : m_db(db) {}

    // The field table of message type `name` (full name with the dot), compiled with every type it
    // reaches; null when there is no such message. The tables this call compiled are then in fresh().
    MsgInfo* message(const std::string& name);
    const std::vector<MsgInfo*>& fresh() const { return m_fresh; }
    EnumInfo* enumeration(const std::string& name);
    // The enum tables compiled since the last call, which then forgets them.
    std::vector<EnumInfo*> takeFreshEnums() { return std::move(m_freshEnums); }
    int slots() const { return m_nextSlot; }
    // The field table with MsgInfo::index `index`; null for any other number.
    MsgInfo* infoAt(long long index) const {
        return index >= 1 && index <= static_cast<long long>(m_byIndex.size()) ? m_byIndex[index - 1] : nullptr;
    }

private:
    MsgInfo* build(const MessageDef& def);
    void compileField(MsgInfo& mi, const FieldDef& fd, bool proto3, std::vector<const MessageDef*>& todo);

    const Db& m_db;
    int m_nextSlot = 1;
    std::unordered_map<std::string, std::unique_ptr<MsgInfo>> m_infos;
    std::unordered_map<std::string, std::unique_ptr<EnumInfo>> m_enums;
    std::vector<MsgInfo*> m_fresh;
    std::vector<EnumInfo*> m_freshEnums;
    std::vector<MsgInfo*> m_byIndex;  // by MsgInfo::index - 1
};

// ".pkg.T" for "pkg.T" or ".pkg.T".
std::string fullNameOf(std::string_view name);
// The last part of a full name.
std::string_view baseName(std::string_view fullName);
// Parses a field's default text as its type; false when the text does not fit the type.
bool parseDefault(const FieldInfo& f, const std::string& text, DefaultValue& out);

}  // namespace rh::modules::pb
