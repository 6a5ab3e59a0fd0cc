#include "platform/audio/AudioCodec.h"

#include "platform/audio/FFmpegSupport.h"
#include "platform/audio/M4AWriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

namespace orvale::platform {

namespace {

using Kind = AudioCodecError::Kind;

std::string avError(int code) { return ffmpeg::errorText(code); }

struct PacketPtr {
  AVPacket* p = av_packet_alloc();
  ~PacketPtr() { av_packet_free(&p); }
};
struct FramePtr {
  AVFrame* f = av_frame_alloc();
  ~FramePtr() { av_frame_free(&f); }
};

using ffmpeg::quietLibraryLog;

// An opened file with its best audio stream and a decoder for it.
struct Input {
  AVFormatContext* fmt = nullptr;
  AVCodecContext* dec = nullptr;
  int stream = -1;

  explicit Input(const std::filesystem::path& file, bool openDecoder = true) {
    quietLibraryLog();
    int rc = avformat_open_input(&fmt, file.c_str(), nullptr, nullptr);
    if (rc < 0) throw AudioCodecError(Kind::openFailed, "cannot open " + file.filename().string() + ": " + avError(rc));
    rc = avformat_find_stream_info(fmt, nullptr);
    if (rc < 0) {
      avformat_close_input(&fmt);
      throw AudioCodecError(Kind::openFailed, "cannot read " + file.filename().string() + ": " + avError(rc));
    }
    const AVCodec* codec = nullptr;
    stream = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (stream < 0 || codec == nullptr) {
      avformat_close_input(&fmt);
      throw AudioCodecError(Kind::noAudioStream, "no audio in " + file.filename().string());
    }
    if (!openDecoder) return;
    dec = avcodec_alloc_context3(codec);
    if (dec != nullptr) {
      // The decoder moves a frame's time on by the samples it drops at the start (an edit
      // list's, Opus's pre-skip) only when it knows the packets' time base; without it the
      // frame keeps the dropped samples' time and decodeRange would drop them a second time.
      dec->pkt_timebase = fmt->streams[stream]->time_base;
    }
    if (dec == nullptr || avcodec_parameters_to_context(dec, fmt->streams[stream]->codecpar) < 0 ||
        avcodec_open2(dec, codec, nullptr) < 0) {
      avcodec_free_context(&dec);
      avformat_close_input(&fmt);
      throw AudioCodecError(Kind::decodeFailed, "cannot decode the audio of " + file.filename().string());
    }
    if (dec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
      int channels = std::max(1, dec->ch_layout.nb_channels);
      av_channel_layout_uninit(&dec->ch_layout);
      av_channel_layout_default(&dec->ch_layout, channels);
    }
  }
  ~Input() {
    avcodec_free_context(&dec);
    avformat_close_input(&fmt);
  }
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  AVStream* audio() const { return fmt->streams[stream]; }
};

// Receives converted mono samples (`count` samples of the output format); returns false to stop.
using Sink = std::function<bool(const std::uint8_t* data, int count)>;

// Decodes [start, start + length) of the input, converted to mono `outFormat` at `outRate`.
void decodeRange(Input& in, AVSampleFormat outFormat, int outRate, double start, std::optional<double> length,
                 const Sink& sink) {
  SwrContext* swr = nullptr;
  AVChannelLayout mono{};
  av_channel_layout_default(&mono, 1);  // the library's mono layout, every field set
  if (swr_alloc_set_opts2(&swr, &mono, outFormat, outRate, &in.dec->ch_layout, in.dec->sample_fmt,
                          in.dec->sample_rate, 0, nullptr) < 0 ||
      swr_init(swr) < 0) {
    swr_free(&swr);
    throw AudioCodecError(Kind::decodeFailed, "cannot set up the audio converter");
  }
  struct SwrGuard {
    SwrContext** s;
    ~SwrGuard() { swr_free(s); }
  } guard{&swr};

  if (start > 0) {
    // Half a second early: a frame of AAC (or MP3, Opus) decodes right only after the one
    // before it, so the frames before `start` prime the decoder and are dropped below.
    auto ts = static_cast<std::int64_t>(std::max(0.0, start - 0.5) * AV_TIME_BASE);
    if (avformat_seek_file(in.fmt, -1, std::numeric_limits<std::int64_t>::min(), ts, ts, 0) >= 0)
      avcodec_flush_buffers(in.dec);
  }
  const int bytesPerSample = av_get_bytes_per_sample(outFormat);
  const AVRational tb = in.audio()->time_base;
  const double streamStart =
      in.audio()->start_time == AV_NOPTS_VALUE ? 0.0 : static_cast<double>(in.audio()->start_time) * av_q2d(tb);
  std::int64_t skip = -1;  // output samples to drop before `start`; known at the first frame
  std::int64_t remaining = length ? std::llround(*length * outRate) : std::numeric_limits<std::int64_t>::max();
  bool done = remaining <= 0;
  std::vector<std::uint8_t> buffer;

  auto emit = [&](const std::uint8_t* data, int count) {
    if (skip > 0) {
      int drop = static_cast<int>(std::min<std::int64_t>(skip, count));
      skip -= drop;
      data += static_cast<std::ptrdiff_t>(drop) * bytesPerSample;
      count -= drop;
    }
    if (count <= 0) return;
    int take = static_cast<int>(std::min<std::int64_t>(remaining, count));
    remaining -= take;
    if (!sink(data, take) || remaining <= 0) done = true;
  };
  auto convert = [&](const AVFrame* frame) {
    int inCount = frame ? frame->nb_samples : 0;
    int capacity = swr_get_out_samples(swr, inCount) + 32;
    if (capacity <= 0) return;
    buffer.resize(static_cast<std::size_t>(capacity) * bytesPerSample);
    std::uint8_t* out[] = {buffer.data()};
    int n = swr_convert(swr, out, capacity, frame ? const_cast<const std::uint8_t**>(frame->extended_data) : nullptr,
                        inCount);
    if (n < 0) throw AudioCodecError(Kind::decodeFailed, "audio conversion failed: " + avError(n));
    emit(buffer.data(), n);
  };

  PacketPtr packet;
  FramePtr frame;
  auto drain = [&]() {
    while (!done) {
      int rc = avcodec_receive_frame(in.dec, frame.f);
      if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
      if (rc < 0) throw AudioCodecError(Kind::decodeFailed, "audio decoding failed: " + avError(rc));
      if (skip < 0) {
        double at = frame.f->best_effort_timestamp == AV_NOPTS_VALUE
                        ? (start > 0 ? start : 0.0)
                        : static_cast<double>(frame.f->best_effort_timestamp) * av_q2d(tb) - streamStart;
        skip = std::max<std::int64_t>(0, std::llround((start - at) * outRate));
      }
      convert(frame.f);
      av_frame_unref(frame.f);
    }
  };

  while (!done) {
    int rc = av_read_frame(in.fmt, packet.p);
    if (rc < 0) break;  // end of file (or an unreadable tail: keep what was decoded)
    if (packet.p->stream_index == in.stream) {
      rc = avcodec_send_packet(in.dec, packet.p);
      if (rc < 0 && rc != AVERROR(EAGAIN) && rc != AVERROR_INVALIDDATA) {
        av_packet_unref(packet.p);
        throw AudioCodecError(Kind::decodeFailed, "audio decoding failed: " + avError(rc));
      }
      drain();
    }
    av_packet_unref(packet.p);
  }
  if (!done) {
    avcodec_send_packet(in.dec, nullptr);
    drain();
  }
  if (skip < 0) skip = 0;
  if (!done) convert(nullptr);  // what the converter still holds
}

}  // namespace

double audioDurationSeconds(const std::filesystem::path& file) {
  Input in(file, /*openDecoder=*/false);
  const AVRational tb = in.audio()->time_base;
  std::int64_t first = AV_NOPTS_VALUE, last = AV_NOPTS_VALUE;
  PacketPtr packet;
  while (av_read_frame(in.fmt, packet.p) >= 0) {
    if (packet.p->stream_index == in.stream && packet.p->pts != AV_NOPTS_VALUE) {
      std::int64_t end = packet.p->pts + std::max<std::int64_t>(packet.p->duration, 0);
      if (first == AV_NOPTS_VALUE || packet.p->pts < first) first = packet.p->pts;
      if (last == AV_NOPTS_VALUE || end > last) last = end;
    }
    av_packet_unref(packet.p);
  }
  if (first == AV_NOPTS_VALUE) {
    if (in.fmt->duration != AV_NOPTS_VALUE) return static_cast<double>(in.fmt->duration) / AV_TIME_BASE;
    return 0;
  }
  // Encoder priming (a negative first timestamp) is not part of the audio.
  std::int64_t origin = std::max<std::int64_t>(first, 0);
  return static_cast<double>(std::max<std::int64_t>(last - origin, 0)) * av_q2d(tb);
}

int audioSampleRate(const std::filesystem::path& file) {
  Input in(file, /*openDecoder=*/false);
  return in.audio()->codecpar->sample_rate;
}

MediaStreams mediaStreams(const std::filesystem::path& file) {
  quietLibraryLog();
  MediaStreams found;
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, file.c_str(), nullptr, nullptr) < 0) return found;
  if (avformat_find_stream_info(fmt, nullptr) >= 0) {
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
      const AVStream* stream = fmt->streams[i];
      if (stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) found.audio = true;
      if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) == 0)
        found.video = true;
    }
  }
  avformat_close_input(&fmt);
  return found;
}

