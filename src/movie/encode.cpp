// The encoder module, quendrik-encoder.so: movies written through FFmpeg's
// libraries in the formats of formats.h, the container, encoder, pixels
// and settings each row names. A frame's rows are converted into the
// encoder's pixels as they come and the frame encoded at its end, on
// whatever thread the caller calls from (the sink's writer thread). Only
// quendrikEncoderModule is exported: the program reaches the rest through
// its table (encode_module.h).
//
// Memory stays bounded whatever the movie's length and size: one frame in
// the encoder's pixels (two while the encoder still holds the last), and
// the encoder's own, which the table's settings keep small.
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <iterator>
#include <new>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "movie/encode_module.h"

namespace {

// Threads for an encoder that codes on as many as there are cores: a few
// keep the cores busy, and more would only cost memory.
constexpr int MAX_THREADS = 4;

// FFmpeg's log is silenced (x264 would print to stderr), but its last
// error line says more than the error code does: kept here for `why`.
// FFmpeg logs from any thread, its own among them.
std::mutex gLogLock;
char gLastLog[256] = "";

void keepLastLog(void* context, int level, const char* format, va_list args) {
  if (level > AV_LOG_ERROR) return;
  char line[sizeof gLastLog];
  int printPrefix = 1;
  av_log_format_line2(context, level, format, args, line, sizeof line, &printPrefix);
  size_t n = strlen(line);
  while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == ' ')) line[--n] = '\0';
  if (n == 0) return;
  std::lock_guard<std::mutex> hold(gLogLock);
  memcpy(gLastLog, line, n + 1);
}

void forgetLastLog() {
  std::lock_guard<std::mutex> hold(gLogLock);
  gLastLog[0] = '\0';
}

// "what: FFmpeg's reason (its last error line)".
void explain(char* why, size_t whySize, const char* what, int error) {
  char reason[AV_ERROR_MAX_STRING_SIZE] = "";
  av_strerror(error, reason, sizeof reason);
  char last[sizeof gLastLog];
  {
    std::lock_guard<std::mutex> hold(gLogLock);
    memcpy(last, gLastLog, sizeof last);
  }
  if (last[0] != '\0' && strstr(last, reason) == nullptr) {
    snprintf(why, whySize, "%s: %s (%s)", what, reason, last);
  } else {
    snprintf(why, whySize, "%s: %s", what, reason);
  }
}

// The errno of a failed write, from FFmpeg's AVERROR(errno); 0 for FFmpeg's
// own codes, which are tags far beyond any errno.
int errnoOf(int error) { return error < 0 && error > -4096 ? -error : 0; }

// What went wrong first: later calls report it again.
struct Failure {
  bool failed = false;
  int writeError = 0;
  char why[512] = "";
};

}  // namespace

struct MovieEncoder {
  MovieShape shape;
  AVFormatContext* format = nullptr;
  AVStream* stream = nullptr;
  AVCodecContext* codec = nullptr;
  SwsContext* convert = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;  // the frame being filled
  uint32_t row = 0;          // its next row
  int64_t nextPts = 0;
  bool fileOpen = false;
  bool finished = false;
  Failure failure;
};

