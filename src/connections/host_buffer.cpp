#include "connections/host_buffer.h"

#include <algorithm>
#include <string>

#include "data/commands.h"
#include "runtime/log/elm_log.h"
#include "xml/element_writer.h"

namespace {

std::uint32_t writeNothing(MutableByteSpan buffer) {
    std::fill(buffer.begin(), buffer.end(), 0);
    return kNothingFits;
}

}  // namespace

bool checkDestinationSize(const CExportable& object, std::size_t size, std::uint32_t& needed) {
    needed = XML::CXMLLengthCounter(&object).GetLength();
    if (needed > size) {
        ELM(ELM_LOG, "Buffer for Destination data is too small: %d, Nedded: %d ", size, needed);
        return false;
    }
    return true;
}

void writeDocument(const CExportable& object, MutableByteSpan buffer) {
    const std::span<char> text(reinterpret_cast<char*>(buffer.data()), buffer.size());
    XML::CXMLElementWriter(nullptr, nullptr, text, nullptr).Write(&object);
}

std::uint32_t writeTooSmallDocument(Qor::Data::CDataCommandBase& carrier, std::uint32_t needed,
                                    MutableByteSpan buffer) {
    const ErrorArgs sizes(std::to_string(buffer.size()), std::to_string(needed));
    carrier.SetCommandError(makeExportable<Qor::Data::CDataCommandError>(E_Error::ReceiveBufferTooSmall, sizes));

    std::uint32_t length = 0;
    if (!checkDestinationSize(carrier, buffer.size(), length)) {
        return writeNothing(buffer);
    }
    writeDocument(carrier, buffer);
    return length;
}

std::uint32_t writeTooSmallRecord(std::uint32_t needed, MutableByteSpan buffer) {
    constexpr std::uint32_t kRecordSize = sizeof(E_Error) + sizeof(needed);
    if (buffer.size() < kRecordSize) {
        return writeNothing(buffer);
    }
    storeLittleEndian(buffer, 0, toInt(E_Error::ReceiveBufferTooSmall));
    storeLittleEndian(buffer, sizeof(E_Error), needed);
    return kRecordSize;
}
