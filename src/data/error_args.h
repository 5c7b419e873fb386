#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The texts that fill the places in the text of an error code.
class ErrorArgs {
public:
    static constexpr std::size_t kMaxCount = 4;

    ErrorArgs() = default;

    // Takes one to kMaxCount texts.
    template <std::convertible_to<std::string_view>... Texts>
    explicit ErrorArgs(const Texts&... texts) : m_texts{std::string(texts)...}, m_count(sizeof...(Texts)) {}

    std::int32_t GetCount() const { return m_count; }
    // `index` is below kMaxCount. The texts beyond the count are empty.
    const std::string& GetText(std::size_t index) const { return m_texts.at(index); }

    bool operator==(const ErrorArgs&) const = default;

private:
    std::array<std::string, kMaxCount> m_texts;
    std::int32_t m_count = 0;
};
