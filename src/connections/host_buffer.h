#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/text/bytes.h"

class CExportable;

namespace Qor::Data {
class CDataCommandBase;
}

// How results are put into the buffers that the host provides.

// The length that the host is told when not even the description of an error fits.
inline constexpr std::uint32_t kNothingFits = 0xFFFFFFFF;

// Measures the XML document of `object` into `needed`. False, and logged, when that is more than `size`.
bool checkDestinationSize(const CExportable& object, std::size_t size, std::uint32_t& needed);

// Writes the document of `object`, which must fit, and zeroes the rest of the buffer.
void writeDocument(const CExportable& object, MutableByteSpan buffer);

// These tell the host that `needed` bytes do not fit, as far as the buffer has room for saying so, and return the
// length to go with that. The first gives `carrier` the error and writes its document. The second writes the code
// and `needed` as two 32-bit numbers.
std::uint32_t writeTooSmallDocument(Qor::Data::CDataCommandBase& carrier, std::uint32_t needed, MutableByteSpan buffer);
std::uint32_t writeTooSmallRecord(std::uint32_t needed, MutableByteSpan buffer);
