// Movie files read back through FFmpeg for the tests: the container's and
// the stream's description, the MP4's top-level boxes, and frames decoded
// and converted to RGB (FFV1's exactly: a shuffle of the same bytes).
#include "movie_support.h"

#include <cctype>
#include <cstdio>
#include <fstream>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace {

std::string nameOr(const char* name) { return name != nullptr ? name : "unknown"; }

std::string lowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string errorText(const std::string& what, int error) {
  char reason[AV_ERROR_MAX_STRING_SIZE] = "";
  av_strerror(error, reason, sizeof reason);
  return what + ": " + reason;
}

// The decoded frame as 0x00RRGGBB pixels; the converter made on first use.
bool appendPixels(MovieFile& movie, const AVFrame* frame, SwsContext*& convert) {
  if (convert == nullptr) {
    int flags = SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_BITEXACT;
    convert = sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format),
                             frame->width, frame->height, AV_PIX_FMT_RGB0, flags, nullptr,
                             nullptr, nullptr);
    if (convert == nullptr) {
      movie.why = "no converter from " + movie.pixelFormat + " to RGB";
      return false;
    }
    if (frame->format == AV_PIX_FMT_YUV420P) {
      sws_setColorspaceDetails(convert, sws_getCoefficients(SWS_CS_ITU709), 0,
                               sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    }
  }
  std::vector<uint8_t> rgb(size_t(frame->width) * frame->height * 4);
  uint8_t* planes[1] = {rgb.data()};
  int strides[1] = {frame->width * 4};
  sws_scale(convert, frame->data, frame->linesize, 0, frame->height, planes, strides);
  std::vector<uint32_t> pixels(size_t(frame->width) * frame->height);
  for (size_t i = 0; i < pixels.size(); ++i) {
    pixels[i] = uint32_t(rgb[4 * i]) << 16 | uint32_t(rgb[4 * i + 1]) << 8 | rgb[4 * i + 2];
  }
  movie.pixels.push_back(std::move(pixels));
  return true;
}

// Takes every frame the decoder has ready; false on a failure (in `why`).
bool drain(MovieFile& movie, AVCodecContext* decoder, AVFrame* frame, SwsContext*& convert) {
  for (;;) {
    int r = avcodec_receive_frame(decoder, frame);
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
    if (r < 0) {
      movie.why = errorText("decoding failed", r);
      return false;
    }
    ++movie.frames;
    bool kept = appendPixels(movie, frame, convert);
    av_frame_unref(frame);
    if (!kept) return false;
  }
}

void readStream(MovieFile& movie, AVFormatContext* format, bool decode) {
  int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (index < 0) {
    movie.why = "no video stream";
    return;
  }
  const AVStream* stream = format->streams[index];
  const AVCodecParameters* p = stream->codecpar;
  movie.codec = nameOr(avcodec_get_name(p->codec_id));
  movie.pixelFormat = nameOr(av_get_pix_fmt_name(AVPixelFormat(p->format)));
  movie.colourMatrix = nameOr(av_color_space_name(p->color_space));
  movie.colourPrimaries = nameOr(av_color_primaries_name(p->color_primaries));
  movie.colourTransfer = nameOr(av_color_transfer_name(p->color_trc));
  movie.colourRange = nameOr(av_color_range_name(p->color_range));
  movie.width = uint32_t(p->width);
  movie.height = uint32_t(p->height);
  movie.frameRateNum = stream->avg_frame_rate.num;
  movie.frameRateDen = stream->avg_frame_rate.den;
  movie.durationTicks = stream->duration == AV_NOPTS_VALUE ? 0 : stream->duration;
  movie.timeBaseNum = stream->time_base.num;
  movie.timeBaseDen = stream->time_base.den;

  AVCodecContext* decoder = nullptr;
  if (decode) {
    const AVCodec* codec = avcodec_find_decoder(p->codec_id);
    decoder = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
    int r = decoder != nullptr ? avcodec_parameters_to_context(decoder, p) : AVERROR(ENOMEM);
    if (r >= 0) r = avcodec_open2(decoder, codec, nullptr);
    if (r < 0) {
      movie.why = errorText("cannot decode " + movie.codec, r);
      avcodec_free_context(&decoder);
      return;
    }
  }
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  SwsContext* convert = nullptr;
  bool going = packet != nullptr && frame != nullptr;
  while (going) {
    int r = av_read_frame(format, packet);
    if (r == AVERROR_EOF) break;
    if (r < 0) {
      movie.why = errorText("reading failed", r);
      going = false;
      break;
    }
    if (packet->stream_index == index) {
      if (packet->flags & AV_PKT_FLAG_KEY) ++movie.keyFrames;
      if (!decode) {
        ++movie.frames;
      } else if ((r = avcodec_send_packet(decoder, packet)) < 0) {
        movie.why = errorText("the decoder refused a packet", r);
        going = false;
      } else {
        going = drain(movie, decoder, frame, convert);
      }
    }
    av_packet_unref(packet);
  }
  if (going && decode && avcodec_send_packet(decoder, nullptr) >= 0) {
    drain(movie, decoder, frame, convert);
  }
  sws_freeContext(convert);
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&decoder);
}

}  // namespace

MovieFile readMovie(const std::string& name, bool decode) {
  MovieFile movie;
  AVFormatContext* format = nullptr;
  std::string url = "file:" + name;
  int r = avformat_open_input(&format, url.c_str(), nullptr, nullptr);
  if (r < 0) {
    movie.why = errorText("cannot open " + name, r);
    return movie;
  }
  r = avformat_find_stream_info(format, nullptr);
  if (r < 0) {
    movie.why = errorText("cannot read the streams", r);
  } else {
    movie.container = nameOr(format->iformat->name);
    const AVDictionaryEntry* tag = nullptr;
    while ((tag = av_dict_get(format->metadata, "", tag, AV_DICT_IGNORE_SUFFIX)) != nullptr) {
      movie.tags[lowerCase(tag->key)] = tag->value;
    }
    readStream(movie, format, decode);
  }
  avformat_close_input(&format);
  return movie;
}

std::string indexAndMediaOrder(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  if (!in) return "cannot open " + name;
  std::string order;
  uint64_t at = 0;
  for (;;) {
    unsigned char head[16];
    in.seekg(std::streamoff(at));
    if (!in.read(reinterpret_cast<char*>(head), 8)) break;
    uint64_t size = uint64_t(head[0]) << 24 | uint64_t(head[1]) << 16 | uint64_t(head[2]) << 8 |
                    head[3];
    std::string type(reinterpret_cast<char*>(head) + 4, 4);
    if (size == 1) {
      if (!in.read(reinterpret_cast<char*>(head) + 8, 8)) {
        return "a box cut short at " + std::to_string(at);
      }
      size = 0;
      for (int i = 8; i < 16; ++i) size = size << 8 | head[i];
    }
    if (type == "moov" || type == "mdat") order += (order.empty() ? "" : " ") + type;
    if (size == 0) break;  // to the end of the file
    if (size < 8) return "a box of " + std::to_string(size) + " bytes at " + std::to_string(at);
    at += size;
  }
  return order;
}
