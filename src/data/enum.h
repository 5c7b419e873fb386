#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "data/types.h"

// A text bound to an enumeration type of a registry. A text that the type does not allow becomes "invalid".
class CEnum {
public:
    static constexpr std::string_view kInvalid = "invalid";

    // Without a registry every text is allowed. `skipCheck` takes this first text as it is.
    CEnum(CExportableRef<Qor::Data::CTypes> registry, std::string typeName, std::string_view text,
          bool skipCheck = false);

    const std::string& GetValue() const { return m_value; }
    const std::string& GetTypeName() const { return m_typeName; }

    bool IsValidValue(std::string_view text) const;
    // Whether the registry lists the present value. False without a registry.
    bool IsValid() const;

    // Both return whether the text was allowed. Null is refused and changes nothing.
    bool SetValue(std::string_view text);
    bool setValue(const char* text);

    // Makes the type allow `text` too. False for an empty text and when the registry lacks the type.
    bool addEnumValue(std::string_view text);

    bool operator==(const CEnum& other) const { return m_typeName == other.m_typeName && m_value == other.m_value; }

    // The process-wide list of type names, to which every construction adds its own. Any thread.
    // collectType() is false for a name that is empty or already listed.
    static bool collectType(std::string_view typeName);
    static bool containsType(std::string_view typeName);
    static std::vector<std::string> GetCollectedTypes();
    static void ClearCollectedTypes();

private:
    CExportableRef<Qor::Data::CTypes> m_registry;
    std::string m_typeName;
    std::string m_value;
};
