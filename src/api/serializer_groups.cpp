/*
 * Fills one serializer list by running three groups of registration calls on it in a fixed order:
 * basic, domain and instrument. RegisterApplicationSerializers() is the way in; the groups have
 * internal linkage, so a new registration has to be added to one of them or there.
 */
#include "protocol/sic/serializers.h"
#include "xml/serializer_registry.h"
#include "xml/serializers/serializers.h"

namespace XML {
namespace {

void RegisterBasicSerializers(CSerializerList& list) {
    RegisterValueSerializers(list);
    RegisterParameterSerializers(list);
    RegisterCommandSerializers(list);
    RegisterTypeSerializers(list);
    RegisterInstrumentInfoSerializer(list);
}

void RegisterDomainSerializers(CSerializerList& list) {
    RegisterMeasurementSerializers(list);
    RegisterUnknownElementSerializer(list);
}

void RegisterInstrumentSerializers(CSerializerList& list) {
    RegisterInstrumentListSerializers(list);
    RegisterSicSerializers(list);
}

}  // namespace

void RegisterApplicationSerializers(CSerializerList& list) {
    RegisterBasicSerializers(list);
    RegisterDomainSerializers(list);
    RegisterInstrumentSerializers(list);
}

}  // namespace XML