std::vector<std::int16_t> decodePCM16Mono(const std::filesystem::path& file, int sampleRate, double start,
                                          std::optional<double> length) {
  Input in(file);
  std::vector<std::int16_t> samples;
  decodeRange(in, AV_SAMPLE_FMT_S16, sampleRate, start, length, [&](const std::uint8_t* data, int count) {
    const auto* s = reinterpret_cast<const std::int16_t*>(data);
    samples.insert(samples.end(), s, s + count);
    return true;
  });
  return samples;
}

void encodeM4A(const std::filesystem::path& source, const std::filesystem::path& target, const M4AEncoding& encoding) {
  Input in(source);
  int rate = encoding.sampleRate.value_or(in.dec->sample_rate);
  if (rate <= 0) rate = 44100;
  M4AWriter writer(target, rate, encoding.bitRate);
  decodeRange(in, AV_SAMPLE_FMT_FLTP, rate, encoding.start, encoding.length, [&](const std::uint8_t* data, int count) {
    writer.append(std::span<const float>(reinterpret_cast<const float*>(data), static_cast<std::size_t>(count)));
    return true;
  });
  writer.finish();
}

bool copyAACRange(const std::filesystem::path& source, const std::filesystem::path& target, double start,
                  std::optional<double> length) {
  Input in(source, /*openDecoder=*/false);
  AVStream* ist = in.audio();
  if (ist->codecpar->codec_id != AV_CODEC_ID_AAC) return false;
  const AVRational tb = ist->time_base;
  // Times as decodeRange counts them: from the stream's first timestamp, in the stream's units.
  const std::int64_t origin = ist->start_time == AV_NOPTS_VALUE ? 0 : ist->start_time;
  const std::int64_t from = origin + std::llround(start / av_q2d(tb));
  const std::int64_t to = length ? from + std::llround(*length / av_q2d(tb)) : std::numeric_limits<std::int64_t>::max();

  AVFormatContext* out = nullptr;
  if (avformat_alloc_output_context2(&out, nullptr, "ipod", target.c_str()) < 0 || out == nullptr)
    throw AudioCodecError(Kind::encodeFailed, "cannot set up the M4A copy");
  struct OutGuard {
    AVFormatContext* out;
    ~OutGuard() {
      if (out->pb != nullptr) avio_closep(&out->pb);
      avformat_free_context(out);
    }
  } guard{out};
  AVStream* os = avformat_new_stream(out, nullptr);
  if (os == nullptr || avcodec_parameters_copy(os->codecpar, ist->codecpar) < 0)
    throw AudioCodecError(Kind::encodeFailed, "cannot set up the M4A copy");
  os->codecpar->codec_tag = 0;
  os->time_base = tb;
  int rc = avio_open(&out->pb, target.c_str(), AVIO_FLAG_WRITE);
  if (rc < 0) throw AudioCodecError(Kind::encodeFailed, "cannot write " + target.filename().string() + ": " + avError(rc));
  // A flat file, not fragmented as the recorder writes: the library's reader applies an edit
  // list only to a flat file, and in a fragmented one the lead-in frame would be played.
  rc = avformat_write_header(out, nullptr);
  if (rc < 0) throw AudioCodecError(Kind::encodeFailed, "cannot write the M4A header: " + avError(rc));

  if (start > 1) {
    // A second early, so that the frame before the range is read too.
    const auto ts = static_cast<std::int64_t>((start - 1) * AV_TIME_BASE);
    avformat_seek_file(in.fmt, -1, std::numeric_limits<std::int64_t>::min(), ts, ts, 0);
  }
  // Times from the range's start: the lead-in and the part of the first frame before the
  // range come before zero, which the writer turns into the edit list.
  auto write = [&](AVPacket* p) {
    p->stream_index = 0;
    p->pts -= from;
    p->dts = p->pts;
    p->pos = -1;
    rc = av_write_frame(out, p);
    if (rc < 0) throw AudioCodecError(Kind::encodeFailed, "cannot write the M4A copy: " + avError(rc));
  };
  // An AAC frame overlaps the one before it by half, so the range's first frame decodes right
  // only after that one. The last frame is held back to shorten its listed length to the range.
  PacketPtr packet, leadIn, pending;
  bool haveLeadIn = false, havePending = false;
  while (av_read_frame(in.fmt, packet.p) >= 0) {
    if (packet.p->stream_index != in.stream || packet.p->pts == AV_NOPTS_VALUE) {
      av_packet_unref(packet.p);
      continue;
    }
    const std::int64_t pts = packet.p->pts, end = pts + std::max<std::int64_t>(packet.p->duration, 0);
    if (end <= from) {
      av_packet_unref(leadIn.p);
      av_packet_move_ref(leadIn.p, packet.p);
      haveLeadIn = true;
      continue;
    }
    if (pts >= to) {
      av_packet_unref(packet.p);
      break;
    }
    if (haveLeadIn) {
      write(leadIn.p);
      av_packet_unref(leadIn.p);
      haveLeadIn = false;
    }
    if (havePending) write(pending.p);
    av_packet_unref(pending.p);
    av_packet_move_ref(pending.p, packet.p);
    havePending = true;
  }
  if (havePending) {
    if (pending.p->pts + pending.p->duration > to) pending.p->duration = to - pending.p->pts;
    write(pending.p);
  }
  rc = av_write_trailer(out);
  if (rc < 0) throw AudioCodecError(Kind::encodeFailed, "cannot finish the M4A copy: " + avError(rc));
  return true;
}

}  // namespace orvale::platform
