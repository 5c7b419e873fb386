#include "simulator/cloud_service.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace sim {
namespace {

constexpr std::uint16_t kControlPort = 4430;
constexpr std::chrono::seconds kPatience{60};

std::string launcherVariable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) {
        throw std::runtime_error("start this program through simulator/cloud_service.py");
    }
    return value;
}

std::string_view flag(bool value) {
    return value ? "1" : "0";
}

}  // namespace

CloudService::CloudService()
    : m_service{parseAddress(launcherVariable("QOR_RNX_DOMAIN_NAME")).value(), kControlPort},
      m_socket(Socket::bindUdp({m_service.address})) {
    call({"reset"});
}

std::filesystem::path CloudService::certificateFile(std::string_view name) {
    return std::filesystem::path(launcherVariable("QOR_CLOUD_CERTIFICATES")) / name;
}

void CloudService::present(Identity identity) {
    constexpr std::string_view kNames[] = {"trusted", "expired", "misnamed", "untrusted"};
    call({"present", kNames[static_cast<int>(identity)]});
}

void CloudService::serveStatusVersion(int version) {
    call({"version", std::to_string(version)});
}

void CloudService::script(std::string_view prefix, const CloudReply& reply, int times) {
    constexpr std::string_view kManners[] = {"answer", "cut-body", "hang-up", "silence"};
    call({"script", prefix, kManners[static_cast<int>(reply.manner)], std::to_string(reply.status), reply.body,
          std::to_string(times)});
}

void CloudService::add(const CloudDevice& device) {
    call({"add", device.id, device.serialNumber, device.token, std::to_string(device.undecidedPolls),
          flag(device.authorised), toText(device.instrument.address), std::to_string(device.instrument.port),
          device.statusFields});
}

void CloudService::setOnline(std::string_view id, bool online) {
    call({"online", id, flag(online)});
}

void CloudService::closeTunnels(std::string_view id) {
    call({"close", id});
}

void CloudService::dropTunnels(std::string_view id) {
    call({"drop", id});
}

void CloudService::freezeTunnels(std::string_view id) {
    call({"freeze", id});
}

void CloudService::inject(std::string_view id, std::string_view frames) {
    constexpr std::string_view kDigits = "0123456789abcdef";
    std::string digits;
    for (const unsigned char byte : frames) {
        digits += {kDigits[byte / kDigits.size()], kDigits[byte % kDigits.size()]};
    }
    call({"inject", id, digits});
}

std::size_t CloudService::openTunnels(std::string_view id) {
    return std::stoul(call({"tunnels", id}).at(0));
}

std::size_t CloudService::normalClosures(std::string_view id) {
    return std::stoul(call({"tunnels", id}).at(1));
}

std::vector<CloudRequest> CloudService::requests(std::string_view prefix) {
    const std::lock_guard lock(m_requestsLock);
    for (std::vector<std::string> next; !(next = call({"request", std::to_string(m_requests.size())})).empty();) {
        m_requests.push_back({next.at(0), next.at(1), next.at(2)});
    }
    std::vector<CloudRequest> matching;
    std::copy_if(m_requests.begin(), m_requests.end(), std::back_inserter(matching),
                 [prefix](const CloudRequest& request) { return request.path.starts_with(prefix); });
    return matching;
}

std::vector<std::string> CloudService::call(std::initializer_list<std::string_view> words) {
    std::string command;
    for (const std::string_view word : words) {
        command.append(word) += '\t';
    }
    const std::lock_guard lock(m_socketLock);
    m_socket.sendTo(m_service, command);
    Endpoint sender;
    std::istringstream answer(m_socket.waitUntilReadable(kPatience) ? m_socket.receiveFrom(sender).value_or("") : "");

    std::string word;
    if (!std::getline(answer, word, '\t') || word != "ok") {
        throw std::runtime_error("the cloud service did not carry out " + command + word);
    }
    std::vector<std::string> results;
    while (std::getline(answer, word, '\t')) {
        results.push_back(word);
    }
    return results;
}

}  // namespace sim
