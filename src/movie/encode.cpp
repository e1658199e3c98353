// The encoder module, quendrik-encoder.so: movies written through FFmpeg's
// libraries, H.264 in an MP4 or FFV1 in a Matroska file. Each frame is
// converted into the encoder's pixel format as it is handed over, then
// encoded on a thread of the module's own while the caller draws the next,
// one frame in flight. Only quendrikEncoderModule is exported: the program
// reaches the rest through its table (encode_module.h).
//
// Memory stays bounded whatever the movie's length and size: two frames of
// our own, x264's lookahead kept short and one thread of it.
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <new>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "movie/encode_module.h"

namespace {

// FFV1's slices are coded on threads: a few keep the cores busy.
constexpr int MAX_THREADS = 4;
// The encoding thread runs FFmpeg's and x264's code, none of which needs
// the 8 MB a thread gets by default.
constexpr size_t THREAD_STACK = 1 << 20;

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

struct Job {
  AVFrame* frame = nullptr;  // the frame the thread is to encode next
  bool pending = false;      // handed over, not yet encoded
  bool stop = false;         // the thread is to end
};

}  // namespace

struct MovieEncoder {
  MovieShape shape;
  AVFormatContext* format = nullptr;
  AVStream* stream = nullptr;
  AVCodecContext* codec = nullptr;
  SwsContext* convert = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frames[2] = {nullptr, nullptr};  // one being encoded, one being filled
  int filling = 0;                          // the index of the one being filled
  int64_t nextPts = 0;
  bool headerWritten = false;
  bool fileOpen = false;
  bool finished = false;
  // The thread touches the codec, the format and the packet only between
  // taking a job and reporting it done; `job` and `failure` are shared,
  // under `lock`.
  pthread_t thread;
  bool threaded = false;
  std::mutex lock;
  std::condition_variable changed;
  Job job;
  Failure failure;
};

namespace {

// Called without the lock held, from either thread.
void fail(MovieEncoder* m, const char* what, int error, bool writing) {
  std::lock_guard<std::mutex> hold(m->lock);
  if (m->failure.failed) return;
  m->failure.failed = true;
  m->failure.writeError = writing ? errnoOf(error) : 0;
  explain(m->failure.why, sizeof m->failure.why, what, error);
}

// Sends a frame (null: the end) to the codec and writes every packet that
// comes out. False after fail().
bool encode(MovieEncoder* m, AVFrame* frame) {
  int r = avcodec_send_frame(m->codec, frame);
  if (r < 0) {
    fail(m, "the encoder refused a frame", r, false);
    return false;
  }
  for (;;) {
    r = avcodec_receive_packet(m->codec, m->packet);
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
    if (r < 0) {
      fail(m, "the encoder failed", r, false);
      return false;
    }
    // Every frame lasts one tick of 1/fps, the last one too: the movie's
    // duration is then exactly its frames over fps.
    if (m->packet->duration == 0) m->packet->duration = 1;
    av_packet_rescale_ts(m->packet, m->codec->time_base, m->stream->time_base);
    m->packet->stream_index = m->stream->index;
    r = av_interleaved_write_frame(m->format, m->packet);
    av_packet_unref(m->packet);
    if (r < 0) {
      fail(m, "cannot write the movie", r, true);
      return false;
    }
  }
}

void* encodingThread(void* arg) {
  MovieEncoder* m = static_cast<MovieEncoder*>(arg);
  std::unique_lock<std::mutex> hold(m->lock);
  for (;;) {
    m->changed.wait(hold, [m] { return m->job.pending || m->job.stop; });
    if (m->job.stop) return nullptr;
    AVFrame* frame = m->job.frame;
    bool failedBefore = m->failure.failed;
    hold.unlock();
    if (!failedBefore) encode(m, frame);
    hold.lock();
    m->job.pending = false;
    m->changed.notify_all();
  }
}

// Waits until the thread has encoded what it was given; with the lock held.
void waitForThread(MovieEncoder* m, std::unique_lock<std::mutex>& hold) {
  m->changed.wait(hold, [m] { return !m->job.pending; });
}

void stopThread(MovieEncoder* m) {
  if (!m->threaded) return;
  {
    std::unique_lock<std::mutex> hold(m->lock);
    waitForThread(m, hold);
    m->job.stop = true;
    m->changed.notify_all();
  }
  pthread_join(m->thread, nullptr);
  m->threaded = false;
}

void startThread(MovieEncoder* m) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return;
  pthread_attr_setstacksize(&attr, THREAD_STACK);
  // Without a thread (too many processes, no memory) the frames are
  // encoded in the caller's thread instead: slower, the same movie.
  m->threaded = pthread_create(&m->thread, &attr, encodingThread, m) == 0;
  pthread_attr_destroy(&attr);
}

void report(const MovieEncoder* m, char* why, size_t whySize, int& writeError) {
  snprintf(why, whySize, "%s", m->failure.why);
  writeError = m->failure.writeError;
}

