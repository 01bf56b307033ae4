// Feeds vortanex-cli the hostile files of the memory budget (tiny files announcing huge
// codes or pictures, in every format it reads) and checks that each is refused within 1
// second of wall time and 100 MB of peak memory. A measurement, so run by the CI script,
// not by ctest:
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
    // `acc` holds the bits of the unfinished byte and `count` how many there are, 0 to 7 between
    // calls, so values of any length can follow each other without alignment.
    TBytes out;
    unsigned acc = 0, count = 0;
    // `n` may be at most 32, the width of `v`. On an empty writer put(4, 1) followed by put(4, 2)
    // queues 1000 and 0100, which gives the byte 0x84.
    void put(int n, std::uint32_t v) {
        for (int i = 0; i < n; ++i) {
            acc = (acc << 1) | ((v >> i) & 1u);
            if (++count == 8) out.push_back(static_cast<std::uint8_t>(acc)), acc = count = 0;
        }
    }
    // Fills the last byte with zero bits on the right. It does not clear the pending bits, so call
    // it once, after the last put.
    TBytes done() {
        if (count) out.push_back(static_cast<std::uint8_t>(acc << (8 - count)));
        return out;
    }
};

// Appends the low `bytes` bytes of `v`, lowest first. Higher bits are dropped without notice, and
// `bytes` may be at most 4 because a shift by 32 is undefined.
void le(TBytes& b, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Gives 12 bytes: 6 whole ones, then 4 + 4 + 4 + 32 = 44 bits padded to 6 bytes. The last four
// bits are therefore zero, and a reader that goes on bit by bit takes them as the first flags of
// the tree.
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
    // The zeroed struct leaves zlib's allocator fields null, which selects its default allocators.
    z_stream s{};
    deflateInit(&s, 9);
    // The same 1 MiB block of zeros is fed again and again, so a stream of 1 GiB never has to
    // exist in memory uncompressed.
    TBytes out, piece(1 << 16), zero(1 << 20, 0);
    const auto feed = [&](const std::uint8_t* data, std::size_t size, int flush) {
        s.next_in = const_cast<Bytef*>(data);
        s.avail_in = static_cast<uInt>(size);
        // A full output buffer means zlib may hold more, so the call is repeated until some room
        // is left over. By then the input has been taken in completely, and `next_in` can be
        // pointed elsewhere.
        do {
            s.next_out = piece.data();
            s.avail_out = static_cast<uInt>(piece.size());
            deflate(&s, flush);
            out.insert(out.end(), piece.data(), piece.data() + (piece.size() - s.avail_out));
        } while (s.avail_out == 0);
    };
    feed(head.data(), head.size(), Z_NO_FLUSH);
    // Zeros go in as whole blocks of 1 MiB, so the number is rounded up: a request for 1 250 001
    // feeds two blocks, 2 097 152 bytes. A request for 0 feeds none.
    for (std::uint64_t done = 0; done < zeros; done += zero.size()) feed(zero.data(), zero.size(), Z_NO_FLUSH);
    // Z_FINISH writes what zlib still holds and the stream's checksum. Without it the stream would
    // end early and be refused for that, not for what it announces.
    feed(nullptr, 0, Z_FINISH);
    deflateEnd(&s);
    return out;
}

// A marker segment as JPEG and JPEG 2000 write them: FF, the marker, the length (itself
// included) big endian, the body.
void markerSegment(TBytes& to, std::uint8_t marker, const TBytes& body) {
    to.push_back(0xFF), to.push_back(marker);
    to.push_back(static_cast<std::uint8_t>((body.size() + 2) >> 8)),
        to.push_back(static_cast<std::uint8_t>(body.size() + 2));
    to.insert(to.end(), body.begin(), body.end());
}

