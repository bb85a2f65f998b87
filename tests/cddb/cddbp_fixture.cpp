#include "cddbp_fixture.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <thread>

#ifndef QUILLET_PYTHON
#error "QUILLET_PYTHON must name the Python interpreter"
#endif

namespace testpeers {

namespace {
constexpr int kStartWaitMs = 10000;
}

CddbpServer::CddbpServer(std::string scenario) : scenario_(std::move(scenario)) {}

bool CddbpServer::Start() {
    WriteFile(dir_.path() / "scenario.json", scenario_);
    std::filesystem::path portFile = dir_.path() / "port";
    std::vector<std::string> argv = {
        QUILLET_PYTHON,
        std::string(QUILLET_CDDB_TEST_DIR) + "/cddbp_server.py",
        (dir_.path() / "scenario.json").string(),
        "--log",
        (dir_.path() / "commands.log").string(),
        "--port-file",
        portFile.string(),
    };
    if (!process_.Start(argv, dir_.path() / "server.log")) {
        return false;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartWaitMs);
    while (std::chrono::steady_clock::now() < deadline) {
        std::string text = ReadFile(portFile);
        if (!text.empty()) {
            port_ = static_cast<std::uint16_t>(std::stoi(text));
            return port_ != 0;
        }
        if (!process_.Running()) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::vector<std::string> CddbpServer::Commands() const {
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(dir_.path() / "commands.log"));
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

std::string CddbpServer::Log() const {
    return ReadFile(dir_.path() / "server.log");
}

std::string JsonText(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

}  // namespace testpeers
