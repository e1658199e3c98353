// PNG files through libpng, knowing only rows and text pairs: written a
// piece of rows at a time, and read back a row at a time (their text chunks
// for --like, their rows for --join). libpng reports its own errors by
// longjmp: every call into it sits in a function with nothing to unwind.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "poster/output.h"
#include "poster/png.h"
#include "poster/poster.h"

namespace {

// Writes that fail are noted and the rest dropped, rather than ending in
// png_error: the caller sees the note after each band and gives up.
void writeToFd(png_structp png, png_bytep data, size_t size) {
  auto* w = static_cast<PngWriter*>(png_get_io_ptr(png));
  while (size > 0 && w->failure == 0) {
    ssize_t n = write(w->fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      w->failure = n == 0 ? EIO : errno;
      return;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
}

void flushNothing(png_structp) {}

// libpng's memory (zlib's included) runs out as the rest of the program's
// does: the program ends with one line and status 1. Left to itself
// libpng would, while reading, drop a text chunk it cannot hold or call
// the file damaged, and a band would pass for one of another poster.
png_voidp allocate(png_structp, png_alloc_size_t size) {
  void* memory = malloc(size);
  if (memory == nullptr) endForLackOfMemory();
  return memory;
}

void release(png_structp, png_voidp memory) { free(memory); }

void warnNothing(png_structp, png_const_charp) {}

// libpng's reason for its last error, kept in the writer's or reader's
// own buffer (its error pointer) for the caller's message.
constexpr size_t ERROR_SIZE = sizeof PngWriter::error;
static_assert(sizeof PngReader::error == ERROR_SIZE);

void failPng(png_structp png, png_const_charp message) {
  snprintf(static_cast<char*>(png_get_error_ptr(png)), ERROR_SIZE, "%s", message);
  png_longjmp(png, 1);
}

void setTexts(PngWriter& w, const PngText* texts, int textCount) {
  png_text chunks[16];
  if (textCount > 16) textCount = 16;
  for (int i = 0; i < textCount; ++i) {
    chunks[i] = png_text{};
    chunks[i].compression = PNG_TEXT_COMPRESSION_NONE;
    chunks[i].key = const_cast<char*>(texts[i].name);
    chunks[i].text = const_cast<char*>(texts[i].value);
    chunks[i].text_length = strlen(texts[i].value);
  }
  png_set_text(w.png, w.info, chunks, textCount);
}

}  // namespace

bool startPng(PngWriter& w, int fd, uint32_t width, uint32_t height, bool padded,
              const PngText* texts, int textCount) {
  w.fd = fd;
  w.png = png_create_write_struct_2(PNG_LIBPNG_VER_STRING, w.error, failPng, warnNothing, nullptr,
                                    allocate, release);
  if (w.png == nullptr) return false;
  w.info = png_create_info_struct(w.png);
  if (w.info == nullptr) return false;
  if (setjmp(png_jmpbuf(w.png))) return false;
  png_set_write_fn(w.png, &w, writeToFd, flushNothing);
  png_set_IHDR(w.png, w.info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // For speed at a fair size (docs/kernel.md's posters section has the
  // figures): zlib's fastest level and no row filter. The three-sine
  // colours and the boundary's detail come out smaller so than with
  // libpng's defaults (level 6, filters chosen row by row), smooth grey
  // about a third larger, at about half the CPU time.
  png_set_compression_level(w.png, 1);
  png_set_filter(w.png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  setTexts(w, texts, textCount);
  png_write_info(w.png, w.info);
  // Padded rows come as 32-bit pixels; libpng drops the fourth byte.
  if (padded) png_set_filler(w.png, 0, PNG_FILLER_AFTER);
  return w.failure == 0;
}

bool writePngRows(PngWriter& w, uint8_t* const* rows, uint32_t count) {
  if (setjmp(png_jmpbuf(w.png))) return false;
  png_write_rows(w.png, const_cast<png_bytepp>(rows), count);
  return w.failure == 0;
}

bool endPng(PngWriter& w) {
  if (setjmp(png_jmpbuf(w.png))) return false;
  png_write_end(w.png, nullptr);
  return w.failure == 0;
}

void freePng(PngWriter& w) {
  if (w.png != nullptr) png_destroy_write_struct(&w.png, w.info != nullptr ? &w.info : nullptr);
  w.png = nullptr;
  w.info = nullptr;
}

namespace {

// The PNG file as the sink's writer: its header and texts before the first
// rows, its end after the last.
struct PngFile {
  PngWriter png;
  int fd;
  PngShape shape;
};

bool beginPngFile(void* self) {
  PngFile& f = *static_cast<PngFile*>(self);
  return startPng(f.png, f.fd, f.shape.width, f.shape.height, f.shape.padded, f.shape.texts,
                  f.shape.textCount);
}

bool pngFileRows(void* self, uint8_t* const* rows, uint32_t count) {
  return writePngRows(static_cast<PngFile*>(self)->png, rows, count);
}

bool endPngFile(void* self) { return endPng(static_cast<PngFile*>(self)->png); }

// libpng and zlib keep their state on the heap.
constexpr size_t PNG_WRITER_STACK = 256u << 10;

}  // namespace

bool sinkPngFile(const char* file, int fd, const PngShape& shape, uint32_t pieceRows,
                 Producer producer, int& writeError) {
  PngFile png{PngWriter{}, fd, shape};
  Sink* sink = openSink(shape.width, pieceRows, shape.padded,
                        {beginPngFile, pngFileRows, endPngFile, &png, PNG_WRITER_STACK});
  if (sink == nullptr) {
    complain("%s: %s", file, strerror(ENOMEM));
    return false;
  }
  SinkEnd made = sinkPicture(sink, shape.height, producer);
  SinkEnd written = closeSink(sink);
  freePng(png.png);
  if (made == SinkEnd::written && written == SinkEnd::written) return true;
  if (made == SinkEnd::producerFailed) return false;
  if (png.png.failure != 0) {
    writeError = png.png.failure;
  } else {
    complain("%s: PNG: %s", file, png.png.error);
  }
  return false;
}

// The tEXt chunks, kept whole: keyword, a NUL, then the text to the
// chunk's end.
static int keepTextChunk(png_structp png, png_unknown_chunkp chunk) {
  if (memcmp(chunk->name, "tEXt", 4) != 0) return 0;
  auto* r = static_cast<PngReader*>(png_get_user_chunk_ptr(png));
  const char* data = reinterpret_cast<const char*>(chunk->data);
  const char* end = data + chunk->size;
  const char* keyEnd = static_cast<const char*>(memchr(data, '\0', chunk->size));
  if (keyEnd == nullptr) return 1;  // no keyword: not a text anyone can ask for
  r->texts.emplace_back(std::string(data, keyEnd), std::string(keyEnd + 1, end));
  return 1;
}

static bool readHeader(PngReader& r) {
  if (setjmp(png_jmpbuf(r.png))) return false;
  png_init_io(r.png, r.file);
  static const png_byte TEXT_CHUNK[] = {'t', 'E', 'X', 't', '\0'};
  png_set_keep_unknown_chunks(r.png, PNG_HANDLE_CHUNK_ALWAYS, TEXT_CHUNK, 1);
  png_set_read_user_chunk_fn(r.png, &r, keepTextChunk);
  png_set_user_limits(r.png, SIDE_MAX, SIDE_MAX);
  png_read_info(r.png, r.info);
  r.width = png_get_image_width(r.png, r.info);
  r.height = png_get_image_height(r.png, r.info);
  return true;
}

static const char* kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO or pipe";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a file";
}

int openRegular(const char* name, char* why, size_t whySize) {
  struct stat st;
  // Asked before opening, which a FIFO would hang and a device may act
  // on; asked again of what was opened, which may have been swapped in.
  if (stat(name, &st) != 0) {
    snprintf(why, whySize, "%s", strerror(errno));
    return -1;
  }
  int fd = -1;
  if (S_ISREG(st.st_mode)) fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (S_ISREG(st.st_mode) && fd < 0) {
    snprintf(why, whySize, "%s", strerror(errno));
    return -1;
  }
  if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    close(fd);
    fd = -1;
  }
  if (fd < 0) {
    snprintf(why, whySize, "not a regular file (%s)", kindOf(st.st_mode));
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

bool openPng(PngReader& r, const char* name, char* why, size_t whySize) {
  int fd = openRegular(name, why, whySize);
  if (fd < 0) return false;
  r.file = fdopen(fd, "rb");
  if (r.file == nullptr && errno == ENOMEM) endForLackOfMemory();
  if (r.file == nullptr) {
    snprintf(why, whySize, "%s", strerror(errno));
    close(fd);
    return false;
  }
  uint8_t signature[8];
  if (fread(signature, 1, 8, r.file) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
    snprintf(why, whySize, "not a PNG file");
    return false;
  }
  rewind(r.file);
  r.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, r.error, failPng, warnNothing, nullptr,
                                   allocate, release);
  if (r.png != nullptr) r.info = png_create_info_struct(r.png);
  if (r.png == nullptr || r.info == nullptr || !readHeader(r)) {
    snprintf(why, whySize, "a damaged PNG file (%s)", r.error);
    return false;
  }
  return true;
}

const std::string* pngText(const PngReader& r, const char* name) {
  for (const auto& [key, value] : r.texts) {
    if (key == name) return &value;
  }
  return nullptr;
}

bool isPlainRgb(PngReader& r) {
  return png_get_bit_depth(r.png, r.info) == 8 &&
         png_get_color_type(r.png, r.info) == PNG_COLOR_TYPE_RGB &&
         png_get_interlace_type(r.png, r.info) == PNG_INTERLACE_NONE;
}

bool readPngRow(PngReader& r, uint8_t* row) {
  if (setjmp(png_jmpbuf(r.png))) return false;
  png_read_row(r.png, row, nullptr);
  return true;
}

bool readPngEnd(PngReader& r) {
  if (setjmp(png_jmpbuf(r.png))) return false;
  png_read_end(r.png, nullptr);
  return true;
}

void closePng(PngReader& r) {
  if (r.png != nullptr) png_destroy_read_struct(&r.png, r.info != nullptr ? &r.info : nullptr, nullptr);
  r.png = nullptr;
  r.info = nullptr;
  if (r.file != nullptr) fclose(r.file);
  r.file = nullptr;
  r.texts.clear();
}