namespace {

// The first failure is kept; later ones are its consequences.
bool fail(MovieEncoder* m, const char* what, int error, bool writing) {
  if (m->failure.failed) return false;
  m->failure.failed = true;
  m->failure.writeError = writing ? errnoOf(error) : 0;
  explain(m->failure.why, sizeof m->failure.why, what, error);
  return false;
}

bool failWith(MovieEncoder* m, const char* why) {
  if (m->failure.failed) return false;
  m->failure.failed = true;
  snprintf(m->failure.why, sizeof m->failure.why, "%s", why);
  return false;
}

// Sends a frame (null: the end) to the codec and writes every packet that
// comes out. False after fail().
bool encode(MovieEncoder* m, AVFrame* frame) {
  int r = avcodec_send_frame(m->codec, frame);
  if (r < 0) return fail(m, "the encoder refused a frame", r, false);
  for (;;) {
    r = avcodec_receive_packet(m->codec, m->packet);
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
    if (r < 0) return fail(m, "the encoder failed", r, false);
    // Every frame lasts one tick of 1/fps, the last one too: the movie's
    // duration is then exactly its frames over fps.
    if (m->packet->duration == 0) m->packet->duration = 1;
    av_packet_rescale_ts(m->packet, m->codec->time_base, m->stream->time_base);
    m->packet->stream_index = m->stream->index;
    r = av_interleaved_write_frame(m->format, m->packet);
    av_packet_unref(m->packet);
    if (r < 0) return fail(m, "cannot write the movie", r, true);
  }
}

void setOption(AVDictionary** options, const char* key, const char* value) {
  av_dict_set(options, key, value, 0);
}

int threadCount(const MovieFormatRow& f) {
  if (f.threads > 0) return f.threads;
  long cores = sysconf(_SC_NPROCESSORS_ONLN);
  if (cores < 1) return 1;
  return cores < MAX_THREADS ? static_cast<int>(cores) : MAX_THREADS;
}

// How FFV1 cuts a frame: version 3 in a grid of `rows` x `columns` slices,
// each with a checksum and coded on a thread of its own, or version 1 in
// none (rows 0). FFmpeg takes a slice count only where its own search
// meets it (grids of r rows and r to 2r - 1 columns, from one row for
// frames up to 352x288 and from two above that, and enough slices for the
// frame's size), and FFmpeg 5.1 decodes slices a pixel wide or tall
// wrongly. So the grids are tried in FFmpeg's order, the fewest slices
// first: one slice for a small frame two pixels a side or more, else
// slices FFV1_SLICE_SIDE pixels a side or more; a frame with none (a side
// of one, or too thin to cut: 400x2, 2x1000) is version 1.
struct Ffv1Cut {
  int rows, columns;
};
constexpr Ffv1Cut NO_SLICES = {0, 0};
constexpr int FFV1_GRID_ROWS_MAX = 31;  // FFmpeg's search goes no further
constexpr uint32_t FFV1_SLICE_SIDE = 8;

bool ffv1Takes(const Ffv1Cut& cut, uint32_t width, uint32_t height) {
  if (cut.rows == 1) return width >= 2 && height >= 2 && width <= 352 && height <= 288;
  uint32_t sliceWidth = (width + cut.columns - 1) / cut.columns;
  uint32_t sliceHeight = (height + cut.rows - 1) / cut.rows;
  return sliceWidth >= FFV1_SLICE_SIDE && sliceHeight >= FFV1_SLICE_SIDE;
}

// A codec context for the shape, its format's pixels, colours and
// threads, not yet opened.
AVCodecContext* newCodec(MovieEncoder* m, const AVCodec* codec) {
  const MovieShape& s = m->shape;
  AVCodecContext* c = avcodec_alloc_context3(codec);
  if (c == nullptr) return nullptr;
  c->width = static_cast<int>(s.width);
  c->height = static_cast<int>(s.height);
  c->time_base = AVRational{1, static_cast<int>(s.fps)};
  c->framerate = AVRational{static_cast<int>(s.fps), 1};
  c->sample_aspect_ratio = AVRational{1, 1};
  c->pix_fmt = av_get_pix_fmt(s.format->pixels);
  c->thread_count = threadCount(*s.format);
  if (s.format->everyFrameKey) c->gop_size = 1;
  if (s.format->bt709) {
    c->color_range = AVCOL_RANGE_MPEG;
    c->colorspace = AVCOL_SPC_BT709;
    c->color_primaries = AVCOL_PRI_BT709;
    c->color_trc = AVCOL_TRC_BT709;
  }
  if (m->format->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  return c;
}

// Opens the codec with the format's settings (and, for FFV1, the cut).
int openAs(MovieEncoder* m, const AVCodec* codec, const Ffv1Cut* cut) {
  avcodec_free_context(&m->codec);
  AVCodecContext* c = m->codec = newCodec(m, codec);
  if (c == nullptr) return AVERROR(ENOMEM);
  AVDictionary* options = nullptr;
  const MovieFormatRow& f = *m->shape.format;
  for (size_t i = 0; i < f.settingCount; ++i) {
    setOption(&options, f.settings[i].key, f.settings[i].value);
  }
  if (cut != nullptr && cut->rows > 0) {
    c->level = 3;
    c->slices = cut->rows * cut->columns;
    c->thread_type = FF_THREAD_SLICE;
    if (c->slices == 1) c->thread_count = 1;
  } else if (cut != nullptr) {
    c->level = 1;
    c->thread_count = 1;
    av_dict_set(&options, "slicecrc", nullptr, 0);  // version 1 has no slices to check
  }
  int r = avcodec_open2(c, codec, &options);
  av_dict_free(&options);
  return r;
}

// FFV1 in the first cut FFmpeg takes, the grids in its own order.
int openFfv1(MovieEncoder* m, const AVCodec* codec) {
  const MovieShape& s = m->shape;
  for (int rows = 1; rows <= FFV1_GRID_ROWS_MAX; ++rows) {
    for (int columns = rows; columns <= 2 * rows - 1; ++columns) {
      Ffv1Cut cut{rows, columns};
      if (!ffv1Takes(cut, s.width, s.height)) continue;
      int r = openAs(m, codec, &cut);
      if (r == AVERROR(ENOMEM)) return r;
      if (r >= 0) {
        forgetLastLog();  // the refusals of the grids tried before
        return r;
      }
    }
  }
  int r = openAs(m, codec, &NO_SLICES);
  if (r >= 0) forgetLastLog();
  return r;
}

AVFrame* newFrame(const AVCodecContext* c) {
  AVFrame* f = av_frame_alloc();
  if (f == nullptr) return nullptr;
  f->format = c->pix_fmt;
  f->width = c->width;
  f->height = c->height;
  f->color_range = c->color_range;
  f->colorspace = c->colorspace;
  f->color_primaries = c->color_primaries;
  f->color_trc = c->color_trc;
  if (av_frame_get_buffer(f, 0) < 0) av_frame_free(&f);
  return f;
}

// The converter from our rows (red, green, blue and, padded, a byte
// unused) to the codec's pixels. No scaling, so the filter matters only
// for the chroma of yuv420p; the flags are those whose results do not
// depend on the CPU's SIMD. Rows converted a few at a time come out as the
// whole frame converted at once (checked when this was written).
SwsContext* newConverter(const MovieShape& s, const AVCodecContext* c) {
  int flags = SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_BITEXACT;
  SwsContext* convert =
      sws_getContext(c->width, c->height, s.padded ? AV_PIX_FMT_RGB0 : AV_PIX_FMT_RGB24,
                     c->width, c->height, c->pix_fmt, flags, nullptr, nullptr, nullptr);
  if (convert == nullptr || !s.format->bt709) return convert;
  // Full-range RGB in, BT.709 limited range out, as the stream is tagged.
  const int* from = sws_getCoefficients(SWS_CS_DEFAULT);
  const int* to = sws_getCoefficients(SWS_CS_ITU709);
  sws_setColorspaceDetails(convert, from, 1, to, 0, 0, 1 << 16, 1 << 16);
  return convert;
}

void release(MovieEncoder* m) {
  if (m->fileOpen) avio_closep(&m->format->pb);
  sws_freeContext(m->convert);
  av_frame_free(&m->frame);
  av_packet_free(&m->packet);
  avcodec_free_context(&m->codec);
  avformat_free_context(m->format);
  delete m;
}

MovieEncoder* openMovieHere(const char* path, const MovieShape& shape, char* why,
                            size_t whySize) {
  av_log_set_level(AV_LOG_ERROR);
  av_log_set_callback(keepLastLog);
  forgetLastLog();
  if (shape.format == nullptr) {
    // "a movie is an .mp4, an .mkv or a .webm file"
    int n = snprintf(why, whySize, "a movie is ");
    const size_t count = std::size(MOVIE_FORMATS);
    for (size_t i = 0; i < count && n > 0 && size_t(n) < whySize; ++i) {
      n += snprintf(why + n, whySize - n, "%s%s", i == 0 ? "" : i + 1 == count ? " or " : ", ",
                    MOVIE_FORMATS[i].called);
    }
    if (n > 0 && size_t(n) < whySize) snprintf(why + n, whySize - n, " file");
    return nullptr;
  }
  const MovieFormatRow& f = *shape.format;
  char rule[128];
  if (shape.width == 0 || shape.height == 0) {
    snprintf(why, whySize, "a movie's frames are a pixel wide and tall at least, not %ux%u",
             shape.width, shape.height);
    return nullptr;
  }
  if (movieSizeRefused(f, shape.width, shape.height, rule, sizeof rule)) {
    snprintf(why, whySize, "%ux%u, and %s", shape.width, shape.height, rule);
    return nullptr;
  }
  if (shape.fps == 0 || shape.fps > 1000) {
    snprintf(why, whySize, "a movie has 1 to 1000 frames a second, not %u", shape.fps);
    return nullptr;
  }
  MovieEncoder* m = new (std::nothrow) MovieEncoder;
  if (m == nullptr) {
    snprintf(why, whySize, "no memory for the movie");
    return nullptr;
  }
  m->shape = shape;
  // "file:" so that a name with a colon in it is a file's, not a protocol's;
  // the MP4 muxer reopens the same name to move its index to the front.
  size_t urlSize = strlen(path) + 6;
  char* url = static_cast<char*>(av_malloc(urlSize));
  int r = AVERROR(ENOMEM);
  if (url != nullptr) {
    snprintf(url, urlSize, "file:%s", path);
    r = avformat_alloc_output_context2(&m->format, nullptr, f.muxer, url);
    av_free(url);
  }
  if (r < 0 || m->format == nullptr) {
    explain(why, whySize, "cannot make the movie's container", r < 0 ? r : AVERROR(ENOMEM));
    release(m);
    return nullptr;
  }
  const AVCodec* codec = avcodec_find_encoder_by_name(f.encoder);
  if (codec == nullptr || av_get_pix_fmt(f.pixels) == AV_PIX_FMT_NONE) {
    snprintf(why, whySize, "this FFmpeg has no %s encoder", f.encoder);
    release(m);
    return nullptr;
  }
  r = strcmp(f.encoder, "ffv1") == 0 ? openFfv1(m, codec) : openAs(m, codec, nullptr);
  if (r < 0) {
    char what[64];
    snprintf(what, sizeof what, "%s would not start", f.encoder);
    explain(why, whySize, what, r);
    release(m);
    return nullptr;
  }
  m->stream = avformat_new_stream(m->format, nullptr);
  m->packet = av_packet_alloc();
  m->frame = newFrame(m->codec);
  m->convert = newConverter(shape, m->codec);
  if (m->stream == nullptr || m->packet == nullptr || m->frame == nullptr ||
      m->convert == nullptr) {
    snprintf(why, whySize, "no memory for the movie");
    release(m);
    return nullptr;
  }
  m->stream->time_base = m->codec->time_base;
  m->stream->avg_frame_rate = m->codec->framerate;
  m->stream->sample_aspect_ratio = m->codec->sample_aspect_ratio;
  r = avcodec_parameters_from_context(m->stream->codecpar, m->codec);
  if (r < 0) {
    explain(why, whySize, "cannot describe the movie's stream", r);
    release(m);
    return nullptr;
  }
  for (int i = 0; i < shape.tagCount; ++i) {
    av_dict_set(&m->format->metadata, shape.tags[i].name, shape.tags[i].value, 0);
  }
  r = avio_open(&m->format->pb, m->format->url, AVIO_FLAG_WRITE);
  if (r < 0) {
    explain(why, whySize, "cannot open the movie file", r);
    release(m);
    return nullptr;
  }
  m->fileOpen = true;
  AVDictionary* options = nullptr;
  for (size_t i = 0; i < f.muxerSettingCount; ++i) {
    setOption(&options, f.muxerSettings[i].key, f.muxerSettings[i].value);
  }
  r = avformat_write_header(m->format, &options);
  av_dict_free(&options);
  if (r < 0) {
    explain(why, whySize, "cannot write the movie", r);
    release(m);
    return nullptr;
  }
  return m;
}

bool beginHere(MovieEncoder* m) {
  if (m->failure.failed) return false;
  if (m->finished) return failWith(m, "the movie is finished");
  // The encoder may still hold the last frame's pixels: then this frame
  // gets new ones, and the encoder keeps those to itself.
  int r = av_frame_make_writable(m->frame);
  if (r < 0) return fail(m, "no memory for a frame", r, false);
  m->row = 0;
  return true;
}

bool rowsHere(MovieEncoder* m, const uint8_t* const* rows, uint32_t count) {
  if (m->failure.failed) return false;
  if (count > m->shape.height - m->row) return failWith(m, "more rows than a frame has");
  const uint8_t* source[1] = {rows[0]};
  const int stride[1] = {static_cast<int>(m->shape.width * (m->shape.padded ? 4 : 3))};
  sws_scale(m->convert, source, stride, static_cast<int>(m->row), static_cast<int>(count),
            m->frame->data, m->frame->linesize);
  m->row += count;
  return true;
}

bool endHere(MovieEncoder* m) {
  if (m->failure.failed) return false;
  if (m->row != m->shape.height) return failWith(m, "a frame ended before its last row");
  m->frame->pts = m->nextPts++;
  return encode(m, m->frame);
}

bool finishHere(MovieEncoder* m) {
  if (m->finished) return failWith(m, "the movie is finished");
  m->finished = true;
  if (!m->failure.failed && encode(m, nullptr)) {
    int r = av_write_trailer(m->format);
    if (r < 0) fail(m, "cannot write the movie", r, true);
  }
  int r = avio_closep(&m->format->pb);
  m->fileOpen = false;
  if (r < 0) fail(m, "cannot write the movie", r, true);
  return !m->failure.failed;
}

void failureHere(const MovieEncoder* m, char* why, size_t whySize, int& writeError) {
  snprintf(why, whySize, "%s", m->failure.why);
  writeError = m->failure.writeError;
}

void freeHere(MovieEncoder* m) {
  if (m != nullptr) release(m);
}

const EncoderModule MODULE = {ENCODER_MODULE_VERSION, openMovieHere, beginHere, rowsHere,
                              endHere, finishHere, failureHere, freeHere};

}  // namespace

extern "C" __attribute__((visibility("default"))) const EncoderModule* quendrikEncoderModule() {
  return &MODULE;
}
