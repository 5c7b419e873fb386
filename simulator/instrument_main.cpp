// A simulated instrument on the network, as a program. It runs until it is ended by a signal.

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <span>

#include "simulator/network_instrument.h"

namespace {

constexpr char kUsage[] =
    "usage: qor_instrument [--address IPV4] [--port TCP-PORT] [--serial NUMBER] [--hurry]\n"
    "Without --address it takes a loopback address of its own, without --port any free port.\n"
    "It prints \"listening on ADDRESS:PORT\" when it is ready.\n";

struct Options {
    std::optional<sim::Address> address;
    std::uint16_t port = 0;
    sim::Identity identity;
    bool hurry = false;
};

bool setOption(Options& options, std::string_view name, const std::string& value) {
    if (name == "--address") {
        options.address = sim::parseAddress(value);
        return options.address.has_value();
    }
    if (name == "--port") {
        const char* end = value.data() + value.size();
        const std::from_chars_result result = std::from_chars(value.data(), end, options.port);
        return result.ec == std::errc() && result.ptr == end;
    }
    if (name == "--serial") {
        options.identity.serialNumber = value;
        return true;
    }
    return false;
}

std::optional<Options> parseOptions(std::span<char*> arguments) {
    Options options;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string_view name = arguments[i];
        if (name == "--hurry") {
            options.hurry = true;
        } else if (++i == arguments.size() || !setOption(options, name, arguments[i])) {
            return std::nullopt;
        }
    }
    return options;
}

[[noreturn]] void serve(const Options& options) {
    sim::NetworkInstrument instrument(options.identity,
                                      {options.address.value_or(sim::nextLoopbackAddress()), options.port});
    if (options.hurry) {
        instrument.hurry();
    }
    std::printf("listening on %s:%d\n", sim::toText(instrument.address()).c_str(), instrument.port());
    std::fflush(stdout);
    for (;;) {
        std::this_thread::sleep_for(std::chrono::hours(1));
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<Options> options = parseOptions({argv, static_cast<std::size_t>(argc)});
    if (!options) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    try {
        serve(*options);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "qor_instrument: %s\n", error.what());
        return EXIT_FAILURE;
    }
}
