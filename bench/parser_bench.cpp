// The SAX parser against expat on the same document. Both report every element with its attributes.

#include <benchmark/benchmark.h>
#include <expat.h>

#include <memory>

#include "comparison.h"
#include "xml/sax_parser.h"

namespace bench {
namespace {

// A series of 2000 measurements, each with three scale values and a spectrum: about 3 MB.
std::string measurementSeries() {
    // The document has 74003 elements: 37 in each of the 2000 samples (the sample itself, 3 scale
    // values, a string, a spectrum and 31 floats) and the 3 that enclose them.
    std::string document = R"(<?xml version="1.0" encoding="utf-8" ?><CommandResult Id="100"><Data><MeasureSeries>)";
    for (int sample = 0; sample < 2000; ++sample) {
        // The entity in the attribute gives both parsers a reference to deal with in every sample.
        document += "<MeasureValue Id=\"" + std::to_string(sample) + "\" Name=\"Sample &amp; reference\">";
        for (const std::string scale : {"L", "a", "b"}) {
            document += "<ScaleValue Name=\"" + scale + "\" Value=\"5.32400017e+01\" />";
        }
        document += R"(<String Name="Note">Measured on the left door, after the second coat.</String>)";
        document += R"(<Spectrum Name="Reflectance" StartValue="400" Resolution="10">)";
        // 31 bands in steps of 10 from 400 end at 700.
        for (int band = 0; band < 31; ++band) {
            document += "<Float Id=\"" + std::to_string(band) + "\" Value=\"6.10000014e-01\" />";
        }
        document += "</Spectrum></MeasureValue>";
    }
    return document + "</MeasureSeries></Data></CommandResult>";
}

// Counts start tags through the virtual callback. A parse error gives 0, which the check in
// saxParser() rejects.
std::size_t elementsByUs(std::string_view document) {
    struct Counter : XML::CSAXParser {
        void StartElement(const XML::CXMLElement& /*element*/) override { ++elements; }
        std::size_t elements = 0;
    } parser;
    parser.Parse(asBytes(document));
    return parser.GetError().GetCode() == E_Error::Ok ? parser.elements : 0;
}

std::size_t elementsByExpat(std::string_view document) {
    std::size_t elements = 0;
    const std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(XML_ParserCreate(nullptr),
                                                                              XML_ParserFree);
    // Expat hands this pointer to the handler as its first argument, which is how a captureless
    // lambda reaches the counter.
    XML_SetUserData(parser.get(), &elements);
    XML_SetStartElementHandler(parser.get(),
                               [](void* count, const char*, const char**) { ++*static_cast<std::size_t*>(count); });
    const auto size = static_cast<int>(document.size());
    // XML_TRUE marks the text as the last piece, so a document that ends too early is an error and
    // not a wait for more.
    return XML_Parse(parser.get(), document.data(), size, XML_TRUE) == XML_STATUS_OK ? elements : 0;
}

void saxParser(benchmark::State& state) {
    const std::string document = measurementSeries();
    // Equal counts alone would not do: if both parsers failed, 0 would equal 0.
    require(elementsByUs(document) > 0 && elementsByUs(document) == elementsByExpat(document), "the same elements");
    Samples ours;
    Samples expat;
    // One parse of each per iteration, so 50 iterations give each parser 50 samples, taken
    // alternately.
    while (state.KeepRunning()) {
        ours.take(1, [&] { benchmark::DoNotOptimize(elementsByUs(document)); });
        expat.take(1, [&] { benchmark::DoNotOptimize(elementsByExpat(document)); });
    }
    const double megabytes = static_cast<double>(document.size()) / 1e6;
    state.counters["ours_MB_per_s"] = megabytes / ours.median();
    state.counters["expat_MB_per_s"] = megabytes / expat.median();
    // Seconds of expat over seconds of ours, so a value above 1 means that ours is faster.
    state.counters["times_as_fast"] = expat.median() / ours.median();
}

BENCHMARK(saxParser)->Iterations(50)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace bench
