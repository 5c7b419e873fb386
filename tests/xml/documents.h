#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>

#include "data/types.h"
#include "runtime/text/date_time.h"
#include "xml/element_parser.h"
#include "xml/element_writer.h"

// Tests spell a document as its root element, without the declaration.

inline std::string document(std::string_view root) {
    return R"(<?xml version="1.0" encoding="utf-8" ?>)" + std::string(root);
}

inline std::string repeated(std::string_view text, std::size_t times) {
    std::string result;
    while (times-- > 0) {
        result += text;
    }
    return result;
}

// Null when the document fails or its root is no T.
template <class T = CExportable>
CExportableRef<T> parsed(std::string_view root) {
    return kindCast<T>(XML::CXMLElementParser().Parse(document(root)));
}

inline std::string written(const CExportable* root) {
    return XML::CXMLElementWriter(nullptr, nullptr, 0, nullptr).Write(root, false);
}

// The document as it is written back, or the code with which it fails, as in "error 523".
inline std::string rewritten(std::string_view root) {
    XML::CXMLElementParser parser;
    const CExportable* object = parser.Parse(document(root));
    return object != nullptr ? written(object) : "error " + std::to_string(toInt(parser.GetError().GetCode()));
}

// Runs a change parser over `object`.
inline XML::CSAXParseError applyTo(CExportableRef<CExportable> object, std::string_view root) {
    XML::CXMLElementChangeParser parser(std::move(object));
    const bool complete = parser.Parse(document(root)) != nullptr;
    EXPECT_EQ(complete, parser.GetError().GetCode() == E_Error::Ok) << root;
    return parser.GetError();
}

struct Rewrite {
    std::string_view input;
    std::string_view output = input;
};

inline void expectRewrites(std::initializer_list<Rewrite> cases) {
    for (const Rewrite& each : cases) {
        EXPECT_EQ(rewritten(each.input), each.output) << each.input;
    }
}

// Starts with no enumeration types and zone offset 0, and fails a test that leaves an object behind.
class XmlTest : public testing::Test {
protected:
    XmlTest() {
        CDateTime::SetZone(0, 0, false);
        Qor::Data::CTypes::ReplaceInstance();
        m_liveObjects = CExportable::GetLiveObjectCount();
    }
    ~XmlTest() override {
        Qor::Data::CTypes::ReplaceInstance();
        EXPECT_EQ(CExportable::GetLiveObjectCount(), m_liveObjects);
    }

private:
    std::int32_t m_liveObjects;
};
