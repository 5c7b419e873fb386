// The exports that list instruments, open and close their connections and exchange messages with them.

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string_view>

#include "api/export_frame.h"
#include "connections/host_buffer.h"
#include "connections/qor_rt_sys.h"
#include "connections/universal_connections.h"
#include "data/commands.h"
#include "data/instruments.h"
#include "qor/communication.h"
#include "xml/element_parser.h"

namespace {

// Stand in for the ids that an XML command leaves out or gives as 0.
constexpr std::uint32_t kDefaultSourceId = 1;
constexpr std::uint32_t kDefaultDestinationId = 11;

struct T_HeaderInfo {
    std::uint32_t sourceId = 0;
    std::uint32_t destinationId = 0;
    std::uint32_t commandId = 0;
};

// The exports that call this are counted under E_Needs::Subsystems, so deInit does not stop the
// subsystems while they use the reference.
CUniversalConnections& registry() {
    return *g_rtSys->getUniversalConnections();
}

// A missing id and an id of 0 both give the fallback: with fallback 11, none and 0 become 11,
// while 7 stays 7.
std::uint32_t idOrDefault(std::optional<std::uint32_t> id, std::uint32_t fallback) {
    return id.value_or(0) != 0 ? *id : fallback;
}

// Reads from the host's command where it is to go.
E_Error extractHeaderInfo(T_HeaderInfo& header, std::string_view xml) {
    XML::CXMLElementParser parser;
    const auto* command = kindCast<Qor::Data::CDataCommand>(parser.Parse(xml));
    // An invalid character is reported under its own code. Any other cause, such as a document
    // that is no data command, becomes InternalMessage. The header is left untouched in both
    // cases.
    if (command == nullptr) {
        ELM(ELM_LOG, "Extraction of header information failed");
        const E_Error cause = parser.GetError().GetCode();
        return cause == E_Error::XmlInvalidCharacter ? cause : E_Error::InternalMessage;
    }
    header = {idOrDefault(command->GetSourceId(), kDefaultSourceId),
              idOrDefault(command->GetDestinationId(), kDefaultDestinationId),
              static_cast<std::uint32_t>(command->GetId())};
    return E_Error::Ok;
}

// The request points into the host's buffer.
CLockedPtr<InternalMessage> makeRequest(const T_HeaderInfo& header, ByteSpan payload, std::uint32_t classification,
                                        std::uint32_t kind) {
    // Because the segment refers to the host's bytes, the buffer has to stay valid for as long as
    // the request uses it. The exports get their buffers from the host for the length of the call.
    return newInternalMessage({.SourceId = header.sourceId,
                               .DestinationId = header.destinationId,
                               .CommandId = header.commandId,
                               .Identifier = kFrameIdentifier,
                               .DataClassification = classification,
                               .NoAnswer = false,
                               .MessageKind = kind,
                               .Segment = std::make_unique<CPersistentDataSegment>(payload)});
}

// The payload is the text just as the host passed it. Default ids go into the header alone and are
// not written back into the XML.
CLockedPtr<InternalMessage> makeXmlRequest(const T_HeaderInfo& header, std::string_view xml) {
    return makeRequest(header, asBytes(xml), kOpenLength, kXmlTextMessageKind);
}

// Here the classification is the number of payload bytes, so 12 bytes give 12, where an XML
// request passes kOpenLength.
CLockedPtr<InternalMessage> makeBinaryRequest(const T_HeaderInfo& header, ByteSpan data) {
    return makeRequest(header, data, static_cast<std::uint32_t>(data.size()), 0);
}

void logBinarySend(const char* function, const char* identifier, std::uint32_t commandId) {
    constexpr std::array<std::uint32_t, 2> kLoggedWithoutId{14, 18};
    // For these two commands the line is written without the command id.
    if (std::find(kLoggedWithoutId.begin(), kLoggedWithoutId.end(), commandId) != kLoggedWithoutId.end()) {
        ELM(ELM_LOG, "[%s] %s - Data Sent", identifier, function);
    } else {
        ELM(ELM_LOG, "[%s] %s Command Id = %d - Data Sent", identifier, function, commandId);
    }
}

}  // namespace

