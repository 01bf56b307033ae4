#include "uJpegIO.h"

// jpeglib.h uses FILE and size_t without including their headers.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <jpeglib.h>
// jerror.h after jpeglib.h: its message list depends on jpeglib's configuration.
#include <jerror.h>

#include "image/uErrors.h"
#include "image/uMemoryBudget.h"
#include "image/uNumeric.h"
#include "uBitmapIO.h"
#include "uFileAccess.h"

namespace vortanex {

namespace {

// libjpeg's default error handler prints and calls exit(). Ours keeps the message and
// jumps back to the function that started the libjpeg call, which then throws: C++
// exceptions must not unwind through libjpeg's C frames.
struct TJpegErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void onJpegError(j_common_ptr cinfo) {
    auto* error = reinterpret_cast<TJpegErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, error->message);
    std::longjmp(error->jump, 1);
}

// Warnings about missing or undecodable data mean the picture would be partly invented
// (libjpeg fills the rest with gray): that is a damaged file, so it is an error too.
// Other warnings (extra bytes between markers, unknown JFIF revisions) stay silent.
void onJpegMessage(j_common_ptr cinfo, int level) {
    if (level >= 0) return;  // trace output
    switch (cinfo->err->msg_code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_MUST_RESYNC:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
        onJpegError(cinfo);
    default:
        cinfo->err->num_warnings++;
    }
}

void onJpegOutput(j_common_ptr) {}

jpeg_error_mgr* installErrorManager(TJpegErrorManager& error) {
    jpeg_error_mgr* err = jpeg_std_error(&error.pub);
    err->error_exit = onJpegError;
    err->emit_message = onJpegMessage;
    err->output_message = onJpegOutput;
    return err;
}

// Everything a libjpeg run touches lives here, outside the function that calls setjmp,
// so nothing it reads after the jump is an indeterminate local and no C++ destructor
// is skipped by the jump.
struct TJpegEncodeJob {
    TJpegErrorManager error{};
    jpeg_compress_struct cinfo{};
    const TPixels* pixels = nullptr;
    int quality = 0;
    bool optimizeCoding = false;
    std::vector<JSAMPLE> row;
    unsigned char* output = nullptr;  // malloc'ed by libjpeg's memory destination
    unsigned long outputSize = 0;

    TJpegEncodeJob() { cinfo.err = installErrorManager(error); }
    ~TJpegEncodeJob() {
        jpeg_destroy_compress(&cinfo);
        std::free(output);
    }
    TJpegEncodeJob(const TJpegEncodeJob&) = delete;
    TJpegEncodeJob& operator=(const TJpegEncodeJob&) = delete;
};

struct TJpegDecodeJob {
    TJpegErrorManager error{};
    jpeg_decompress_struct cinfo{};
    std::vector<unsigned char> data;
    TPixels pixels;
    std::vector<JSAMPLE> row;
    std::string context;    // "cannot read JPEG 'name'", for the memory check
    std::string overBudget; // set when the declared picture needs more than the budget

    TJpegDecodeJob() { cinfo.err = installErrorManager(error); }
    ~TJpegDecodeJob() { jpeg_destroy_decompress(&cinfo); }
    TJpegDecodeJob(const TJpegDecodeJob&) = delete;
    TJpegDecodeJob& operator=(const TJpegDecodeJob&) = delete;
};

// False after a libjpeg error, whose text is then in job.error.message.
bool runEncode(TJpegEncodeJob& job) {
    if (setjmp(job.error.jump) != 0) return false;
    jpeg_compress_struct& c = job.cinfo;
    const TPixels& pixels = *job.pixels;
    jpeg_create_compress(&c);
    jpeg_mem_dest(&c, &job.output, &job.outputSize);
    c.image_width = checkedNarrow<JDIMENSION>(pixels.outer(), "JPEG width");
    c.image_height = checkedNarrow<JDIMENSION>(pixels.inner(), "JPEG height");
    // Rows come in as 24-bit RGB with the gray level in all three channels; the
    // grayscale output keeps each gray level, only the JPEG coding loses detail.
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, job.quality, TRUE);
    jpeg_set_colorspace(&c, JCS_GRAYSCALE);
    // Huffman tables fitted to the picture (a second pass over its coefficients): the
    // same coefficients in fewer bytes.
    c.optimize_coding = job.optimizeCoding ? TRUE : FALSE;
    jpeg_start_compress(&c, TRUE);
    job.row.resize(static_cast<std::size_t>(c.image_width) * 3);
    while (c.next_scanline < c.image_height) {
        const JDIMENSION y = c.next_scanline;
        for (JDIMENSION x = 0; x < c.image_width; ++x) {
            const JSAMPLE g = pixels[x][y];
            job.row[3 * x] = g;
            job.row[3 * x + 1] = g;
            job.row[3 * x + 2] = g;
        }
        JSAMPROW rowPointer = job.row.data();
        jpeg_write_scanlines(&c, &rowPointer, 1);
    }
    jpeg_finish_compress(&c);
    return true;
}

