/*
 * Runs the Python cddbp server for one test and builds the JSON rules it replays. Start puts the
 * scenario into the test's own directory, launches the server and polls the port file until a
 * number appears, so port() is of use only after Start has returned true. Commands and Log read
 * files in that same directory at each call, so they show what has been written up to then.
 * Handshake and ReadRule yield rule objects without enclosing brackets, for a caller to join with
 * commas inside a scenario.
 */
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
// An upper limit only: the wait ends as soon as a port is read or the server exits.
constexpr int kStartWaitMs = 10000;
}

CddbpServer::CddbpServer(std::string scenario) : scenario_(std::move(scenario)) {}

bool CddbpServer::Start() {
    // Must be on disk before the process starts, as its path is on the command line.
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
        // An empty text means that the port has not been written yet.
        if (!text.empty()) {
            port_ = static_cast<std::uint16_t>(std::stoi(text));
            return port_ != 0;
        }
        // Checked after the port file, so a server that dies at once fails the test without the
        // full ten seconds.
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

std::string Hex8(std::uint32_t id) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(id));
    return text;
}

std::string Record(int titles, const std::string& dtitle) {
    std::string record = "# xmcd\nDTITLE=" + dtitle + "\n";
    // Keys count from 0 and songs from 1, so the first line is TTITLE0=Song 1.
    for (int i = 0; i < titles; ++i) {
        record += "TTITLE" + std::to_string(i) + "=Song " + std::to_string(i + 1) + "\n";
    }
    return record;
}

std::string Handshake() {
    return "{\"match\": \"proto\", \"reply\": [\"201 OK, CDDB protocol level now: 3\"]}, "
           "{\"match\": \"cddb hello\", \"reply\": [\"200 Hello and welcome\"]}";
}

// For a record of "# xmcd" and "DTITLE=A / B" the reply has four strings: the 210 line, the two
// record lines without their line ends, and the closing dot.
std::string ReadRule(const std::string& category, std::uint32_t id, const std::string& record) {
    std::string reply = JsonText("210 " + category + " " + Hex8(id) + " entry follows");
    std::size_t start = 0;
    while (start < record.size()) {
        std::size_t end = record.find('\n', start);
        reply += ", " + JsonText(record.substr(start, end - start));
        start = end + 1;
    }
    return "{\"match\": " + JsonText("cddb read " + category + " " + Hex8(id)) + ", \"reply\": [" +
           reply + ", \".\"]}";
}

}  // namespace testpeers
