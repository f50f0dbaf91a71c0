// The schema behind the "pb" module: the descriptors loaded so far (one DescriptorPool) and, per
// message type, the flat field table that the wire codec walks. Knows nothing of Lua.
#pragma once

#include <google/protobuf/descriptor.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace rh::modules::pb {

namespace gp = google::protobuf;

// Wire types of the protobuf encoding.
enum WireType : uint8_t { kVarint = 0, kFixed64 = 1, kLen = 2, kStartGroup = 3, kEndGroup = 4, kFixed32 = 5 };

struct MsgInfo;

struct FieldInfo {
    const gp::FieldDescriptor* fd = nullptr;
    std::string name;  // the Lua key
    uint32_t number = 0;
    int slot = 0;   // 1-based, unique within the schema: where its Lua name string is kept
    int index = 0;  // position in MsgInfo::fields
    // The tag of one element (number and `wire`) as it goes on the wire, padded with zeros: the encoder
    // copies all eight bytes and advances by tagLen.
    char tag[8] = {};
    uint8_t tagLen = 0;
    uint32_t wireTag = 0;              // the same tag as a number: (number << 3) | wire
    gp::FieldDescriptor::Type type{};  // TYPE_INT32 ...
    WireType wire = kVarint;           // wire type of one unpacked element
    bool repeated = false;
    bool packed = false;  // encode as one packed run (decode accepts both forms)
    bool isMap = false;
    bool implicitPresence = false;  // proto3 singular scalar: a zero value is not written
    const gp::EnumDescriptor* enumType = nullptr;
    MsgInfo* sub = nullptr;  // message, group or map-entry type
};

struct MsgInfo {
    const gp::Descriptor* desc = nullptr;
    std::string fullName;           // with the leading "."
    int index = 0;                  // 1-based, unique within the schema (slot of per-type Lua caches)
    std::vector<FieldInfo> fields;  // declaration order
    std::vector<int32_t> dense;     // field number -> index into fields + 1 (0: none), for small numbers
    std::vector<std::pair<uint32_t, int32_t>> sparse;  // the rest, sorted by number
    bool hasDefaults = false;                          // some field reads as a default when absent
    bool namesReady = false;  // the Lua name strings of its fields are in the schema's name table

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

class Schema {
public:
    Schema();
    ~Schema();
    Schema(const Schema&) = delete;
    Schema& operator=(const Schema&) = delete;

    // Adds every file of a serialised FileDescriptorSet (in any order). False and `err` on failure;
    // files built before the failure stay loaded.
    bool loadSet(std::string_view bytes, std::string& err);
    // Parses .proto source text and adds it under `filename`.
    bool loadProto(std::string_view text, const std::string& filename, std::string& err);

    // Lookups accept names with or without the leading ".". Null when unknown.
    const gp::Descriptor* findMessage(std::string_view name) const;
    const gp::EnumDescriptor* findEnum(std::string_view name) const;
    // The field table of a message type, built (with that of every type it reaches) on first use.
    MsgInfo* info(const gp::Descriptor* desc);

    const std::vector<const gp::FileDescriptor*>& files() const { return m_files; }

private:
    bool buildFile(const gp::FileDescriptorProto& proto, std::string& err);
    bool ensureWellKnown(const std::string& name, std::string& err);
    MsgInfo* makeInfo(const gp::Descriptor* desc);

    int m_nextSlot = 1;
    std::unique_ptr<gp::DescriptorPool> m_pool;
    std::vector<const gp::FileDescriptor*> m_files;
    std::unordered_map<const gp::Descriptor*, std::unique_ptr<MsgInfo>> m_infos;
};

std::string_view stripDot(std::string_view name);

}  // namespace rh::modules::pb