void setOption(AVDictionary** options, const char* key, const char* value) {
  av_dict_set(options, key, value, 0);
}

int threadCount() {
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

// A codec context for the shape, not yet opened.
AVCodecContext* newCodec(MovieEncoder* m, const AVCodec* codec) {
  const MovieShape& s = m->shape;
  AVCodecContext* c = avcodec_alloc_context3(codec);
  if (c == nullptr) return nullptr;
  c->width = static_cast<int>(s.width);
  c->height = static_cast<int>(s.height);
  c->time_base = AVRational{1, static_cast<int>(s.fps)};
  c->framerate = AVRational{static_cast<int>(s.fps), 1};
  c->sample_aspect_ratio = AVRational{1, 1};
  c->thread_count = threadCount();
  if (m->format->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  return c;
}

int openX264(MovieEncoder* m, const AVCodec* codec) {
  AVCodecContext* c = m->codec = newCodec(m, codec);
  if (c == nullptr) return AVERROR(ENOMEM);
  c->pix_fmt = AV_PIX_FMT_YUV420P;
  c->color_range = AVCOL_RANGE_MPEG;
  c->colorspace = AVCOL_SPC_BT709;
  c->color_primaries = AVCOL_PRI_BT709;
  c->color_trc = AVCOL_TRC_BT709;
  AVDictionary* options = nullptr;
  setOption(&options, "preset", "medium");
  setOption(&options, "crf", "18");
  // Memory: x264 holds every frame it looks ahead at (40 by default) and
  // more for each frame thread. Eight ahead and one thread make the same
  // file as 12 and two (the same size and PSNR at CRF 18, measured), in
  // 130 MB at 1280x960 where those took 180; the frames are drawn on the
  // other cores meanwhile, so one thread of x264 costs no time.
  setOption(&options, "x264-params", "rc-lookahead=8");
  c->thread_count = 1;
  int r = avcodec_open2(c, codec, &options);
  av_dict_free(&options);
  return r;
}

int openFfv1As(MovieEncoder* m, const AVCodec* codec, const Ffv1Cut& cut) {
  avcodec_free_context(&m->codec);
  AVCodecContext* c = m->codec = newCodec(m, codec);
  if (c == nullptr) return AVERROR(ENOMEM);
  c->pix_fmt = AV_PIX_FMT_0RGB32;  // blue, green, red, unused: FFV1's lossless RGB
  c->gop_size = 1;                 // every frame a keyframe, as for seeking
  AVDictionary* options = nullptr;
  if (cut.rows > 0) {
    c->level = 3;
    c->slices = cut.rows * cut.columns;
    c->thread_type = FF_THREAD_SLICE;
    if (c->slices == 1) c->thread_count = 1;
    setOption(&options, "slicecrc", "1");
  } else {
    c->level = 1;
    c->thread_count = 1;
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
      if (!ffv1Takes({rows, columns}, s.width, s.height)) continue;
      int r = openFfv1As(m, codec, {rows, columns});
      if (r == AVERROR(ENOMEM)) return r;
      if (r >= 0) {
        forgetLastLog();  // the refusals of the grids tried before
        return r;
      }
    }
  }
  int r = openFfv1As(m, codec, NO_SLICES);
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

// The converter from our pixels (red, green, blue, unused) to the codec's.
// No scaling, so the filter matters only for the chroma of yuv420p; the
// flags are those whose results do not depend on the CPU's SIMD.
SwsContext* newConverter(const AVCodecContext* c) {
  int flags = SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_BITEXACT;
  SwsContext* s = sws_getContext(c->width, c->height, AV_PIX_FMT_RGB0, c->width, c->height,
                                 c->pix_fmt, flags, nullptr, nullptr, nullptr);
  if (s == nullptr || c->pix_fmt != AV_PIX_FMT_YUV420P) return s;
  // Full-range RGB in, BT.709 limited range out, as the stream is tagged.
  const int* from = sws_getCoefficients(SWS_CS_DEFAULT);
  const int* to = sws_getCoefficients(SWS_CS_ITU709);
  sws_setColorspaceDetails(s, from, 1, to, 0, 0, 1 << 16, 1 << 16);
  return s;
}

void release(MovieEncoder* m) {
  stopThread(m);
  if (m->fileOpen) avio_closep(&m->format->pb);
  sws_freeContext(m->convert);
  av_frame_free(&m->frames[0]);
  av_frame_free(&m->frames[1]);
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
  if (shape.format != MovieFormat::mp4 && shape.format != MovieFormat::mkv) {
    snprintf(why, whySize, "a movie is an .mp4 or an .mkv file");
    return nullptr;
  }
  char rule[96];
  if (shape.width == 0 || shape.height == 0) {
    snprintf(why, whySize, "a movie's frames are a pixel wide and tall at least, not %ux%u",
             shape.width, shape.height);
    return nullptr;
  }
  if (movieSizeRefused(shape.format, shape.width, shape.height, rule, sizeof rule)) {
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
  bool mp4 = shape.format == MovieFormat::mp4;
  // "file:" so that a name with a colon in it is a file's, not a protocol's;
  // the MP4 muxer reopens the same name to move its index to the front.
  size_t urlSize = strlen(path) + 6;
  char* url = static_cast<char*>(av_malloc(urlSize));
  int r = AVERROR(ENOMEM);
  if (url != nullptr) {
    snprintf(url, urlSize, "file:%s", path);
    r = avformat_alloc_output_context2(&m->format, nullptr, mp4 ? "mp4" : "matroska", url);
    av_free(url);
  }
  if (r < 0 || m->format == nullptr) {
    explain(why, whySize, "cannot make the movie's container", r < 0 ? r : AVERROR(ENOMEM));
    release(m);
    return nullptr;
  }
  const AVCodec* codec = avcodec_find_encoder_by_name(mp4 ? "libx264" : "ffv1");
  if (codec == nullptr) {
    snprintf(why, whySize, "this FFmpeg has no %s encoder", mp4 ? "libx264" : "ffv1");
    release(m);
    return nullptr;
  }
  r = mp4 ? openX264(m, codec) : openFfv1(m, codec);
  if (r < 0) {
    explain(why, whySize, mp4 ? "libx264 would not start" : "ffv1 would not start", r);
    release(m);
    return nullptr;
  }
  m->stream = avformat_new_stream(m->format, nullptr);
  m->packet = av_packet_alloc();
  m->frames[0] = newFrame(m->codec);
  m->frames[1] = newFrame(m->codec);
  m->convert = newConverter(m->codec);
  if (m->stream == nullptr || m->packet == nullptr || m->frames[0] == nullptr ||
      m->frames[1] == nullptr || m->convert == nullptr) {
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
  // The index first, so that the movie plays as it streams in; and the
  // tags kept under their own names.
  if (mp4) setOption(&options, "movflags", "+faststart+use_metadata_tags");
  r = avformat_write_header(m->format, &options);
  av_dict_free(&options);
  if (r < 0) {
    explain(why, whySize, "cannot write the movie", r);
    release(m);
    return nullptr;
  }
  m->headerWritten = true;
  startThread(m);
  return m;
}

bool submitHere(MovieEncoder* m, const uint8_t* pixels, char* why, size_t whySize,
                int& writeError) {
  writeError = 0;
  if (m->finished) {
    snprintf(why, whySize, "the movie is finished");
    return false;
  }
  // The frame being filled is not the thread's; but the codec may still
  // hold a reference to its buffers from two frames ago, and then gets
  // them to itself while this one gets new ones.
  AVFrame* frame = m->frames[m->filling];
  int r = av_frame_make_writable(frame);
  if (r < 0) {
    fail(m, "no memory for a frame", r, false);
    std::lock_guard<std::mutex> hold(m->lock);
    report(m, why, whySize, writeError);
    return false;
  }
  const uint8_t* source[1] = {pixels};
  const int stride[1] = {static_cast<int>(m->shape.width * 4)};
  sws_scale(m->convert, source, stride, 0, static_cast<int>(m->shape.height), frame->data,
            frame->linesize);
  frame->pts = m->nextPts++;
  if (!m->threaded) {
    if (!m->failure.failed) encode(m, frame);
  } else {
    std::unique_lock<std::mutex> hold(m->lock);
    waitForThread(m, hold);
    if (!m->failure.failed) {
      m->job.frame = frame;
      m->job.pending = true;
      m->changed.notify_all();
    }
  }
  m->filling ^= 1;
  std::lock_guard<std::mutex> hold(m->lock);
  if (!m->failure.failed) return true;
  report(m, why, whySize, writeError);
  return false;
}

bool finishHere(MovieEncoder* m, char* why, size_t whySize, int& writeError) {
  writeError = 0;
  if (m->finished) {
    snprintf(why, whySize, "the movie is finished");
    return false;
  }
  m->finished = true;
  stopThread(m);
  if (!m->failure.failed && encode(m, nullptr)) {
    int r = av_write_trailer(m->format);
    if (r < 0) fail(m, "cannot write the movie", r, true);
  }
  int r = avio_closep(&m->format->pb);
  m->fileOpen = false;
  if (r < 0) fail(m, "cannot write the movie", r, true);
  if (!m->failure.failed) return true;
  report(m, why, whySize, writeError);
  return false;
}

void freeHere(MovieEncoder* m) {
  if (m != nullptr) release(m);
}

const EncoderModule MODULE = {ENCODER_MODULE_VERSION, openMovieHere, submitHere, finishHere,
                              freeHere};

}  // namespace

extern "C" __attribute__((visibility("default"))) const EncoderModule* quendrikEncoderModule() {
  return &MODULE;
}
