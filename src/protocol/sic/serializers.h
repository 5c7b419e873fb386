#pragma once

#include "xml/serializer_registry.h"

namespace XML {

// Appends the serializers of "SicToQor3Converter" and "Conversion", which make up the file of conversion rules.
void RegisterSicSerializers(CSerializerList& list);

}  // namespace XML
