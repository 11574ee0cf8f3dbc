// The real bailoteo-adserver as a separate process on 127.0.0.1 over HTTPS with a
// certificate made for the test; killed and reaped with the object.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace bailo::testing_ads {

class AdServerProcess {
public:
    // Extra options after the defaults (port 0, bind, cert, key, ready file, log).
    AdServerProcess(const std::filesystem::path& dir, const std::string& cert, const std::string& key,
                    std::vector<std::string> args);
    ~AdServerProcess();
    AdServerProcess(const AdServerProcess&) = delete;
    AdServerProcess& operator=(const AdServerProcess&) = delete;

    // The port, or -1 when the server did not come up.
    int waitReady();
    [[nodiscard]] std::string base() const { return "https://127.0.0.1:" + std::to_string(port_); }
    // Request lines so far ("GET /path?query").
    [[nodiscard]] std::vector<std::string> requests() const;
    [[nodiscard]] int count(const std::string& fragment) const;
    // GET /_control?... on the server itself (faults at run time).
    void stop();

    [[nodiscard]] static std::filesystem::path sampleDir();

private:
    std::filesystem::path ready_, log_;
    int pid_ = -1;
    int port_ = -1;
};

// A port on 127.0.0.1 that nothing listens on (bound and closed again).
[[nodiscard]] int closedPort();

} // namespace bailo::testing_ads
