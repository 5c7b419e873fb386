#include "data/commands.h"
#include "xml/serializers/object_serializer.h"
#include "xml/serializers/serializers.h"

namespace XML {

using namespace Qor::Data;

namespace {

// "Data" has no object of its own. It stands for the command or result around it, so its child is made with
// that as its parent.
class CXMLDataSerializer final : public CXMLElementSerializer {
public:
    CXMLDataSerializer() : CXMLElementSerializer("Data", nullptr) {}

    CExportableRef<CExportable> CreateObject(const CXMLElement&, CExportable* parent) override { return parent; }

    bool AddChild(CExportable& parent, CExportable& child) override {
        CDataCommandBase* command = kindCast<CDataCommandBase>(&parent);
        if (command != nullptr) {
            command->SetData(&child);
        }
        return command != nullptr;
    }

    ChildObjects WriteElement(IXMLWriterStream&, const CExportable& command) const override {
        return {static_cast<const CDataCommandBase&>(command).GetData()};
    }
};

ChildObjects thoseHeld(ChildObjects parts) {
    std::erase(parts, nullptr);
    return parts;
}

// What a command and a result share. Both drop a child that is none of their parts.
template <class T>
class CXMLDataCommandBaseSerializer : public CXMLObjectSerializer<T> {
public:
    explicit CXMLDataCommandBaseSerializer(std::string_view elementName)
        : CXMLObjectSerializer<T>(elementName, kAttributes) {}

    IXMLElementFactory* GetChildFactory(const CXMLElement& element, CExportable&) final {
        return m_data.IsElement(element.GetName()) ? &m_data : nullptr;
    }

    std::vector<const IXMLElementGenerator*> GetLocalGenerators(const CExportable& command) const final {
        if (static_cast<const T&>(command).GetData() == nullptr) {
            return {};
        }
        return {&m_data};
    }

protected:
    bool AcceptChild(T& command, CExportable& child) const override {
        if (auto* error = kindCast<CDataCommandError>(&child)) {
            command.SetCommandError(error);
        }
        return true;
    }

    ChildObjects ListChildren(const T& command) const override { return thoseHeld({command.GetCommandError()}); }

private:
    static constexpr TAttribute<T> kAttributes[] = {
        {"Id", field<&T::GetId, &T::SetId>},
        {"Name", field<&T::GetCommandName, &T::SetCommandName, UnlessEmpty>},
        {"SourceId", field<&T::GetSourceId, &T::SetSourceId>},
        {"DestinationId", field<&T::GetDestinationId, &T::SetDestinationId>},
    };

    CXMLDataSerializer m_data;
};

using CXMLDataCommandResultSerializer = CXMLDataCommandBaseSerializer<CDataCommandResult>;

class CXMLDataCommandSerializer final : public CXMLDataCommandBaseSerializer<CDataCommand> {
public:
    CXMLDataCommandSerializer() : CXMLDataCommandBaseSerializer("Command") {}

private:
    bool AcceptChild(CDataCommand& command, CExportable& child) const override {
        if (auto* description = kindCast<CDataCommandDescription>(&child)) {
            command.SetCommandDescription(description);
        } else if (auto* parameters = kindCast<CParameterCollection>(&child)) {
            command.SetParameters(parameters);
        } else if (auto* types = kindCast<CTypes>(&child)) {
            command.SetTypes(types);
        }
        return CXMLDataCommandBaseSerializer::AcceptChild(command, child);
    }

    ChildObjects ListChildren(const CDataCommand& command) const override {
        const CParameterCollection* parameters = command.GetParameters();
        const bool hasParameters = parameters != nullptr && parameters->GetChildren().GetCount() > 0;
        return thoseHeld({command.GetCommandDescription(), hasParameters ? parameters : nullptr,
                          command.GetCommandError(), command.GetTypes()});
    }
};

class CXMLDataCommandErrorSerializer final : public CXMLObjectSerializer<CDataCommandError> {
public:
    CXMLDataCommandErrorSerializer() : CXMLObjectSerializer("Error", kAttributes) {}

private:
    static constexpr TAttribute<CDataCommandError> kAttributes[] = {
        {"Code", field<&CDataCommandError::GetCode, kNotRead>, E_Presence::Required},
    };

    // The message is the sender's, even when there is none; the table of error texts plays no part.
    CExportableRef<CDataCommandError> ProvideObject(const CXMLElement& element, CExportable*) const override {
        return makeExportable<CDataCommandError>(attributeValue<E_Error>(element, "Code"), std::string());
    }

    void ReadText(std::string_view text, CDataCommandError& error) const override {
        error.SetMessage(std::string(text));
    }

    void WriteText(IXMLWriterStream& writer, const CDataCommandError& error) const override {
        writer.WriteText(error.GetMessage());
    }
};

class CXMLDataCommandDescriptionSerializer final : public CXMLObjectSerializer<CDataCommandDescription> {
public:
    CXMLDataCommandDescriptionSerializer() : CXMLObjectSerializer("Description", kAttributes) {}

private:
    static constexpr TAttribute<CDataCommandDescription> kAttributes[] = {
        {"Value", field<&CDataCommandDescription::GetText, &CDataCommandDescription::SetText, NotWritten>},
    };

    void ReadText(std::string_view text, CDataCommandDescription& description) const override {
        description.SetText(std::string(text));
    }

    void WriteText(IXMLWriterStream& writer, const CDataCommandDescription& description) const override {
        writer.WriteText(description.GetText());
    }
};

}  // namespace

void RegisterCommandSerializers(CSerializerList& list) {
    list.AddTail(CXMLDataCommandSerializer(), CXMLDataCommandErrorSerializer(), CXMLDataCommandDescriptionSerializer(),
                 CXMLDataCommandResultSerializer("CommandResult"));
}

}  // namespace XML
