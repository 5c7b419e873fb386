#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "runtime/object/exportable.h"
#include "runtime/text/bytes.h"
#include "runtime/text/output.h"

// The payload of a message: bytes, or a data object.
class CDataSegment {
public:
    CDataSegment(const CDataSegment&) = delete;
    CDataSegment& operator=(const CDataSegment&) = delete;
    virtual ~CDataSegment() = default;

    // Valid while the segment lives. Empty when the payload is a data object.
    virtual ByteSpan GetData() const = 0;
    // The payload's length on the wire.
    virtual std::uint32_t GetSize() const { return static_cast<std::uint32_t>(GetData().size()); }
    // Null when the payload is bytes.
    virtual CExportable* GetDataObject() const { return nullptr; }

protected:
    CDataSegment() = default;
};

// Owns a received payload of fixed length.
class CHeapDataSegment final : public CDataSegment {
public:
    CHeapDataSegment(std::unique_ptr<std::uint8_t[]> bytes, std::uint32_t size)
        : m_bytes(std::move(bytes)), m_size(size) {}

    ByteSpan GetData() const override { return {m_bytes.get(), m_size}; }

private:
    std::unique_ptr<std::uint8_t[]> m_bytes;
    std::uint32_t m_size;
};

// A data object that was parsed from a document of `size` bytes, or that is to be written as one.
class CDataCommandSegment final : public CDataSegment {
public:
    CDataCommandSegment(CExportableRef<CExportable> object, std::uint32_t size)
        : m_object(std::move(object)), m_size(size) {}

    ByteSpan GetData() const override { return {}; }
    std::uint32_t GetSize() const override { return m_size; }
    CExportable* GetDataObject() const override { return m_object.Get(); }

private:
    CExportableRef<CExportable> m_object;
    std::uint32_t m_size;
};

// An XML document as text: the first `size` bytes of `text`, which may go on behind them.
class CExportableSegment final : public CDataSegment {
public:
    CExportableSegment(CExportableRef<CStringBuffer> text, std::uint32_t size)
        : m_text(std::move(text)), m_size(size) {}

    ByteSpan GetData() const override { return asBytes(m_text->GetView().substr(0, m_size)); }

private:
    CExportableRef<CStringBuffer> m_text;
    std::uint32_t m_size;
};

// Points at bytes that it does not own.
class CDataPointerSegment : public CDataSegment {
public:
    explicit CDataPointerSegment(ByteSpan bytes) : m_bytes(bytes) {}

    ByteSpan GetData() const override { return m_bytes; }

private:
    ByteSpan m_bytes;
};

// The host's send buffer, which stays valid until the host's call returns.
class CPersistentDataSegment final : public CDataPointerSegment {
public:
    using CDataPointerSegment::CDataPointerSegment;
};