int QOR_CALL Send(const char* identifier, const char* xml, std::uint32_t length) {
    return runExport(__func__, E_Needs::Subsystems, {identifier, {xml, length}}, [&] {
        // The length alone bounds the text, so it needs no NUL at its end. A null pointer gets
        // here only with length 0, which makes a valid empty view.
        const std::string_view text(xml, length);
        ELM(ELM_LOG, "[%s] Send - Data Sent: %s", identifier, text);
        T_HeaderInfo header;
        const E_Error read = extractHeaderInfo(header, text);
        // A command that cannot be read is not sent; the host gets the reason from
        // extractHeaderInfo() instead.
        return read != E_Error::Ok ? read : registry().Send(identifier, makeXmlRequest(header, text));
    });
}

int QOR_CALL SendBin(const char* identifier, const std::uint8_t* data, std::uint32_t length, std::uint32_t commandId,
                     std::uint32_t sourceId, std::uint32_t destinationId) {
    return runExport(__func__, E_Needs::Subsystems, {identifier, {data, length}}, [&] {
        // The name is spelled out because __func__ inside the lambda would name the lambda's own
        // operator().
        logBinarySend("SendBin", identifier, commandId);
        // The ids are used as given: unlike in XML commands, a 0 is not replaced by a default.
        // Their order is that of T_HeaderInfo, not that of the parameters, and as all three have
        // the same type the compiler would not notice a swap.
        return registry().Send(identifier, makeBinaryRequest({sourceId, destinationId, commandId}, {data, length}));
    });
}

int QOR_CALL SendReceive(const char* identifier, const char* xml, std::uint32_t length, std::uint8_t* answer,
                         std::uint32_t answerSize, std::uint32_t* answerLength) {
    return runExport(
        __func__, E_Needs::Subsystems, {identifier, {xml, length}, {answer, answerSize}, answerLength}, [&] {
            const std::string_view text(xml, length);
            ELM(ELM_LOG, "[%s] SendReceive - Data Sent: %s", identifier, text);
            T_HeaderInfo header;
            // On this early return neither the answer buffer nor *answerLength has been written.
            if (const E_Error read = extractHeaderInfo(header, text); read != E_Error::Ok) {
                return read;
            }
            // runExport() has already refused a null answerLength, so it can be dereferenced here.
            // The answer buffer may be null if its size is 0.
            const E_Error result =
                registry().SendReceive(identifier, makeXmlRequest(header, text), {answer, answerSize}, *answerLength);
            // Marks the end of the exchange whatever its result was; the returned code tells
            // whether there is an answer.
            ELM(ELM_LOG, "[%s] SendReceive - Data Received", identifier);
            return result;
        });
}

int QOR_CALL SendReceiveBin(const char* identifier, const std::uint8_t* data, std::uint32_t length,
                            std::uint8_t* answer, std::uint32_t answerSize, std::uint32_t* answerLength,
                            std::uint32_t commandId, std::uint32_t sourceId, std::uint32_t destinationId) {
    return runExport(
        __func__, E_Needs::Subsystems, {identifier, {data, length}, {answer, answerSize}, answerLength}, [&] {
            logBinarySend("SendReceiveBin", identifier, commandId);
            // As in SendBin, the braces follow the member order of T_HeaderInfo, although
            // commandId is the first of the three parameters.
            const auto request = makeBinaryRequest({sourceId, destinationId, commandId}, {data, length});
            const E_Error result = registry().SendReceive(identifier, request, {answer, answerSize}, *answerLength);
            ELM(ELM_LOG, "[%s] SendReceiveBin - Data Received", identifier);
            return result;
        });
}

