// Time of a whole CDDB lookup of a 99-track disc image: answered from the local cache, over
// cddbp from the replaying test server (connect, greet, hello, query, read the record, store it)
// and over HTTP from the CDDB script behind lighttpd; and a server that floods the record with
// lines and never sends its "." line, which the lookup must cut off at the 16 MiB cap in little
// CPU time. Everything runs on 127.0.0.1.
//
//   build/bench/cddb_lookup_bench [runs]
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cddb/cache.h"
#include "cddb/lookup.h"
#include "cddb/session.h"
#include "cddbp_fixture.h"
#include "cdrom/cdutils.h"
#include "servers.h"
#include "services/messages.h"
#include "settings/keys.h"
#include "settings/profile.h"

namespace fs = std::filesystem;

namespace {

constexpr int kTracks = 99;

// Counts the titles that arrive and wakes the bench at the close request.
class Window : public MessageReceiver {
  public:
    void Deliver(const PostedMessage& m) override {
        ReleasePayload(m);
        std::lock_guard guard(lock_);
        if (m.msg == UM_SET_TRACK_NAME) {
            ++titles_;
        }
        if (m.msg == WM_CLOSE) {
            closed_ = true;
            done_.notify_all();
        }
    }
    // Runs one lookup and returns its time in milliseconds, and the titles it delivered.
    double Lookup(int* titles) {
        {
            std::lock_guard guard(lock_);
            closed_ = false;
            titles_ = 0;
        }
        auto start = std::chrono::steady_clock::now();
        std::thread thread = StartCddbLookup(hwnd, CddbCreateSession());
        {
            std::unique_lock guard(lock_);
            done_.wait(guard, [this] { return closed_; });
            *titles = titles_;
        }
        thread.join();
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count();
    }
    Hwnd hwnd = kNoWindow;

  private:
    std::mutex lock_;
    std::condition_variable done_;
    bool closed_ = false;
    int titles_ = 0;
};

std::string Hex8(std::uint32_t id) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(id));
    return text;
}

std::string RecordText() {
    std::string record = "# xmcd\nDTITLE=Bench Artist / Bench Title\nDYEAR=2024\n";
    for (int i = 0; i < kTracks; ++i) {
        record += "TTITLE" + std::to_string(i) + "=Track number " + std::to_string(i + 1) + "\n";
    }
    return record + "EXTD=\nPLAYORDER=\n";
}

void Settings(std::uint32_t drive, const fs::path& cache, bool http, std::uint16_t port) {
    HINI h = OpenSettings(kProfileName);
    WriteIntSetting(h, SettingId::GeneralCdRom, static_cast<std::int32_t>(drive));
    WriteTextSetting(h, SettingId::CddbDirectory, cache.string());
    WriteIntSetting(h, SettingId::CddbUseHTTP, http ? 1 : 0);
    if (http) {
        WriteTextSetting(h, SettingId::CddbHTTPServer, "127.0.0.1:" + std::to_string(port));
        WriteTextSetting(h, SettingId::CddbHTTPDir, "/~cddb/cddb.cgi");
    } else {
        WriteTextSetting(h, SettingId::CddbServer, "127.0.0.1");
        WriteIntSetting(h, SettingId::CddbPort, port);
    }
    CloseSettings(h);
}

struct Figures {
    double min = 0, median = 0, max = 0;
    int titles = 0;
};

template <typename Before>
Figures Measure(Window& window, int runs, Before before) {
    std::vector<double> times;
    int titles = 0;
    for (int i = 0; i < runs; ++i) {
        before();
        times.push_back(window.Lookup(&titles));
    }
    std::sort(times.begin(), times.end());
    return {times.front(), times[times.size() / 2], times.back(), titles};
}

// CPU time (user + system) this process has used so far, in milliseconds.
double CpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

