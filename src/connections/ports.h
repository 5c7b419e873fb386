#pragma once

#include <cstdint>
#include <string_view>

#include "connections/instrument_filter.h"
#include "protocol/internal_message.h"

class CUniversalConnections;

enum class E_InstrumentChange : std::uint32_t { Attached = 1, Removed = 2 };

// Base of the port managers, which find the instruments of one kind of link and own their connections.
// Each is also a CManagedTask. Its destructor interrupts and joins that task, then deletes its connections.
class CPorts {
public:
    class T_InstrumentChangedHandler {
    public:
        virtual ~T_InstrumentChangedHandler() = default;

        // Called on the thread that notices the change, with the primary identifier. It does not block.
        virtual void onInstrumentChanged(void* context, E_InstrumentChange change, std::string_view identifier) = 0;
    };

    virtual ~CPorts() = default;
    CPorts(const CPorts&) = delete;
    CPorts& operator=(const CPorts&) = delete;

    // Called once, right after construction and before the task starts. False fails the library's start.
    virtual bool Start() { return false; }

    // Replaces the handler, which must outlive the manager. Only before the task starts.
    virtual bool SetInstrumentChangedHandler(T_InstrumentChangedHandler* handler, void* context);

    // Tells the handler, if there is one. For the manager and its connections, on any thread.
    void ReportInstrumentChanged(E_InstrumentChange change, std::string_view identifier) const;

    E_LinkType GetLinkType() const { return m_linkType; }
    CUniversalConnections& GetRegistry() const { return m_registry; }
    const InstrumentFilters& GetFilters() const { return m_filters; }

protected:
    // `registry` outlives the manager.
    CPorts(E_LinkType linkType, CUniversalConnections& registry, InstrumentFilters filters);

    bool HasInstrumentChangedHandler() const { return m_handler != nullptr; }

private:
    const E_LinkType m_linkType;
    CUniversalConnections& m_registry;
    const InstrumentFilters m_filters;
    T_InstrumentChangedHandler* m_handler = nullptr;
    void* m_handlerContext = nullptr;
};
