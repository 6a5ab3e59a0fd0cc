/*
 * Encodes mono samples to AAC in a fragmented M4A file that can be read up to its last complete
 * fragment while it is still growing. Appended samples collect until they fill an encoder frame,
 * each frame's packets go to the muxer, and the file position then shows whether another fragment
 * has been written. finish() must be called to encode the remainder and write the trailer;
 * destruction alone only releases resources.
 */
#include "platform/audio/M4AWriter.h"

#include "platform/audio/AudioCodec.h"
#include "platform/audio/FFmpegSupport.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <cstring>
#include <vector>

namespace orvale::platform {

using Kind = AudioCodecError::Kind;

struct M4AWriter::Impl {
  AVFormatContext* out = nullptr;
  AVCodecContext* enc = nullptr;
  AVStream* stream = nullptr;
  // Either allocation may return null; the constructor checks both before using them.
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  int rate = 0;
  int frameSize = 1024;
  bool smallLastFrame = false;
  std::vector<float> pending;
  // This counts samples, because the encoder's time base is one sample: with frames of 1024, the
  // third starts at 2048.
  std::int64_t pts = 0;
  bool finished = false;
  std::int64_t completeBytes = 0;

  // These calls accept null, so a constructor that throws halfway is cleaned up here too. The file
  // is closed separately because freeing the format context does not close it.
  ~Impl() {
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&enc);
    if (out != nullptr && out->pb != nullptr) avio_closep(&out->pb);
    avformat_free_context(out);
  }

  void writePackets() {
    while (true) {
      int r = avcodec_receive_packet(enc, packet);
      // One frame may yield no packet or several. EAGAIN means the encoder wants more input, and
      // EOF means it is fully drained.
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
      if (r < 0) throw AudioCodecError(Kind::encodeFailed, "AAC encoding failed: " + ffmpeg::errorText(r));
      // The muxer may choose another time base for the stream when the header is written, so
      // timestamps are converted.
      av_packet_rescale_ts(packet, enc->time_base, stream->time_base);
      packet->stream_index = stream->index;
      // This call takes over the packet's data and leaves the packet blank for the next round.
      r = av_interleaved_write_frame(out, packet);
      if (r < 0) throw AudioCodecError(Kind::encodeFailed, "cannot write audio: " + ffmpeg::errorText(r));
      noteCompleteFragments();
    }
  }

  // The muxer hands a fragment to the file only when it is whole, so whenever the position
  // moves the file up to it holds complete fragments; flushing makes them reach the disk.
  void noteCompleteFragments() {
    std::int64_t position = avio_tell(out->pb);
    if (position == completeBytes) return;
    avio_flush(out->pb);
    // A write the file refused (a full disk) fails the take here, not silently at its end.
    if (out->pb->error < 0) throw AudioCodecError(Kind::encodeFailed, "cannot write audio: " + ffmpeg::errorText(out->pb->error));
    completeBytes = avio_tell(out->pb);
  }

  void sendFrame(const float* samples, int count) {
    frame->nb_samples = count;
    frame->format = enc->sample_fmt;
    frame->sample_rate = rate;
    av_channel_layout_copy(&frame->ch_layout, &enc->ch_layout);
    // The sample count, format and layout must be set first, since they determine the size of the
    // buffer.
    if (av_frame_get_buffer(frame, 0) < 0) throw AudioCodecError(Kind::encodeFailed, "out of memory");
    // The format is planar, but with a single channel the first plane holds all the samples in
    // order.
    std::memcpy(frame->data[0], samples, sizeof(float) * static_cast<std::size_t>(count));
    frame->pts = pts;
    pts += count;
    int r = avcodec_send_frame(enc, frame);
    // The encoder keeps its own reference. Releasing ours before the error check leaves the frame
    // empty for reuse on both paths.
    av_frame_unref(frame);
    if (r < 0) throw AudioCodecError(Kind::encodeFailed, "AAC encoding failed: " + ffmpeg::errorText(r));
    writePackets();
  }

  void encodeWholeFrames() {
    std::size_t used = 0;
    // With 2500 samples pending and frames of 1024, two frames are sent and 452 samples wait for
    // the next append. They are erased once after the loop, so the remainder moves only once.
    while (pending.size() - used >= static_cast<std::size_t>(frameSize)) {
      sendFrame(pending.data() + used, frameSize);
      used += static_cast<std::size_t>(frameSize);
    }
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(used));
  }
};