void Print(std::FILE* out, const char* what, const Figures& f, int runs) {
    std::fprintf(out,
                 "%-36s median %8.2f ms   min %8.2f ms   max %8.2f ms   (%d runs, %d titles)\n",
                 what, f.median, f.min, f.max, runs, f.titles);
}

}  // namespace

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    // The transport traces every byte on standard output; the figures go to the real one.
    std::FILE* out = fdopen(dup(STDOUT_FILENO), "w");
    std::fflush(stdout);
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, STDOUT_FILENO);

    testpeers::TempDir dir;
    fs::current_path(dir.path());
    // Whatever is kept stays in the run's directory, never under the user's ~/.cache.
    setenv("XDG_CACHE_HOME", (dir.path() / "cache-home").c_str(), 1);
    fs::path disc = dir.path() / "disc";
    std::string make = std::string(QUILLET_PYTHON) + " " + QUILLET_MKDISC + " --tracks " +
                       std::to_string(kTracks) + " --sectors 20 " + disc.string();
    if (std::system(make.c_str()) != 0) {
        std::fprintf(stderr, "could not make the disc image\n");
        return 1;
    }
    setenv("QUILLET_CDROM", (disc.string() + ".cue").c_str(), 1);
    _CduInit();
    std::uint32_t count = 0;
    _CduGetCDROMName(&count, nullptr, 0);
    std::uint32_t drive = count - 1;
    CddbDiscValues values;
    if (CddbFetchDiscValues(drive, &values) != 0) {
        std::fprintf(stderr, "could not read the disc image\n");
        return 1;
    }
    std::string id = Hex8(values.discId);
    std::string record = RecordText();

    // The replaying cddbp server with the record.
    std::string reply = testpeers::JsonText("210 rock " + id + " CD database entry follows");
    for (std::size_t start = 0; start < record.size();) {
        std::size_t end = record.find('\n', start);
        reply += ", " + testpeers::JsonText(record.substr(start, end - start));
        start = end + 1;
    }
    testpeers::CddbpServer cddbp(
        "{\"rules\": [{\"match\": \"proto\", \"reply\": [\"201 OK, CDDB protocol level now: 3\"]},"
        " {\"match\": \"cddb hello\", \"reply\": [\"200 Hello and welcome\"]},"
        " {\"match\": \"cddb query\", \"reply\": [" +
        testpeers::JsonText("200 rock " + id + " Bench Artist / Bench Title") +
        "]}, {\"match\": \"cddb read\", \"reply\": [" + reply + ", \".\"]}]}");
    if (!cddbp.Start()) {
        std::fprintf(stderr, "could not start the cddbp server\n");
        return 1;
    }
    testpeers::CgiWebServer web;
    bool haveWeb = web.Start();
    if (haveWeb) {
        web.AddRecord("rock", id, record);
    }

    Window window;
    window.hwnd = RegisterWindow(&window);
    fs::path cache = dir.path() / "cache";
    fs::create_directory(cache);
    auto emptyCache = [&] {
        for (const auto& entry : fs::directory_iterator(cache)) {
            fs::remove(entry.path());
        }
    };

    std::fprintf(out, "CDDB lookup of a %d-track disc image, servers on 127.0.0.1\n", kTracks);
    Settings(drive, cache, false, cddbp.port());
    Print(out, "network lookup, cddbp", Measure(window, runs, emptyCache), runs);
    Print(out, "cached lookup", Measure(window, runs, [] {}), runs);
    if (haveWeb) {
        Settings(drive, cache, true, web.port());
        Print(out, "network lookup, HTTP (lighttpd CGI)", Measure(window, runs, emptyCache), runs);
    }

    // A record of 500-character lines without end: the lookup reads up to the cap, reports the
    // record as incomplete and delivers nothing.
    {
        using namespace testpeers;
        ReplayServer flood({Send("201 test server ready\r\n"), ReadLine(),
                            Send("201 OK, CDDB protocol level now: 3\r\n"), ReadLine(),
                            Send("200 Hello and welcome\r\n"), ReadLine(),
                            Send("200 rock " + id + " Bench Artist / Bench Title\r\n"), ReadLine(),
                            Send("210 rock " + id + " entry follows\r\n"),
                            Repeat("TTITLE1=" + std::string(500, 'x') + "\r\n", 0)});
        if (flood.Start()) {
            Settings(drive, cache, false, flood.port());
            int floodRuns = std::max(1, runs / 4);
            double cpuBefore = CpuMs();
            Figures f = Measure(window, floodRuns, emptyCache);
            double cpu = (CpuMs() - cpuBefore) / floodRuns;
            Print(out, "flood to the 16 MiB cap, cddbp", f, floodRuns);
            std::fprintf(out,
                         "%-36s %8.2f ms of CPU per lookup (with the replaying server's thread)\n",
                         "", cpu);
        }
    }
    UnregisterWindow(window.hwnd);
    _CduTerm();
    std::fclose(out);
    return 0;
}
