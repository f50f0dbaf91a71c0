// One event handed from a network thread to the frame loop (NetWork.RecMsg), immutable.
#pragma once

#include <cstdint>
#include <memory>

#include "net/data_package.h"

namespace rh::net {

enum class EventType : int32_t { Connected = 0, Receive = 1, Disconnected = 2 };

class RecMsg {
public:
    RecMsg() = default;
    RecMsg(EventType eventType, std::shared_ptr<DataPackage> package, int32_t errorCode)
        : m_eventType(eventType), m_package(std::move(package)), m_errorCode(errorCode) {}

    EventType Event() const { return m_eventType; }
    // Only Receive events carry a package; the others give null.
    const std::shared_ptr<DataPackage>& Package() const { return m_package; }
    int32_t ErrorCode() const { return m_errorCode; }

private:
    EventType m_eventType = EventType::Connected;
    std::shared_ptr<DataPackage> m_package;
    int32_t m_errorCode = 0;
};

}  // namespace rh::net
