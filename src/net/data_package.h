// One frame's payload as scripts see it (NetWork.DataPackage): message id, time stamp and opaque content.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace rh::net {

class DataPackage {
public:
    DataPackage() = default;
    // Content is a byte string: scripts pass and receive Lua strings, which may hold any bytes.
    DataPackage(int32_t id, int64_t time, std::string content)
        : m_id(id), m_time(time), m_content(std::move(content)) {}

    int32_t Id() const { return m_id; }
    void setId(int32_t id) { m_id = id; }
    int64_t Time() const { return m_time; }
    void setTime(int64_t time) { m_time = time; }
    const std::string& Content() const { return m_content; }
    void setContent(std::string content) { m_content = std::move(content); }

private:
    int32_t m_id = 0;
    int64_t m_time = 0;
    std::string m_content;
};

}  // namespace rh::net
