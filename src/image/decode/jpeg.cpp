// Pixel data that is a whole JPEG stream (compression 4), decoded with libjpeg's
// interface. The codec reports every error and warning to handlers here that jump
// back to the one setjmp below, so a damaged stream is a result and nothing is
// printed. What a stream may cost is bounded by the picture it gives: the codec's
// own memory (a progressive or multi-scan stream keeps every coefficient of the
// picture) and the number of scans, which each pass over the whole picture. A
// build without the library refuses the kind.
#include "common/reason.h"
#include "decode/embedded.h"
#include "decode/row_decoders.h"

#if ORLEVANE_WITH_JPEG
#include <algorithm>
#include <csetjmp>
#include <cstdio>  // jpeglib.h uses FILE and size_t without including their headers

#include <jerror.h>
#include <jpeglib.h>
#endif

namespace orl::bmp {

#if ORLEVANE_WITH_JPEG

std::uint32_t JpegScanLimit(std::uint64_t pixels) {
  // A scan passes over every block of 8 x 8 samples of its components, and one that
  // refines all 63 coefficients of each takes about 30 ns a block. Scans times
  // pixels stays within the budget: about a third of a second of such passes per
  // component, whatever the picture. Real encoders write about ten scans.
  const std::uint64_t limit = kJpegScanBudget / std::max<std::uint64_t>(pixels, 1);
  return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(limit, kMinJpegScans, kMaxJpegScans));
}

namespace {

// Everything one decode keeps, in one trivially destructible block, so that a jump
// out of the codec skips no destructor.
struct Job {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr errors;
  jpeg_progress_mgr progress;
  std::jmp_buf back;
  Status status;
  int scanLimit;
};

Job& JobOf(j_common_ptr cinfo) { return *static_cast<Job*>(cinfo->client_data); }

[[noreturn]] void Stop(j_common_ptr cinfo, Status status) {
  Job& job = JobOf(cinfo);
  job.status = status;
  std::longjmp(job.back, 1);
}

// What an error or warning makes of the picture. The data source warns when the
// stream runs out (and at once when it is empty): the stream is cut short.
// Anything else is a damaged stream.
Status StatusOfMessage(int code) {
  switch (code) {
    case JWRN_JPEG_EOF:
    case JERR_INPUT_EMPTY:
      return Status::Truncated;
    case JERR_NO_BACKING_STORE:  // the coefficients would take more than the codec may use
      return Status::TooLarge;
    case JERR_OUT_OF_MEMORY:
      return Status::OutOfMemory;
    case JERR_IMAGE_TOO_BIG:  // wider or taller than the codec's 65500
    case JERR_CONVERSION_NOTIMPL:
      return Status::Unsupported;
    default:
      return Status::BadHeader;
  }
}

// The codec's own words for the failure become its reason.
[[noreturn]] void StopForMessage(j_common_ptr cinfo) {
  if (cinfo->err->msg_code == JERR_NO_BACKING_STORE) {
    Fail(Status::TooLarge, "the JPEG stream keeps all its coefficients, more than the codec's %zu MiB",
         kJpegMemoryBytes >> 20);
  } else {
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    Fail(StatusOfMessage(cinfo->err->msg_code), "the JPEG stream cannot be decoded: %s", text);
  }
  Stop(cinfo, StatusOfMessage(cinfo->err->msg_code));
}

[[noreturn]] void OnError(j_common_ptr cinfo) { StopForMessage(cinfo); }

// Level -1 is a warning (the codec would go on with made-up data): it fails the
// picture as an error does. Higher levels are traces.
void OnMessage(j_common_ptr cinfo, int level) {
  if (level < 0) StopForMessage(cinfo);
}

void PrintNothing(j_common_ptr) {}

// Called at least once per row of blocks while the stream is read.
void OnProgress(j_common_ptr cinfo) {
  const auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->input_scan_number > JobOf(cinfo).scanLimit) {
    Fail(Status::TooLarge, "the JPEG stream has more than %d scans, the most a picture of %u x %u may have",
         JobOf(cinfo).scanLimit, d->image_width, d->image_height);
    Stop(cinfo, Status::TooLarge);
  }
}