int QOR_CALL Receive(const char* identifier, std::uint8_t* buffer, std::uint32_t size, std::uint32_t* length) {
    return runExport(__func__, E_Needs::Subsystems, {identifier, {buffer, size}, length}, [&] {
        // The registry gets the host's length by reference, so what it stores there reaches the
        // host even when the result is an error.
        const E_Error result = registry().Receive(identifier, {buffer, size}, *length);
        ELM(ELM_LOG, "[%s] Receive - Data Received", identifier);
        return result;
    });
}

int QOR_CALL ReceiveBufferSize(const char* identifier, std::uint32_t* size) {
    return runExport(__func__, E_Needs::Subsystems, {identifier, size}, [&] {
        const E_Error result = registry().ReceiveBufferSize(identifier, *size);
        ELM(ELM_LOG, "[%s] ReceiveBufferSize - Length: %d", identifier, *size);
        return result;
    });
}

int QOR_CALL isBusy(const char* identifier) {
    return runExport(__func__, E_Needs::Subsystems, {identifier}, [&] { return registry().IsBusy(identifier); });
}

int QOR_CALL getMessageTimeout(const char* identifier) {
    // guardExport() casts what the registry returns to int, so the host gets this value and the
    // refusals of runExport() through the same return value.
    return runExport(__func__, E_Needs::Subsystems, {identifier},
                     [&] { return registry().GetMessageTimeout(identifier); });
}

void QOR_CALL reset(const char* identifier, std::uint32_t mode) {
    runExport(__func__, E_Needs::Subsystems, {identifier}, [&] { registry().Reset(identifier, mode); });
}

void QOR_CALL resetCommunication(const char* identifier) {
    // The nested call is logged and admitted anew, so two calls are counted meanwhile. If deInit
    // clears the flag in between, the inner one is refused and no reset takes place.
    runExport(__func__, E_Needs::Subsystems, {identifier}, [&] { reset(identifier, 1); });
}

int QOR_CALL initConnection(const char* identifier) {
    return runExport(__func__, E_Needs::Subsystems, {identifier}, [&] {
        ELM(ELM_LOG, "Connecting to %s", identifier);
        return registry().InitConnection(identifier);
    });
}

int QOR_CALL deinitConnection(const char* identifier) {
    return runExport(__func__, E_Needs::Subsystems, {identifier}, [&] {
        ELM(ELM_LOG, "Disconnecting from %s", identifier);
        return registry().DeinitConnection(identifier);
    });
}

void QOR_CALL getConnectionInfo(const char* identifier, char* buffer, std::uint32_t size) {
    // Information that does not fit is cut to size - 1 characters and a NUL, and the host is not
    // told. With size 0 nothing is written, so the buffer may then be null.
    runExport(__func__, E_Needs::Subsystems, {identifier, {buffer, size}},
              [&] { copyWithNul(registry().GetConnectionInfo(identifier), buffer, size); });
}

int QOR_CALL listAllInstruments(char* buffer, std::uint32_t size, std::uint32_t* length) {
    return runExport(__func__, E_Needs::Subsystems, {{buffer, size}, length}, [&] {
        CInstruments instruments;
        if (!registry().ListAllInstruments(instruments)) {
            ELM(ELM_LOG, "List of instruments could not be gathered");
            return E_Error::InternalMessage;
        }
        std::uint32_t needed = 0;
        // Tested before anything is written, so the host never gets part of a list. `needed`
        // receives the size that the list takes.
        if (!checkDestinationSize(instruments, size, needed)) {
            Qor::Data::CDataCommand carrier;
            *length = writeTooSmallDocument(carrier, needed, hostBuffer(buffer, size));
            return E_Error::ReceiveBufferTooSmall;
        }
        // The check above has shown that the document fits, so `needed` is also the length to
        // report.
        writeDocument(instruments, hostBuffer(buffer, size));
        *length = needed;
        return E_Error::Ok;
    });
}
