#include "xml/serializer_registry.h"
#include "xml/serializers/serializers.h"

namespace XML {
namespace {

void RegisterBasicSerializers(CSerializerList& list) {
    RegisterValueSerializers(list);
    RegisterParameterSerializers(list);
    RegisterCommandSerializers(list);
    RegisterTypeSerializers(list);
}

void RegisterDomainSerializers(CSerializerList& list) {
    RegisterUnknownElementSerializer(list);
}

}  // namespace

void RegisterApplicationSerializers(CSerializerList& list) {
    RegisterBasicSerializers(list);
    RegisterDomainSerializers(list);
}

}  // namespace XML
