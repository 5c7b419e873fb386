#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "settings.h"
#include "simulator/socket.h"

namespace sim {

inline constexpr int kAlways = -1;

struct CloudDevice {
    std::string id;
    // Where its tunnels lead: a NetworkInstrument. Without a port a tunnel echoes every message.
    Endpoint instrument = {};
    std::string serialNumber = "1000001";  // also the key by which it is discovered
    // The rest of its line in a status reply.
    std::string statusFields = "family_type=" + std::to_string(settings::kFamiliesGroup0.front());
    // A tunnel is refused with 403 until the device is authorised. A request for that with the right token is
    // answered with 511 `undecidedPolls` times, which may be kAlways, and is then granted.
    bool authorised = true;
    std::string token = "token";
    int undecidedPolls = 0;
};

// What the service does in place of its usual answer.
struct CloudReply {
    enum class Manner { Answer, CutBody, HangUp, Silence };

    int status = 200;
    std::string body = {};  // of a redirection also its target
    Manner manner = Manner::Answer;
};

struct CloudRequest {
    std::string path;
    std::string client;   // the common name in its certificate
    std::string headers;  // lines "Name: value\n"
};

// Steers the simulated cloud service, cloud_service.py, which must have started this program. Over TLS the
// service answers 401 to a client without a certificate of its authority.
//
// All operations may be called from any thread, have taken effect when they return, and throw
// std::runtime_error when the service refuses them.
class CloudService {
public:
    enum class Identity { Trusted, Expired, Misnamed, Untrusted };

    // Puts the service back into its first state: no devices, tunnels, scripted replies or requests.
    CloudService();

    std::string host() const { return toText(m_service.address); }
    // One of the files that Certificates in cloud_service.py writes.
    static std::filesystem::path certificateFile(std::string_view name);

    // The certificate for new connections.
    void present(Identity identity);
    // The other version of the status request is answered with 400. It is 1 at first.
    void serveStatusVersion(int version);
    // For the next `times` requests whose path begins with `prefix`. Earlier scripts go first.
    void script(std::string_view prefix, const CloudReply& reply, int times = 1);

    // A device is online at first. Going offline leaves its tunnels open.
    void add(const CloudDevice& device);
    void setOnline(std::string_view id, bool online);

    // These act on the open tunnels of a device.
    void closeTunnels(std::string_view id);                     // with a close frame
    void dropTunnels(std::string_view id);                      // without one
    void freezeTunnels(std::string_view id);                    // the service reads no more, close frames included
    void inject(std::string_view id, std::string_view frames);  // raw websocket frames for the client
    std::size_t openTunnels(std::string_view id);
    // How many of its tunnels the client has closed with the status "normal closure".
    std::size_t normalClosures(std::string_view id);

    // The requests whose path begins with `prefix`, oldest first. One is listed before it is answered.
    std::vector<CloudRequest> requests(std::string_view prefix = {});

private:
    std::vector<std::string> call(std::initializer_list<std::string_view> words);

    const Endpoint m_service;
    std::mutex m_socketLock;
    const Socket m_socket;  // guarded by m_socketLock
    std::mutex m_requestsLock;
    std::vector<CloudRequest> m_requests;  // those fetched so far; guarded by m_requestsLock
};

}  // namespace sim
