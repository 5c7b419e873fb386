#pragma once

#include "data/collections.h"
#include "xml/element.h"

namespace Qor::Data {

// An element that instruments may send but the library has no class for. It is kept as it was read, with
// its children, and written back in the same form.
class CUnknownElement : public CDataValueCollection {
public:
    QOR_DATA_VALUE(CDataValueCollection)

    explicit CUnknownElement(const XML::CXMLElement& element) : m_element(element) {}

    const XML::CXMLElement& GetElement() const { return m_element; }

private:
    XML::CXMLElement m_element;
};

}  // namespace Qor::Data