TBytes hugeJpegHeader() {
    TBytes j{0xFF, 0xD8};
    const auto segment = [&](std::uint8_t marker, const TBytes& body) { markerSegment(j, marker, body); };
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

std::uint32_t crc(const TBytes& bytes) {
    return static_cast<std::uint32_t>(crc32(0, bytes.data(), static_cast<uInt>(bytes.size())));
}

void be(TBytes& b, std::uint32_t v) {
    for (int i = 3; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A valid 8-bit gray PNG of side x side zeros: a few hundred KB announcing 225 MB of pixels.
TBytes zeroPng(std::uint32_t side) {
    TBytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The length field counts the data alone, while the checksum covers the four type letters as
    // well, which is why the two are joined in `typed` first.
    const auto chunk = [&](const char* type, const TBytes& data) {
        be(png, static_cast<std::uint32_t>(data.size()));
        TBytes typed(type, type + 4);
        typed.insert(typed.end(), data.begin(), data.end());
        png.insert(png.end(), typed.begin(), typed.end());
        be(png, crc(typed));
    };
    TBytes header;
    be(header, side), be(header, side);
    header.insert(header.end(), {8, 0, 0, 0, 0});
    chunk("IHDR", header);
    // Each row of a PNG starts with a filter byte, hence side + 1 bytes per row: 15000 * 15001 =
    // 225 015 000. The 64-bit factor keeps the product from wrapping for larger sides.
    TBytes stream = deflated({}, std::uint64_t{side} * (side + 1));
    chunk("IDAT", stream);
    chunk("IEND", {});
    return png;
}

// A JPEG 2000 codestream of one tile of empty packets: a flat gray picture of any size in
// about a hundred bytes, with `components` components.
TBytes j2kCodestream(std::uint32_t width, std::uint32_t height, std::uint16_t components) {
    TBytes j{0xFF, 0x4F};
    const auto segment = [&](std::uint8_t marker, const TBytes& body) { markerSegment(j, marker, body); };
    TBytes siz{0, 0};
    for (std::uint32_t v : {width, height, 0u, 0u, width, height, 0u, 0u}) be(siz, v);
    siz.push_back(static_cast<std::uint8_t>(components >> 8)), siz.push_back(static_cast<std::uint8_t>(components));
    for (std::uint16_t c = 0; c < components; ++c) siz.insert(siz.end(), {7, 1, 1}); // 8 bits, not sub-sampled
    segment(0x51, siz);
    segment(0x52, {0, 0, 0, 1, 0, 5, 4, 4, 0, 1}); // one layer, five levels, reversible 5/3
    TBytes qcd(17, 0x48);
    qcd[0] = 0x40;
    segment(0x5C, qcd);
    const std::size_t packets = 6u * components; // one empty packet a resolution and component
    TBytes sot{0, 0};
    be(sot, static_cast<std::uint32_t>(12 + 2 + packets)), sot.push_back(0), sot.push_back(1);
    segment(0x90, sot);
    j.push_back(0xFF), j.push_back(0x93);
    j.resize(j.size() + packets, 0);
    j.push_back(0xFF), j.push_back(0xD9);
    return j;
}

TBytes box(const char* type, const TBytes& contents) {
    TBytes b;
    be(b, static_cast<std::uint32_t>(contents.size() + 8));
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(type[i]));
    b.insert(b.end(), contents.begin(), contents.end());
    return b;
}

// A JP2 file of that codestream, gray, with a palette of `paletteColumns` columns (none for
// 0): OpenJPEG turns each column into a plane of the whole picture.
TBytes jp2File(std::uint32_t width, std::uint32_t height, std::uint8_t paletteColumns) {
    TBytes ihdr;
    be(ihdr, height), be(ihdr, width), ihdr.insert(ihdr.end(), {0, 1, 7, 7, 0, 0});
    TBytes header = box("ihdr", ihdr), colr = box("colr", {1, 0, 0, 0, 0, 0, 17});
    header.insert(header.end(), colr.begin(), colr.end());
    if (paletteColumns > 0) {
        TBytes pclr{0, 1, paletteColumns}, cmap;
        pclr.resize(pclr.size() + 2u * paletteColumns, 7); // depths, then the one entry
        for (unsigned c = 0; c < paletteColumns; ++c) cmap.insert(cmap.end(), {0, 0, 1, static_cast<std::uint8_t>(c)});
        for (const TBytes& b : {box("pclr", pclr), box("cmap", cmap)}) header.insert(header.end(), b.begin(), b.end());
    }
    TBytes f{0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
    for (const TBytes& b : {box("ftyp", {'j', 'p', '2', ' ', 0, 0, 0, 0, 'j', 'p', '2', ' '}), box("jp2h", header),
                            box("jp2c", j2kCodestream(width, height, 1))})
        f.insert(f.end(), b.begin(), b.end());
    return f;
}

// A lossy WebP header announcing width x height, with a few bytes of data.
TBytes webpHeader(std::uint16_t width, std::uint16_t height) {
    TBytes vp8{0x50, 0x01, 0x00, 0x9D, 0x01, 0x2A}; // key frame, shown, first partition 10 bytes
    le(vp8, width, 2), le(vp8, height, 2), vp8.resize(40, 0);
    TBytes f{'R', 'I', 'F', 'F'};
    le(f, static_cast<std::uint32_t>(4 + 8 + vp8.size()), 4);
    f.insert(f.end(), {'W', 'E', 'B', 'P', 'V', 'P', '8', ' '});
    le(f, static_cast<std::uint32_t>(vp8.size()), 4);
    f.insert(f.end(), vp8.begin(), vp8.end());
    return f;
}

// A JPEG XL codestream's size header announcing width x height, then default metadata.
TBytes jxlHeader(std::uint32_t width, std::uint32_t height) {
    std::vector<int> bits{0}; // not a multiple of 8
    const auto put = [&](int n, std::uint32_t v) {
        for (int i = 0; i < n; ++i) bits.push_back((v >> i) & 1); // least significant bit first
    };
    put(2, 3), put(30, height - 1), put(3, 0), put(2, 3), put(30, width - 1);
    bits.resize(bits.size() + 64, 1); // every later bundle "all default"
    TBytes j{0xFF, 0x0A};
    for (std::size_t i = 0; i < bits.size(); i += 8) {
        std::uint8_t byte = 0;
        for (std::size_t k = 0; k < 8 && i + k < bits.size(); ++k) byte |= static_cast<std::uint8_t>(bits[i + k] << k);
        j.push_back(byte);
    }
    return j;
}

// A valid JPEG XL file of 1024 x 1024 gray zeros with 20 extra channels, 161 bytes: libjxl
// decodes every extra channel into a plane of its own (libjxl 0.7's encoder, lossless,
// effort 1, each extra channel optional and 8 bits).
const TBytes ExtraChannelsJxl = {
    0x00, 0x00, 0x00, 0x0c, 0x4a, 0x58, 0x4c, 0x20, 0x0d, 0x0a, 0x87, 0x0a, 0x00, 0x00, 0x00, 0x14, 0x66, 0x74,
    0x79, 0x70, 0x6a, 0x78, 0x6c, 0x20, 0x00, 0x00, 0x00, 0x00, 0x6a, 0x78, 0x6c, 0x20, 0x00, 0x00, 0x00, 0x09,
    0x6a, 0x78, 0x6c, 0x6c, 0x0a, 0x00, 0x00, 0x00, 0x78, 0x6a, 0x78, 0x6c, 0x63, 0xff, 0x0a, 0xfa, 0x1f, 0x01,
    0x9f, 0x00, 0x3a, 0x80, 0x0e, 0xa0, 0x03, 0xe8, 0x00, 0x3a, 0x80, 0x0e, 0xa0, 0x03, 0xe8, 0x00, 0x3a, 0x80,
    0x0e, 0xa0, 0x03, 0xe8, 0x00, 0x3a, 0x80, 0x0e, 0xa0, 0x03, 0xe8, 0x00, 0x3a, 0x80, 0x0e, 0xa0, 0x03, 0xe8,
    0x00, 0x14, 0x37, 0x02, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00,
    0x20, 0x00, 0x00, 0x00, 0x40, 0x00, 0x04, 0x40, 0x00, 0x04, 0x40, 0x00, 0x04, 0x40, 0x00, 0x04, 0x40, 0x00,
    0x04, 0x40, 0x00, 0x04, 0x40, 0x00, 0x04, 0x40, 0x00, 0x04, 0x00, 0x4b, 0x12, 0xa5, 0x42, 0x85, 0x24, 0x1c,
    0x00, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03};

// A `status` of -1 stands for a child that did not exit by itself, for example one killed by a
// signal. It equals no wanted status, so a crash is counted as a failure.
struct TMeasure {
    int status = -1;
    double seconds = 0;
    long peakKB = 0;
};

// Runs args[0] with the whole list as its argv and waits for it to end. The time includes starting
// the process, and args[0] must be a path because execv does not search PATH.
TMeasure runTool(const std::vector<std::string>& args) {
    const auto start = std::chrono::steady_clock::now();
    std::fflush(stdout); // a child must not write what the parent has buffered
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        freopen("/dev/null", "w", stdout);
        freopen("/dev/null", "w", stderr);
        execv(argv[0], argv.data());
        // Reached only if execv fails. _exit skips the parent's exit handlers and buffers copied
        // by fork, and 127 matches no accepted status, so a wrong tool path makes every run fail.
        _exit(127);
    }
    int raw = 0;
    rusage usage{};
    // wait4 reports the usage of this one child. getrusage for all children would give the largest
    // peak so far, and one heavy run would spoil those after it.
    wait4(pid, &raw, 0, &usage);
    TMeasure m;
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    // Linux gives this value in kilobytes, the unit the limit in main is written in.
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
    // Type 4: a header of the largest picture and levels, with a node count.
    const auto adaptiveHeader = [](unsigned w, unsigned h, unsigned top, std::uint32_t nodes) {
        TBytes b{0xFC, 4};
        le(b, w, 2), le(b, h, 2);
        b.insert(b.end(), {static_cast<std::uint8_t>(top), 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 5, 2, 2, 0});
        le(b, nodes, 4);
        return b;
    };
    TBytes grid{0xFC, 1};
    le(grid, 65535, 2), le(grid, 65535, 2), le(grid, 1, 2), le(grid, 0, 4), le(grid, 1, 2);
    TBytes flood = quadHeader(65535, 65535, 0, 14, 10'000'000);
    const std::vector<std::string> fci = {
        write("grid-of-4.29G-blocks.fci", deflated(grid, 0)),
        write("ten-million-split-flags.fci", deflated(flood, 10'000'000 / 8 + 1)),
        write("node-count-2^31-1.fci", deflated(quadHeader(65535, 65535, 0, 14, 0x7FFFFFFF), 0)),
        write("one-GB-of-zeros.fci", deflated(quadHeader(64, 64, 2, 4, 9), std::uint64_t{1} << 30)),
        // A range-coded tree is counted only by reading it: its count is priced first.
        write("type4-node-count-2^32-1.fci", deflated(adaptiveHeader(65535, 65535, 15, 0xFFFFFFFF), 64)),
        write("type4-ten-million-nodes-of-zeros.fci", deflated(adaptiveHeader(65535, 65535, 15, 10'000'000), 1 << 20)),
        write("type4-one-GB-of-zeros.fci", deflated(adaptiveHeader(64, 64, 4, 9), std::uint64_t{1} << 30)),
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

    // Codes whose counts are cheap but whose blocks are not: all-split trees of the largest
    // levels (a count that cuts a node's children is a wrong tree; one more node makes a
    // tree an interrupted encoding could leave, 4 000 013 blocks), a grid of 14 million
    // blocks with no records, and the smallest wrong trees.
    const auto allSplit = [&](std::uint32_t count) {
        TBytes b = quadHeader(65535, 65535, 0, 14, count);
        b.resize(6 + (44 + std::uint64_t{count} + 7) / 8, 0); // every flag 0, nothing after the last
        return deflated(b, 0);
    };
    TBytes emptyGrid{0xFC, 2};
    le(emptyGrid, 30000, 2), le(emptyGrid, 30000, 2), le(emptyGrid, 1, 2), le(emptyGrid, 0, 4), le(emptyGrid, 8, 2);
    TBytes smallestSplit = quadHeader(16, 16, 2, 2, 1); // one flag 0 in the header's padding
    TBits fifteen;
    fifteen.put(4, 1), fifteen.put(4, 2), fifteen.put(4, 2), fifteen.put(32, 15);
    for (int i = 0; i < 15; ++i)
        fifteen.put(1, 1), fifteen.put(2, 0), fifteen.put(5, 1), fifteen.put(8, 2), fifteen.put(3, 0);
    TBytes cut{0xFC, 3};
    le(cut, 16, 2), le(cut, 16, 2);
    const TBytes cutBits = fifteen.done();
    cut.insert(cut.end(), cutBits.begin(), cutBits.end());
    const std::string million = write("million-split-flags.fci", allSplit(1'000'000));
    const std::string millionTree = write("million-and-one-split-flags.fci", allSplit(1'000'001));
    const std::string fiveMillion = write("five-million-split-flags.fci", allSplit(5'000'000));
    const std::string emptyGridFile = write("30000x30000-grid-no-records.fci", deflated(emptyGrid, 0));
    const std::vector<std::string> wrongTrees = {
        write("split-at-smallest-level.fci", deflated(smallestSplit, 0)),
        write("sixteen-leaves-cut-to-fifteen.fci", deflated(cut, 0)),
    };
    const std::string png = write("15000x15000-zeros.png", zeroPng(15000));
    const std::string svgText = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"12000\" height=\"12000\"></svg>";
    const std::string svg = write("12000x12000.svg", TBytes(svgText.begin(), svgText.end()));
    const std::string smallJpeg = write("15000x15000-header.jpg", [&] {
        TBytes j = hugeJpegHeader();
        j[2 + 4 + 65 + 5] = 15000 >> 8, j[2 + 4 + 65 + 6] = 15000 & 0xFF; // height in the frame header
        j[2 + 4 + 65 + 7] = 15000 >> 8, j[2 + 4 + 65 + 8] = 15000 & 0xFF; // width
        return j;
    }());
    const std::string out = (dir / "out.bmp").string(), part = (dir / "part.png").string();

    struct TRun {
        std::vector<std::string> args;
        int status; // 1 refused, 0 answered, 2 refused (exit 1 or 2: the size of a picture is an option's fault)
    };
    std::vector<TRun> runs;
    for (const std::string& f : fci) {
        // info counts a grid without building it: the only file here it answers.
        runs.push_back({{cli, "info", f}, f == fci.front() ? 0 : 1});
        runs.push_back({{cli, "decode", f, out}, 1});
        runs.push_back({{cli, "compare", source, f}, 1});
    }
    runs.push_back({{cli, "compare", source, jpeg}, 1});
    runs.push_back({{cli, "encode", jpeg, (dir / "out.fci").string()}, 1});
    for (const std::string& f : {million, fiveMillion}) {
        runs.push_back({{cli, "info", f}, 1});
        runs.push_back({{cli, "info", f, "--blocks"}, 1});
        runs.push_back({{cli, "decode", f, out}, 1});
    }
    runs.push_back({{cli, "info", millionTree}, 0});
    runs.push_back({{cli, "--json", "info", millionTree}, 0});
    runs.push_back({{cli, "--memory-limit", "64M", "info", millionTree, "--blocks"}, 1});
    runs.push_back({{cli, "decode", millionTree, out}, 2});
    runs.push_back({{cli, "info", emptyGridFile}, 0});
    runs.push_back({{cli, "--memory-limit", "64M", "info", emptyGridFile, "--blocks"}, 1});
    runs.push_back({{cli, "decode", emptyGridFile, out}, 2});
    for (const std::string& f : wrongTrees) {
        runs.push_back({{cli, "info", f, "--blocks"}, 1});
        runs.push_back({{cli, "decode", f, out}, 1});
    }
    for (const std::string& picture : {smallJpeg, png, svg})
        runs.push_back({{cli, "--memory-limit", "64M", "jpeg", picture, (dir / "out.jpg").string()}, 1});

    // The comparison codecs' files, read as a reproduction and as a codec's input: headers
    // beyond any budget, then what fits the default budget as a picture but not as the
    // planes its library decodes (palette columns, components, extra channels), and headers
    // within the default budget under a small one.
    const std::vector<std::string> codecFiles = {
        write("60000x60000-header.j2k", j2kCodestream(60000, 60000, 1)),
        write("60000x60000-header.jp2", jp2File(60000, 60000, 0)),
        write("16383x16383-header.webp", webpHeader(16383, 16383)),
        write("60000x60000-header.jxl", jxlHeader(60000, 60000)),
        write("2048x2048-palette-of-255-columns.jp2", jp2File(2048, 2048, 255)),
        write("1024x1024-in-300-components.j2k", j2kCodestream(1024, 1024, 300)),
    };
    for (const std::string& f : codecFiles) {
        runs.push_back({{cli, "compare", source, f}, 1});
        runs.push_back({{cli, "codec", f, (dir / "out.webp").string(), "--codec", "webp", "--quality", "50"}, 1});
    }
    for (const std::string& f : {write("15000x15000-header.j2k", j2kCodestream(15000, 15000, 1)),
                                 write("15000x15000-header.webp", webpHeader(15000, 15000)),
                                 write("15000x15000-header.jxl", jxlHeader(15000, 15000)),
                                 write("1024x1024-with-20-extra-channels.jxl", ExtraChannelsJxl)})
        runs.push_back({{cli, "--memory-limit", "64M", "compare", source, f}, 1});

    int failures = 0;
    for (const TRun& run : runs) {
        const std::vector<std::string>& args = run.args;
        const TMeasure m = runTool(args);
        const bool statusOk = run.status == 2 ? m.status == 1 || m.status == 2 : m.status == run.status;
        const bool ok = statusOk && m.seconds < 1.0 && m.peakKB < 100 * 1024;
        failures += ok ? 0 : 1;
        std::string line;
        for (std::size_t i = 1; i < args.size(); ++i)
            line += " " + (args[i].find('/') != std::string::npos ? std::filesystem::path(args[i]).filename().string()
                                                                  : args[i]);
        std::printf("%s exit %d (want %d), %.2f s, %ld MB peak:%s\n", ok ? "ok  " : "FAIL", m.status, run.status,
                    m.seconds, m.peakKB / 1024, line.c_str());
    }
    std::filesystem::remove_all(dir);
    std::printf("%s: %d of %zu hostile runs outside 1 s and 100 MB\n", failures ? "FAIL" : "PASS", failures,
                runs.size());
    return failures ? 1 : 0;
}
