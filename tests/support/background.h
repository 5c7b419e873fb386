#pragma once

#include <chrono>
#include <future>
#include <utility>

#include "support/eventually.h"

// Runs a call that may block on a thread of its own.
template <class Call>
auto inBackground(Call call) {
    return std::async(std::launch::async, std::move(call));
}

template <class Result>
bool returnsWithin(const std::future<Result>& call, std::chrono::milliseconds patience = kPatience) {
    return call.wait_for(patience) == std::future_status::ready;
}
