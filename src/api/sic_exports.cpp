// The exports of the older command interface, which translate SIC commands for Send and SendReceive. They write no
// "API called" line, and leave it to those two to test whether the library is initialised.

#include <algorithm>
#include <array>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/export_frame.h"
#include "protocol/frame.h"
#include "protocol/sic/sic_converter.h"
#include "qor/communication.h"
#include "runtime/object/process_wide.h"
#include "xml/element_parser.h"
#include "xml/element_writer.h"

namespace {

constexpr std::size_t kChunkSize = 1024;
constexpr std::uint32_t kMaxAnswerDocument = 5000;
constexpr std::array<std::uint8_t, 6> kStatusRecord = {0, 0, 0, 0, 0, 1};

// Lets one SIC call run at a time. Taken after init and deInit have returned, and before Send and SendReceive.
CProcessWide<std::mutex> g_sicMutex;
// There from sicOpen to sicdeInit, even when the file could not be read; guarded by g_sicMutex.
CProcessWide<std::optional<CSicToQor3Converter>> g_sicConverter;

struct T_SicCall {
    std::int16_t handle;
    const std::uint8_t* command;
    std::uint32_t length;
    std::uint8_t* answer = nullptr;
    std::uint32_t answerSize = 0;  // 0: only send
    std::uint32_t* answerLength = nullptr;
    E_Formatted form = E_Formatted::StringFormatted;
};

struct T_SicResult {
    int code;
    ByteSpan answer{};  // what the call has stored in the host's buffer
};

std::string formatSicBytes(ByteSpan bytes) {
    std::string text;
    for (const std::uint8_t byte : bytes) {
        text += std::to_string(byte) + ';';
    }
    return text;
}

bool appendSicText(void* text, ByteSpan chunk) {
    static_cast<std::string*>(text)->append(upToNul(asText(chunk)));
    return true;
}

void loadRules() {
    const std::lock_guard lock(*g_sicMutex);
    // A library that did not start has no file system. The rules are then left for the next sicOpen to load.
    const CRunningCall running;
    if (!running || *g_sicConverter) {
        return;
    }
    CSicToQor3Converter converter;
    if (converter.Load()) {
        ELM(ELM_LOG, "SicConverter file could be opened successfully");
    } else {
        ELM(ELM_WARNING, "SicConverter file could not be opened!");
    }
    *g_sicConverter = std::move(converter);
}

// The XML document for a SIC command.
std::optional<std::string> translateCommand(ByteSpan bytes) {
    const Qor::Data::CDataCommand* command = *g_sicConverter ? (*g_sicConverter)->SicToCommand(bytes) : nullptr;
    if (command == nullptr) {
        ELM(ELM_LOG, "Sic Command could not be found!");
        return std::nullopt;
    }
    std::string text;
    std::array<char, kChunkSize> chunk;
    XML::CXMLElementWriter writer(&text, &appendSicText, chunk, nullptr);
    writer.Write(command);
    return writer.HasError() ? std::nullopt : std::optional(std::move(text));
}

// The code of an error result that a connection has put in the place of the instrument's answer, or Ok.
E_Error failureOfExchange(const CExportable* answer) {
    const auto* result = kindCast<Qor::Data::CDataCommandResult>(answer);
    if (result == nullptr || std::cmp_not_equal(result->GetId(), kErrorCommandId) ||
        result->GetCommandError() == nullptr) {
        return E_Error::Ok;
    }
    const E_Error code = result->GetCommandError()->GetCode();
    const bool ofFrameOrXml = code >= E_Error::WrongIdentifier && code <= E_Error::XmlNothingParsed;
    return ofFrameOrXml || code == E_Error::Disconnected ? code : E_Error::Ok;
}

T_SicResult translateAnswer(const T_SicCall& call, std::string_view document) {
    XML::CXMLElementParser parser;
    const auto* answer = kindCast<Qor::Data::CDataCommandBase>(parser.Parse(document));
    // A SIC caller never sees the error document, so its code becomes the result.
    if (const E_Error failure = failureOfExchange(answer); failure != E_Error::Ok) {
        return {toInt(failure)};
    }
    if (answer == nullptr || call.answer == nullptr || call.answerLength == nullptr) {
        return {QOR_OK};
    }
    const MutableByteSpan buffer(call.answer, call.answerSize);
    const std::int32_t length = (*g_sicConverter)->AnswerToSic(buffer, answer, call.form);
    *call.answerLength = static_cast<std::uint32_t>(length);
    return {QOR_OK, buffer.first(static_cast<std::size_t>(std::max(length, 0)))};
}

T_SicResult sicExecute(const T_SicCall& call) {
    const std::lock_guard lock(*g_sicMutex);
    const std::optional<std::string> text = translateCommand({call.command, call.length});
    if (!text) {
        return {toInt(E_Error::Generic)};
    }
    const std::string identifier = "USB" + std::to_string(call.handle);
    // The terminating NUL goes on the wire too: instruments may rely on it.
    const auto length = static_cast<std::uint32_t>(text->size() + 1);
    if (call.answerSize == 0) {
        return {Send(identifier.c_str(), text->c_str(), length)};
    }

    std::vector<std::uint8_t> document(kMaxAnswerDocument);
    std::uint32_t documentLength = 0;
    const int code =
        SendReceive(identifier.c_str(), text->c_str(), length, document.data(), kMaxAnswerDocument, &documentLength);
    if (code != QOR_OK) {
        return {code};
    }
    return translateAnswer(call, asText(document).substr(0, documentLength));
}

// The frame of the three exports that have an answer.
int exchange(const char* name, const T_SicCall& call) {
    return guardExport([&] {
        if (RequiredPointer(call.command, call.length).missing) {
            return toInt(E_Error::NullPointer);
        }
        ELM(ELM_LOG, "%s Send: %s, SicHandle: %d", name, formatSicBytes({call.command, call.length}), call.handle);
        const T_SicResult result = sicExecute(call);
        ELM(ELM_LOG, "%s Receive: %s, SicHandle: %d", name, formatSicBytes(result.answer), call.handle);
        return result.code;
    });
}

}  // namespace

