#pragma once

#include <chrono>
#include <stop_token>
#include <string>
#include <string_view>

#include "runtime/text/error.h"

// The requests that a host makes to the cloud service. Any thread may call them; they block it, and give
// Cancelled as soon as `stop` is requested.

inline constexpr std::chrono::milliseconds kAuthorizationTimeout{120000};

// The value of QOR_RNX_DOMAIN_NAME at the first call when that is a plain host name, else the built-in one.
std::string GetCloudDomainName();

// Whether `text` can go into a path as a device id or a serial number: one or more ASCII letters and digits.
bool isCloudIdentifier(std::string_view text);

// Asks for the id of the device with the serial number `key`. ObjectNotFound when the service knows none, and
// InvalidParameter, without a request, when `key` is no identifier.
E_Error discoverCloudDevice(const std::string& key, std::string& id, const std::stop_token& stop);

// Asks until the device's user has decided. AccessBlockedByUser when that is a refusal or takes longer than
// `timeout`. InvalidParameter, without a request, when `deviceId` is no identifier or `token` cannot be a header.
E_Error authorizeCloudDevice(const std::string& deviceId, std::string_view token, const std::stop_token& stop,
                             std::chrono::milliseconds timeout = kAuthorizationTimeout);
