#pragma once

#include "xml/serializer_registry.h"

// Each source file of this folder keeps its serializers to itself and appends them through one function.

namespace XML {

void RegisterValueSerializers(CSerializerList& list);
void RegisterParameterSerializers(CSerializerList& list);
void RegisterCommandSerializers(CSerializerList& list);
void RegisterTypeSerializers(CSerializerList& list);
void RegisterInstrumentInfoSerializer(CSerializerList& list);
void RegisterMeasurementSerializers(CSerializerList& list);
void RegisterUnknownElementSerializer(CSerializerList& list);
void RegisterInstrumentListSerializers(CSerializerList& list);

}  // namespace XML
