// Feeds vortanex-cli the hostile files of the memory budget (tiny files announcing huge
// codes or pictures) and checks that each is refused within 1 second of wall time and
// 100 MB of peak memory. A measurement, so run by the CI script, not by ctest:
//   check_hostile_limits PATH/TO/vortanex-cli SCRATCH_FOLDER
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using TBytes = std::vector<std::uint8_t>;

// Values least significant bit first, filling each byte from bit 7 down.
struct TBits {
    TBytes out;
    unsigned acc = 0, count = 0;
    void put(int n, std::uint32_t v) {
        for (int i = 0; i < n; ++i) {
            acc = (acc << 1) | ((v >> i) & 1u);
            if (++count == 8) out.push_back(static_cast<std::uint8_t>(acc)), acc = count = 0;
        }
    }
    TBytes done() {
        if (count) out.push_back(static_cast<std::uint8_t>(acc << (8 - count)));
        return out;
    }
};

void le(TBytes& b, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

TBytes quadHeader(unsigned w, unsigned h, unsigned qmin, unsigned qmax, std::uint32_t count) {
    TBytes b{0xFC, 3};
    le(b, w, 2), le(b, h, 2);
    TBits bits;
    bits.put(4, 1), bits.put(4, qmin), bits.put(4, qmax), bits.put(32, count);
    const TBytes tail = bits.done();
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
}

// One zlib stream of `head` followed by `zeros` zero bytes, deflated piece by piece.
TBytes deflated(const TBytes& head, std::uint64_t zeros) {
    z_stream s{};
    deflateInit(&s, 9);
    TBytes out, piece(1 << 16), zero(1 << 20, 0);
    const auto feed = [&](const std::uint8_t* data, std::size_t size, int flush) {
        s.next_in = const_cast<Bytef*>(data);
        s.avail_in = static_cast<uInt>(size);
        do {
            s.next_out = piece.data();
            s.avail_out = static_cast<uInt>(piece.size());
            deflate(&s, flush);
            out.insert(out.end(), piece.data(), piece.data() + (piece.size() - s.avail_out));
        } while (s.avail_out == 0);
    };
    feed(head.data(), head.size(), Z_NO_FLUSH);
    for (std::uint64_t done = 0; done < zeros; done += zero.size()) feed(zero.data(), zero.size(), Z_NO_FLUSH);
    feed(nullptr, 0, Z_FINISH);
    deflateEnd(&s);
    return out;
}

TBytes hugeJpegHeader() {
    TBytes j{0xFF, 0xD8};
    const auto segment = [&](std::uint8_t marker, const TBytes& body) {
        j.push_back(0xFF), j.push_back(marker);
        j.push_back(static_cast<std::uint8_t>((body.size() + 2) >> 8)),
            j.push_back(static_cast<std::uint8_t>(body.size() + 2));
        j.insert(j.end(), body.begin(), body.end());
    };
    TBytes dqt(65, 1);
    dqt[0] = 0;
    segment(0xDB, dqt);
    segment(0xC0, {8, 0xFF, 0xDC, 0xFF, 0xDC, 1, 1, 0x11, 0});
    TBytes dht{0x00, 1};
    dht.resize(17, 0), dht.push_back(0), dht.push_back(0x10), dht.push_back(1), dht.resize(34, 0), dht.push_back(0);
    segment(0xC4, dht);
    segment(0xDA, {1, 1, 0, 0, 0x3F, 0});
    j.resize(j.size() + 200, 0), j.push_back(0xFF), j.push_back(0xD9);
    return j;
}

struct TMeasure {
    int status = -1;
    double seconds = 0;
    long peakKB = 0;
};

TMeasure runTool(const std::vector<std::string>& args) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        freopen("/dev/null", "w", stdout);
        freopen("/dev/null", "w", stderr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int raw = 0;
    rusage usage{};
    wait4(pid, &raw, 0, &usage);
    TMeasure m;
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    m.peakKB = usage.ru_maxrss;
    return m;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s VORTANEX_CLI SCRATCH_FOLDER\n", argv[0]);
        return 2;
    }
    const std::string cli = argv[1];
    const std::filesystem::path dir = argv[2];
    std::filesystem::create_directories(dir);
    const auto write = [&](const std::string& name, const TBytes& bytes) {
        std::ofstream(dir / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return (dir / name).string();
    };
    TBytes grid{0xFC, 1};
    le(grid, 65535, 2), le(grid, 65535, 2), le(grid, 1, 2), le(grid, 0, 4), le(grid, 1, 2);
    TBytes flood = quadHeader(65535, 65535, 0, 14, 10'000'000);
    const std::vector<std::string> fci = {
        write("grid-of-4.29G-blocks.fci", deflated(grid, 0)),
        write("ten-million-split-flags.fci", deflated(flood, 10'000'000 / 8 + 1)),
        write("node-count-2^31-1.fci", deflated(quadHeader(65535, 65535, 0, 14, 0x7FFFFFFF), 0)),
        write("one-GB-of-zeros.fci", deflated(quadHeader(64, 64, 2, 4, 9), std::uint64_t{1} << 30)),
    };
    const std::string jpeg = write("65500x65500-header.jpg", hugeJpegHeader());
    const std::string source = (dir / "source.bmp").string();
    {
        TBytes bmp{'B', 'M'};
        le(bmp, 54 + 16 * 3 * 16, 4), le(bmp, 0, 4), le(bmp, 54, 4), le(bmp, 40, 4), le(bmp, 16, 4), le(bmp, 16, 4);
        le(bmp, 1, 2), le(bmp, 24, 2), le(bmp, 0, 4), le(bmp, 16 * 3 * 16, 4), le(bmp, 2835, 4), le(bmp, 2835, 4);
        le(bmp, 0, 4), le(bmp, 0, 4), bmp.resize(bmp.size() + 16 * 3 * 16, 128);
        write("source.bmp", bmp);
    }

    std::vector<std::vector<std::string>> runs;
    for (const std::string& f : fci) {
        runs.push_back({cli, "info", f});
        runs.push_back({cli, "decode", f, (dir / "out.bmp").string()});
        runs.push_back({cli, "compare", source, f});
    }
    runs.push_back({cli, "compare", source, jpeg});
    runs.push_back({cli, "encode", jpeg, (dir / "out.fci").string()});

    int failures = 0;
    for (const auto& args : runs) {
        const TMeasure m = runTool(args);
        const bool ok = m.status == 1 && m.seconds < 1.0 && m.peakKB < 100 * 1024;
        failures += ok ? 0 : 1;
        std::printf("%s exit %d, %.2f s, %ld MB peak: %s %s\n", ok ? "ok  " : "FAIL", m.status, m.seconds,
                    m.peakKB / 1024, args[1].c_str(),
                    std::filesystem::path(args[args[1] == "decode" ? 2 : args.size() - 1]).filename().c_str());
    }
    std::filesystem::remove_all(dir);
    std::printf("%s: %d of %zu hostile runs outside 1 s and 100 MB\n", failures ? "FAIL" : "PASS", failures,
                runs.size());
    return failures ? 1 : 0;
}