// The decode proper, between the codec's creation and its destruction; every
// failure inside the codec jumps back to the caller's setjmp.
Status Run(Job& job, const Header& header, const std::uint8_t* stream, std::size_t length,
           const RowTarget& target) {
  j_decompress_ptr cinfo = &job.cinfo;
  jpeg_mem_src(cinfo, stream, static_cast<unsigned long>(length));
  if (jpeg_read_header(cinfo, TRUE) != JPEG_HEADER_OK)
    return Fail(Status::BadHeader, "the JPEG stream holds tables but no picture");
  // Converting CMYK or YCCK ink to RGB needs the ink's profile, which the file does
  // not carry; any other set of components has no RGB meaning.
  switch (cinfo->jpeg_color_space) {
    case JCS_GRAYSCALE:
    case JCS_RGB:
    case JCS_YCbCr:
      break;
    default:
      return Fail(Status::Unsupported, "the JPEG stream's colours are ink (CMYK or YCCK) or of no known kind");
  }
  if (Status s = CheckEmbeddedSize(header, cinfo->image_width, cinfo->image_height); s != Status::Ok) return s;

  // RGBA output gives alpha 255.
  cinfo->out_color_space = JCS_EXT_RGBA;
  cinfo->mem->max_memory_to_use = static_cast<long>(kJpegMemoryBytes);
  job.scanLimit = static_cast<int>(JpegScanLimit(std::uint64_t{cinfo->image_width} * cinfo->image_height));
  job.progress.progress_monitor = OnProgress;
  cinfo->progress = &job.progress;

  // A progressive stream is read whole here, every scan into the coefficients.
  jpeg_start_decompress(cinfo);
  if (cinfo->output_width != static_cast<JDIMENSION>(target.width) ||
      cinfo->output_height != static_cast<JDIMENSION>(target.height) || cinfo->output_components != 4)
    return Fail(Status::BadHeader, "the JPEG stream's output is not the header's picture");
  for (int r = 0; r < target.height; ++r) {
    JSAMPROW row = target.Row(r);
    if (jpeg_read_scanlines(cinfo, &row, 1) != 1) return Fail(Status::Truncated, "the JPEG stream ends before row %d", r);
    target.Done(r);
    if (target.Stopped()) return Status::Stopped;
  }
  // Reads on to the end of the stream: one cut after the last row still lacks its end.
  jpeg_finish_decompress(cinfo);
  return Status::Ok;
}

// Holds the setjmp: nothing here lives across a jump but `job`, which stays put.
Status Decode(Job& job, const Header& header, const std::uint8_t* stream, std::size_t length,
              const RowTarget& target) {
  if (setjmp(job.back) != 0) {
    jpeg_destroy_decompress(&job.cinfo);
    return job.status;
  }
  jpeg_create_decompress(&job.cinfo);  // keeps `err` and `client_data`
  const Status status = Run(job, header, stream, length, target);
  jpeg_destroy_decompress(&job.cinfo);
  return status;
}

}  // namespace

Status DecodeJpeg(const Header& header, const std::uint8_t* stream, std::size_t length, const RowTarget& target) {
  // The codec counts the stream's length in an unsigned long.
  if (length > static_cast<unsigned long>(-1)) return Fail(Status::TooLarge, "a JPEG stream of %zu bytes", length);
  Job job{};
  job.cinfo.err = jpeg_std_error(&job.errors);
  job.errors.error_exit = OnError;
  job.errors.emit_message = OnMessage;
  job.errors.output_message = PrintNothing;
  job.cinfo.client_data = &job;
  job.status = Status::Ok;
  return Decode(job, header, stream, length, target);
}

#else

std::uint32_t JpegScanLimit(std::uint64_t) { return 0; }

Status DecodeJpeg(const Header&, const std::uint8_t*, std::size_t, const RowTarget&) { return Status::Unsupported; }

#endif

}  // namespace orl::bmp