int QOR_CALL sicOpen(std::int16_t handle, std::uint32_t /*unused*/, std::int32_t* handleOut, const char* unused1,
                     const char* unused2) {
    return guardExport([&] {
        if (handleOut == nullptr) {
            return E_Error::NullPointer;
        }
        init(unused1, unused2);
        loadRules();
        *handleOut = handle;
        return E_Error::Ok;
    });
}

int QOR_CALL sicClose(std::int16_t /*handle*/) {
    return QOR_OK;
}

int QOR_CALL sicdeInit() {
    return guardExport([] {
        // First, because it wakes a SIC call that waits for its answer with the lock held.
        deInit();
        const std::lock_guard lock(*g_sicMutex);
        g_sicConverter->reset();
    });
}

int QOR_CALL sicSendCommand(std::int16_t handle, const std::uint8_t* command, std::uint32_t length,
                            std::uint32_t /*unused*/) {
    return guardExport([&] {
        if (RequiredPointer(command, length).missing) {
            return toInt(E_Error::NullPointer);
        }
        ELM(ELM_LOG, "sicSendCommand: %s, SicHandle: %d", formatSicBytes({command, length}), handle);
        return sicExecute({handle, command, length}).code;
    });
}

int QOR_CALL sicRawCommand(std::int16_t handle, const std::uint8_t* command, std::uint32_t length, std::uint8_t* answer,
                           std::uint32_t answerSize, std::uint32_t* answerLength) {
    return exchange(__func__, {handle, command, length, answer, answerSize, answerLength, E_Formatted::Raw});
}

int QOR_CALL sicFmtCommand(std::int16_t handle, const std::uint8_t* command, std::uint32_t length, std::uint8_t* answer,
                           std::uint32_t answerSize, std::uint32_t* answerLength) {
    return exchange(__func__, {handle, command, length, answer, answerSize, answerLength});
}

int QOR_CALL sicFmtCommandH(std::int16_t handle, const std::uint8_t* command, std::uint32_t length,
                            std::uint8_t* answer, std::uint32_t answerSize, std::uint32_t* answerLength,
                            std::uint8_t* status) {
    if (status == nullptr) {
        return toInt(E_Error::NullPointer);
    }
    std::copy(kStatusRecord.begin(), kStatusRecord.end(), status);
    return exchange(__func__, {handle, command, length, answer, answerSize, answerLength});
}
