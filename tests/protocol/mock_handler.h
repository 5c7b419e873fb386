/*
 * Plays a message handler with a fixed id, the one that a converter's DestinationId refers to. The
 * other calls are left to the expectations that a test sets.
 */
#pragma once

#include <gmock/gmock.h>

#include "protocol/universal_connection.h"

class MockHandler final : public IMessageHandler {
public:
    explicit MockHandler(std::int32_t id) : m_id(id) {}

    std::int32_t GetId() const override { return m_id; }
    MOCK_METHOD(std::int32_t, Dispatch, (CLockedPtr<InternalMessage>), (override));
    MOCK_METHOD(std::int32_t, Dispatch, (CLockedPtr<InternalMessage>, void*), (override));
    MOCK_METHOD(CExportableRef<CExportable>, GetAnswerObject, (std::uint32_t), (override));
    MOCK_METHOD(std::int32_t, GetAnswerTime, (std::uint32_t), (override));

private:
    std::int32_t m_id;
};
