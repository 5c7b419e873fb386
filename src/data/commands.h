#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "data/collections.h"
#include "data/errors.h"
#include "data/parameters.h"
#include "data/types.h"

namespace Qor::Data {

class CDataCommandDescription : public CExportable {
public:
    QOR_TYPE_RECORD(CExportable)

    explicit CDataCommandDescription(std::string text = {}) : m_text(std::move(text)) {}

    const std::string& GetText() const { return m_text; }
    void SetText(std::string text) { m_text = std::move(text); }

private:
    std::string m_text;
};

// What a command and its result share. The value's id is the command id. By the type records a command is
// no collection, yet its clone is a plain one. The getters of objects give null when none is held.
class CDataCommandBase : public CDataValueCollection {
public:
    QOR_TYPE_RECORD(CDataValueBase)

    CDataCommandBase() = default;
    explicit CDataCommandBase(std::int32_t id, std::string name = {})
        : CDataValueCollection(id, nullptr), m_commandName(std::move(name)) {}
    CDataCommandBase(std::int32_t id, std::uint32_t sourceId, std::uint32_t destinationId, std::string name)
        : CDataValueCollection(id, nullptr),
          m_sourceId(sourceId),
          m_destinationId(destinationId),
          m_commandName(std::move(name)) {}

    std::optional<std::uint32_t> GetSourceId() const { return m_sourceId; }
    void SetSourceId(std::uint32_t id) { m_sourceId = id; }
    std::optional<std::uint32_t> GetDestinationId() const { return m_destinationId; }
    void SetDestinationId(std::uint32_t id) { m_destinationId = id; }
    const std::string& GetCommandName() const { return m_commandName; }
    void SetCommandName(std::string name) { m_commandName = std::move(name); }

    CExportable* GetData() const { return m_data.Get(); }
    void SetData(CExportableRef<CExportable> data) { m_data = std::move(data); }
    CDataCommandError* GetCommandError() const { return m_error.Get(); }
    void SetCommandError(CExportableRef<CDataCommandError> error) { m_error = std::move(error); }

private:
    std::optional<std::uint32_t> m_sourceId;
    std::optional<std::uint32_t> m_destinationId;
    std::string m_commandName;
    CExportableRef<CExportable> m_data;
    CExportableRef<CDataCommandError> m_error;
};

class CDataCommand : public CDataCommandBase {
public:
    QOR_TYPE_RECORD(CDataCommandBase)
    using CDataCommandBase::CDataCommandBase;

    CDataCommand() = default;
    CDataCommand(std::int32_t id, std::uint32_t sourceId, std::uint32_t destinationId, std::string name,
                 std::string description)
        : CDataCommandBase(id, sourceId, destinationId, std::move(name)),
          m_commandDescription(makeExportable<CDataCommandDescription>(std::move(description))) {}

    CParameterCollection* GetParameters() const { return m_parameters.Get(); }
    void SetParameters(CExportableRef<CParameterCollection> parameters) { m_parameters = std::move(parameters); }
    CDataCommandDescription* GetCommandDescription() const { return m_commandDescription.Get(); }
    void SetCommandDescription(CExportableRef<CDataCommandDescription> description) {
        m_commandDescription = std::move(description);
    }
    // The enumeration types that travel with the command.
    CTypes* GetTypes() const { return m_types.Get(); }
    void SetTypes(CExportableRef<CTypes> types) { m_types = std::move(types); }

private:
    CExportableRef<CParameterCollection> m_parameters;
    CExportableRef<CDataCommandDescription> m_commandDescription;
    CExportableRef<CTypes> m_types;
};

class CDataCommandResult : public CDataCommandBase {
public:
    QOR_TYPE_RECORD(CDataCommandBase)
    using CDataCommandBase::CDataCommandBase;
};

}  // namespace Qor::Data
