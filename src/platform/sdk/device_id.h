// The device's unique identifier as this app sees it.
#pragma once

#include <string>

namespace rh::sdk {

// 32 lowercase hexadecimal digits: an HMAC-SHA256 of a fixed application id keyed with the machine id
// (/etc/machine-id, else /var/lib/dbus/machine-id), cut to 128 bits. Stable for this app on this machine,
// different for other apps, and the machine id itself cannot be recovered from it. Without a readable
// machine id, a random value (the caller is expected to store what it is given).
std::string deviceUniqueIdentifier();

// The same derivation from a given machine-id text (32 hex digits); empty when the text is not one.
std::string appSpecificId(const std::string& machineId);

}  // namespace rh::sdk