bool runDecode(TJpegDecodeJob& job) {
    if (setjmp(job.error.jump) != 0) return false;
    jpeg_decompress_struct& c = job.cinfo;
    jpeg_create_decompress(&c);
    jpeg_mem_src(&c, job.data.data(), static_cast<unsigned long>(job.data.size()));
    jpeg_read_header(&c, TRUE);
    // libjpeg's defaults give gray for a gray file; anything else is decoded to RGB so
    // that its blue channel can be taken, as for every colour picture.
    if (c.out_color_space != JCS_GRAYSCALE) c.out_color_space = JCS_RGB;
    // Sized before libjpeg allocates: the byte matrix, one row, and for progressive or
    // multi-scan files libjpeg's whole-picture coefficient buffers (2 bytes a sample).
    const std::uint64_t samples = memoryProduct(c.image_width, c.image_height);
    std::uint64_t needed = memorySum(samples, memoryProduct(c.image_width, 3));
    if (c.progressive_mode || jpeg_has_multiple_scans(&c))
        needed =
            memorySum(needed, memoryProduct(memoryProduct(samples, 2), static_cast<std::uint64_t>(c.num_components)));
    try {
        checkMemory(needed, job.context + ": its " + std::to_string(c.image_width) + " x " +
                                std::to_string(c.image_height) + " pixels");
    } catch (const EMemoryError& e) {
        job.overBudget = e.what();
        return false;
    }
    jpeg_start_decompress(&c);
    const int components = c.output_components;
    const int channel = components == 1 ? 0 : 2;
    job.pixels = TPixels(c.output_width, c.output_height);
    job.row.resize(static_cast<std::size_t>(c.output_width) * static_cast<std::size_t>(components));
    while (c.output_scanline < c.output_height) {
        const JDIMENSION y = c.output_scanline;
        JSAMPROW rowPointer = job.row.data();
        if (jpeg_read_scanlines(&c, &rowPointer, 1) != 1) ERREXIT(&c, JERR_INPUT_EOF);
        for (JDIMENSION x = 0; x < c.output_width; ++x)
            job.pixels[x][y] = job.row[static_cast<std::size_t>(x) * components + channel];
    }
    jpeg_finish_decompress(&c);
    return true;
}

// Code the picture in the job's memory destination; the job owns the coded bytes.
void encodeJpeg(TJpegEncodeJob& job, const TPixels& pixels, int quality, bool optimizeCoding,
                const std::string& fileName) {
    if (quality < 1 || quality > 100)
        throw ERangeError("JPEG quality " + std::to_string(quality) + " is outside the range 1..100 (file '" +
                          fileName + "' not written)");
    // A picture without pixels has nothing to code: its file is empty.
    if (pixels.outer() == 0 || pixels.inner() == 0) return;
    job.pixels = &pixels;
    job.quality = quality;
    job.optimizeCoding = optimizeCoding;
    if (!runEncode(job)) throw EFileError("cannot write JPEG '" + fileName + "': " + std::string(job.error.message));
}

} // namespace

std::vector<std::uint8_t> jpegBytes(const TPixels& pixels, int quality, const std::string& fileName,
                                    bool optimizeCoding) {
    TJpegEncodeJob job;
    encodeJpeg(job, pixels, quality, optimizeCoding, fileName);
    return std::vector<std::uint8_t>(job.output, job.output + job.outputSize);
}

std::size_t writeJpegGray(const std::string& fileName, const TPixels& pixels, int quality) {
    TJpegEncodeJob job;
    encodeJpeg(job, pixels, quality, false, fileName);
    writeFileAtomically(fileName, job.output, job.outputSize);
    return job.outputSize;
}

TPixels jpegPixels(std::vector<std::uint8_t> bytes, const std::string& context) {
    TJpegDecodeJob job;
    job.context = context;
    job.data = std::move(bytes);
    if (!runDecode(job)) {
        if (!job.overBudget.empty()) throw EMemoryError(job.overBudget);
        throw EFileError(job.context + ": " + std::string(job.error.message));
    }
    return std::move(job.pixels);
}

TPixels readJpegGray(const std::string& fileName) {
    const std::string context = "cannot read JPEG '" + fileName + "'";
    return jpegPixels(readFileBytes(fileName, context, /*allowEmpty=*/true), context); // libjpeg names it
}

bool isJpegFileName(const std::string& fileName) {
    const auto dot = fileName.rfind('.');
    if (dot == std::string::npos) return false;
    std::string extension = fileName.substr(dot + 1);
    for (char& ch : extension)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return extension == "jpg" || extension == "jpeg";
}

TPixels readPictureGray(const std::string& fileName) { return readBitmapGray(fileName); }

} // namespace vortanex
