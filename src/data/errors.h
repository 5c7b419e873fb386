#pragma once

#include <string>
#include <utility>

#include "data/error_args.h"
#include "runtime/object/exportable.h"
#include "runtime/text/error.h"

namespace Qor::Data {

// What a serializer returns in place of an object to reject its element.
class CError : public CExportable {
public:
    QOR_TYPE_RECORD(CExportable)

    CError(E_Error code, ErrorArgs args) : m_code(code), m_args(std::move(args)) {}

    E_Error GetCode() const { return m_code; }
    const ErrorArgs& GetArgs() const { return m_args; }

private:
    E_Error m_code;
    ErrorArgs m_args;
};

// The failure that a command or a result reports.
class CDataCommandError : public CExportable {
public:
    QOR_TYPE_RECORD(CExportable)

    CDataCommandError() = default;
    // The message is the text of the code as it stands, with its places unfilled.
    explicit CDataCommandError(E_Error code) : CDataCommandError(code, errorText(code)) {}
    CDataCommandError(E_Error code, std::string message) : m_code(code), m_message(std::move(message)) {}
    CDataCommandError(E_Error code, const ErrorArgs& args) { SetError(code, args); }

    // The message becomes the text of the code with `args` in its places. Places left over stay empty.
    void SetError(E_Error code, const ErrorArgs& args);

    E_Error GetCode() const { return m_code; }
    const std::string& GetMessage() const { return m_message; }
    void SetMessage(std::string message) { m_message = std::move(message); }

private:
    E_Error m_code = E_Error::Ok;
    std::string m_message;
};

}  // namespace Qor::Data
