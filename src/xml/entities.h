#pragma once

#include <string_view>

namespace XML {

struct TEntity {
    char character;
    std::string_view name;
};

// The only references that are read, and the characters that are always written as one.
inline constexpr TEntity kEntities[] = {{'&', "amp"}, {'<', "lt"}, {'>', "gt"}, {'"', "quot"}, {'\'', "apos"}};

}  // namespace XML
