#pragma once

#include <initializer_list>
#include <string_view>

// Makes this process trust the simulated cloud service, and fills its personal certificate store with exactly the
// client certificates `names` that the service has made: "bench", "office", "retired", "lookalike", "unrelated".
// No other process sees either. Call it before the first request; call it again to replace the certificates.
void installCertificates(std::initializer_list<std::string_view> names);

// Wine's WinHTTP refuses a bad server certificate as Windows does, but reports the same error whatever the reason.
// How the reasons of Windows become results is tested in winhttp_refusal_test.cpp.
#ifdef _WIN32
inline constexpr bool kRefusalsTellTheirReason = false;
#else
inline constexpr bool kRefusalsTellTheirReason = true;
#endif
