#include "data/errors.h"

#include <string_view>

namespace Qor::Data {

void CDataCommandError::SetError(E_Error code, const ErrorArgs& args) {
    const std::string text = errorText(code);
    std::string_view rest = text;
    m_code = code;
    m_message.clear();

    // A place is "%s" or, in a few texts, "%2.0f". Either takes its argument as the text that it is.
    for (std::size_t index = 0; index < ErrorArgs::kMaxCount; ++index) {
        const std::size_t first = rest.find('%');
        const std::size_t last = rest.find_first_of("sf", first);
        if (last == std::string_view::npos) {
            break;
        }
        m_message.append(rest.substr(0, first)).append(args.GetText(index));
        rest.remove_prefix(last + 1);
    }
    m_message.append(rest);
}

}  // namespace Qor::Data