M4AWriter::M4AWriter(const std::filesystem::path& file, int sampleRate, int bitRate) : impl_(std::make_unique<Impl>()) {
  ffmpeg::quietLibraryLog();
  auto& m = *impl_;
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
  if (codec == nullptr) throw AudioCodecError(Kind::encodeFailed, "no AAC encoder");
  m.rate = sampleRate > 0 ? sampleRate : 44100;
  if (avformat_alloc_output_context2(&m.out, nullptr, "ipod", file.c_str()) < 0 || m.out == nullptr)
    throw AudioCodecError(Kind::encodeFailed, "cannot set up the M4A writer");
  m.enc = avcodec_alloc_context3(codec);
  m.stream = avformat_new_stream(m.out, nullptr);
  if (m.enc == nullptr || m.stream == nullptr || m.packet == nullptr || m.frame == nullptr)
    throw AudioCodecError(Kind::encodeFailed, "cannot set up the AAC encoder");
  av_channel_layout_default(&m.enc->ch_layout, 1);  // the library's mono layout, every field set
  m.enc->sample_fmt = AV_SAMPLE_FMT_FLTP;
  m.enc->sample_rate = m.rate;
  m.enc->bit_rate = bitRate;
  m.enc->time_base = AVRational{1, m.rate};
  // MP4-family files keep the codec's setup data in the header, not in the packets. The flag must
  // be set before the encoder is opened to take effect.
  if (m.out->oformat->flags & AVFMT_GLOBALHEADER) m.enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  int rc = avcodec_open2(m.enc, codec, nullptr);
  if (rc < 0) throw AudioCodecError(Kind::encodeFailed, "cannot open the AAC encoder: " + ffmpeg::errorText(rc));
  // The parameters are copied after opening, when the encoder has filled in its setup data.
  avcodec_parameters_from_context(m.stream->codecpar, m.enc);
  m.stream->time_base = m.enc->time_base;
  // An encoder that reports 0 sets no fixed size, so samples are then grouped by 1024.
  m.frameSize = m.enc->frame_size > 0 ? m.enc->frame_size : 1024;
  m.smallLastFrame = (codec->capabilities & (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE)) != 0;

  // The file is opened only after the encoder, so settings the encoder refuses leave an existing
  // file untouched.
  rc = avio_open(&m.out->pb, file.c_str(), AVIO_FLAG_WRITE);
  if (rc < 0)
    throw AudioCodecError(Kind::encodeFailed, "cannot write " + file.filename().string() + ": " + ffmpeg::errorText(rc));
  AVDictionary* options = nullptr;
  // delay_moov lets the header carry the encoder's priming delay as an edit list.
  av_dict_set(&options, "movflags", "delay_moov+default_base_moof", 0);
  av_dict_set(&options, "frag_duration", "1000000", 0);  // one fragment a second
  rc = avformat_write_header(m.out, &options);
  // The muxer leaves unused options in the dictionary, which is freed before the check so that a
  // failure does not leak it.
  av_dict_free(&options);
  if (rc < 0) throw AudioCodecError(Kind::encodeFailed, "cannot write the M4A header: " + ffmpeg::errorText(rc));
}

M4AWriter::~M4AWriter() = default;

int M4AWriter::sampleRate() const { return impl_->rate; }

void M4AWriter::append(std::span<const float> samples) {
  // Samples that arrive after finish() are ignored, since the trailer closes the file's contents.
  if (impl_->finished) return;
  impl_->pending.insert(impl_->pending.end(), samples.begin(), samples.end());
  impl_->encodeWholeFrames();
}

void M4AWriter::append(std::span<const std::int16_t> samples) {
  if (impl_->finished) return;
  impl_->pending.reserve(impl_->pending.size() + samples.size());
  for (auto s : samples) impl_->pending.push_back(static_cast<float>(s) / 32768.0f);
  impl_->encodeWholeFrames();
}

void M4AWriter::finish() {
  auto& m = *impl_;
  if (m.finished) return;
  // The flag is set before the work, so a call after a failed finish does not write a second
  // trailer.
  m.finished = true;
  if (!m.pending.empty()) {
    // An encoder that needs full frames gets the rest as silence: 452 samples are padded to 1024.
    // If nothing is pending, no extra frame is added.
    if (!m.smallLastFrame) m.pending.resize(static_cast<std::size_t>(m.frameSize), 0.0f);
    m.sendFrame(m.pending.data(), static_cast<int>(m.pending.size()));
    m.pending.clear();
  }
  // A null frame tells the encoder that input has ended, so it releases the packets it held back.
  // They must be written before the trailer.
  avcodec_send_frame(m.enc, nullptr);
  m.writePackets();
  int rc = av_write_trailer(m.out);
  if (rc < 0) throw AudioCodecError(Kind::encodeFailed, "cannot finish the M4A file: " + ffmpeg::errorText(rc));
  // Write errors stay recorded in the I/O context, so they are read here, before closing frees it.
  if (m.out->pb->error < 0) throw AudioCodecError(Kind::encodeFailed, "cannot finish the M4A file: " + ffmpeg::errorText(m.out->pb->error));
  // The final length is also taken before closing, because the position cannot be asked for
  // afterwards.
  m.completeBytes = avio_tell(m.out->pb);
  rc = avio_closep(&m.out->pb);
  if (rc < 0) throw AudioCodecError(Kind::encodeFailed, "cannot finish the M4A file: " + ffmpeg::errorText(rc));
}

std::uint64_t M4AWriter::completeLength() const {
  return impl_->completeBytes > 0 ? static_cast<std::uint64_t>(impl_->completeBytes) : 0;
}

}  // namespace orvale::platform
