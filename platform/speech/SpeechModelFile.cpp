#include "platform/speech/SpeechModelFile.h"

#include "ggml.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <vector>

namespace orvale::platform {

namespace {

namespace fs = std::filesystem;

[[noreturn]] void speechModelFileFails(const std::string& why) { throw SpeechModelFileError(why); }

// Bounded reads over the file: every length the file states is checked against what is left
// before anything is allocated or skipped.
class SpeechModelReader {
public:
  SpeechModelReader(const fs::path& file, std::string name) : name_(std::move(name)) {
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    if (ec) speechModelFileFails("Cannot read the model file " + file.string() + ": " + ec.message());
    size_ = static_cast<std::int64_t>(size);
    in_.open(file, std::ios::binary);
    if (!in_) speechModelFileFails("Cannot open the model file " + file.string());
  }

  std::int64_t size() const { return size_; }
  std::int64_t left() const { return size_ - offset_; }
  bool atEnd() const { return offset_ == size_; }

  void need(std::int64_t bytes, const char* what) const {
    if (bytes < 0 || bytes > left())
      speechModelFileFails("The " + name_ + " model file is cut short (in its " + what + "): it may not have downloaded completely");
  }
  std::int32_t i32(const char* what) {
    std::int32_t v = 0;
    read(&v, sizeof v, what);
    return v;
  }
  std::uint32_t u32(const char* what) {
    std::uint32_t v = 0;
    read(&v, sizeof v, what);
    return v;
  }
  std::string text(std::int64_t length, const char* what) {
    need(length, what);
    std::string s(static_cast<std::size_t>(length), '\0');
    if (length > 0) read(s.data(), static_cast<std::size_t>(length), what);
    return s;
  }
  void skip(std::int64_t bytes, const char* what) {
    need(bytes, what);
    in_.seekg(bytes, std::ios::cur);
    if (!in_) speechModelFileFails("Cannot read the " + name_ + " model file");
    offset_ += bytes;
  }

private:
  void read(void* into, std::size_t bytes, const char* what) {
    need(static_cast<std::int64_t>(bytes), what);
    in_.read(static_cast<char*>(into), static_cast<std::streamsize>(bytes));
    if (!in_) speechModelFileFails("Cannot read the " + name_ + " model file");
    offset_ += static_cast<std::int64_t>(bytes);
  }

  std::string name_;
  std::ifstream in_;
  std::int64_t size_ = 0;
  std::int64_t offset_ = 0;
};

// The weight types the engine computes with. Other values (removed formats among them) have no
// block size, and the loader would divide by it.
bool isKnownWeightType(std::int32_t t) {
  static const std::set<std::int32_t> known{GGML_TYPE_F32,  GGML_TYPE_F16,  GGML_TYPE_Q4_0, GGML_TYPE_Q4_1,
                                            GGML_TYPE_Q5_0, GGML_TYPE_Q5_1, GGML_TYPE_Q8_0, GGML_TYPE_Q2_K,
                                            GGML_TYPE_Q3_K, GGML_TYPE_Q4_K, GGML_TYPE_Q5_K, GGML_TYPE_Q6_K};
  return known.count(t) > 0;
}

// The file-wide weight format; the loader ends the process on any value outside its table.
std::optional<ggml_type> weightTypeOfFormat(std::int32_t ftype) {
  switch (ftype % GGML_QNT_VERSION_FACTOR) {
    case GGML_FTYPE_ALL_F32: return GGML_TYPE_F32;
    case GGML_FTYPE_MOSTLY_F16: return GGML_TYPE_F16;
    case GGML_FTYPE_MOSTLY_Q4_0: return GGML_TYPE_Q4_0;
    case GGML_FTYPE_MOSTLY_Q4_1: return GGML_TYPE_Q4_1;
    case GGML_FTYPE_MOSTLY_Q5_0: return GGML_TYPE_Q5_0;
    case GGML_FTYPE_MOSTLY_Q5_1: return GGML_TYPE_Q5_1;
    case GGML_FTYPE_MOSTLY_Q8_0: return GGML_TYPE_Q8_0;
    case GGML_FTYPE_MOSTLY_Q2_K: return GGML_TYPE_Q2_K;
    case GGML_FTYPE_MOSTLY_Q3_K: return GGML_TYPE_Q3_K;
    case GGML_FTYPE_MOSTLY_Q4_K: return GGML_TYPE_Q4_K;
    case GGML_FTYPE_MOSTLY_Q5_K: return GGML_TYPE_Q5_K;
    case GGML_FTYPE_MOSTLY_Q6_K: return GGML_TYPE_Q6_K;
    default: return std::nullopt;
  }
}

struct ExpectedTensor {
  std::array<std::int64_t, 4> ne{1, 1, 1, 1};
  ggml_type type = GGML_TYPE_F32;
  bool seen = false;
};

std::int64_t tensorBytes(const std::array<std::int64_t, 4>& ne, ggml_type type) {
  const std::int64_t elements = ne[0] * ne[1] * ne[2] * ne[3];
  return elements / ggml_blck_size(type) * static_cast<std::int64_t>(ggml_type_size(type));
}

// Walks the tensors to the end of the file. With a table, each must be one of it, once, with
// its shape and a type of the same size as the loader's; without one each must at least be
// whole and of a known type.
int walkSpeechTensors(SpeechModelReader& in, std::map<std::string, ExpectedTensor>* expected, const std::string& model) {
  int count = 0;
  while (!in.atEnd()) {
    const std::int32_t dims = in.i32("tensor header");
    const std::int32_t nameLength = in.i32("tensor header");
    const std::int32_t ttype = in.i32("tensor header");
    // A single number may be written with no dimensions at all.
    if (dims < 0 || dims > 4) speechModelFileFails("The " + model + " model file is damaged: a tensor has " + std::to_string(dims) + " dimensions");
    if (nameLength < 1 || nameLength > 256) speechModelFileFails("The " + model + " model file is damaged: a tensor name is " + std::to_string(nameLength) + " bytes long");
    if (!isKnownWeightType(ttype)) speechModelFileFails("The " + model + " model file uses a weight format this engine does not know (" + std::to_string(ttype) + ")");
    std::array<std::int64_t, 4> ne{1, 1, 1, 1};
    std::int64_t elements = 1;
    for (int i = 0; i < dims; ++i) {
      const std::int32_t n = in.i32("tensor shape");
      if (n < 1 || n > (1 << 24)) speechModelFileFails("The " + model + " model file is damaged: a tensor dimension is " + std::to_string(n));
      ne[static_cast<std::size_t>(i)] = n;
      elements *= n;
      // The loader counts elements in 32 bits.
      if (elements > 0x7fffffff) speechModelFileFails("The " + model + " model file is damaged: a tensor is too large");
    }
    const std::string name = in.text(nameLength, "tensor name");
    const auto fileType = static_cast<ggml_type>(ttype);
    std::int64_t bytes = 0;
    if (expected) {
      auto it = expected->find(name);
      if (it == expected->end()) speechModelFileFails("The file is not a " + model + " model this engine can run (unknown tensor " + name + ")");
      ExpectedTensor& want = it->second;
      if (want.seen) speechModelFileFails("The " + model + " model file is damaged: tensor " + name + " appears twice");
      if (want.ne != ne) speechModelFileFails("The " + model + " model file is damaged: tensor " + name + " has the wrong shape");
      if (elements % ggml_blck_size(want.type) != 0 ||
          elements * static_cast<std::int64_t>(ggml_type_size(fileType)) / ggml_blck_size(want.type) != tensorBytes(ne, want.type))
        speechModelFileFails("The " + model + " model file is damaged: tensor " + name + " has the wrong size");
      want.seen = true;
      bytes = tensorBytes(ne, want.type);
    } else {
      if (elements % ggml_blck_size(fileType) != 0) speechModelFileFails("The " + model + " model file is damaged: tensor " + name + " has the wrong size");
      bytes = tensorBytes(ne, fileType);
    }
    in.skip(bytes, "weights");
    ++count;
  }
  if (expected) {
    for (const auto& [name, want] : *expected)
      if (!want.seen) speechModelFileFails("The " + model + " model file is incomplete: tensor " + name + " is missing");
  }
  return count;
}

std::string whisperSizeName(int audioLayers) {
  switch (audioLayers) {
    case 4: return "tiny";
    case 6: return "base";
    case 12: return "small";
    case 24: return "medium";
    case 32: return "large";
    default: return "";
  }
}

SpeechModelFileInfo checkWhisperFile(SpeechModelReader& in) {
  const std::string model = "Whisper";
  if (in.u32("header") != GGML_FILE_MAGIC) speechModelFileFails("The file is not a Whisper model in ggml form");
  std::array<std::int32_t, 11> h{};
  for (auto& v : h) v = in.i32("header");
  const auto [nVocab, nAudioCtx, nAudioState, nAudioHead, nAudioLayer, nTextCtx, nTextState, nTextHead, nTextLayer, nMels, ftype] = h;
  auto bad = [&](const std::string& what) { speechModelFileFails("The Whisper model file is damaged: " + what); };
  // The special tokens sit at fixed places past the English-only vocabulary of 51,864.
  if (nVocab < 51864 || nVocab > 52000) bad("its vocabulary has " + std::to_string(nVocab) + " tokens");
  if (nAudioCtx != 1500) bad("its audio context is " + std::to_string(nAudioCtx));
  if (nAudioState < 1 || nAudioState > 8192 || nTextState != nAudioState) bad("its encoder and decoder widths differ");
  if (nAudioHead < 1 || nAudioState % nAudioHead != 0 || nTextHead < 1 || nTextState % nTextHead != 0) bad("its attention heads do not divide its width");
  if (nAudioLayer < 1 || nAudioLayer > 64 || nTextLayer < 1 || nTextLayer > 64) bad("its layer counts are out of range");
  if (nTextCtx < 16 || nTextCtx > 4096) bad("its text context is " + std::to_string(nTextCtx));
  if (nMels != 80 && nMels != 128) bad("it has " + std::to_string(nMels) + " mel bands");
  const auto wtype = weightTypeOfFormat(ftype);
  if (!wtype) bad("its weight format " + std::to_string(ftype) + " is not one the engine knows");
  // An all-f32 Whisper model loads but aborts inside the first decode.
  if (*wtype == GGML_TYPE_F32) speechModelFileFails("This Whisper model keeps every weight as 32-bit floats, which the engine cannot run; use the f16 or a quantized file");

  // The engine's spectrogram takes a 400-sample frame (201 frequency bins) and one filter per
  // mel band; other sizes are checked only by assertions the optimised build drops, and its
  // filter loop then reads and writes past its buffers.
  const std::int32_t filterMels = in.i32("mel filters");
  const std::int32_t filterFft = in.i32("mel filters");
  if (filterMels != nMels || filterFft != 201)
    bad("its mel filters are " + std::to_string(filterMels) + "×" + std::to_string(filterFft) + ", not the model's " + std::to_string(nMels) + "×201");
  in.skip(std::int64_t{filterMels} * filterFft * 4, "mel filters");

  const std::int32_t tokens = in.i32("vocabulary");
  if (tokens < 256 || tokens > nVocab) bad("its vocabulary lists " + std::to_string(tokens) + " tokens");
  bool hasSpace = false;
  for (std::int32_t i = 0; i < tokens; ++i) {
    const std::uint32_t length = in.u32("vocabulary");
    if (length > 1024) bad("a vocabulary entry is " + std::to_string(length) + " bytes long");
    if (length == 1) hasSpace = in.text(1, "vocabulary") == " " || hasSpace;
    else in.skip(length, "vocabulary");
  }
  // Decoding looks the space token up and fails without it.
  if (!hasSpace) bad("its vocabulary has no space token");

  const ggml_type vtype = GGML_TYPE_F16;
  const ggml_type f32 = GGML_TYPE_F32;
  const std::int64_t s = nAudioState, ts = nTextState;
  std::map<std::string, ExpectedTensor> expected;
  auto add = [&](const std::string& name, std::array<std::int64_t, 4> ne, ggml_type type) { expected[name] = ExpectedTensor{ne, type}; };
  add("encoder.positional_embedding", {s, nAudioCtx, 1, 1}, f32);
  add("encoder.conv1.weight", {3, nMels, s, 1}, vtype);
  add("encoder.conv1.bias", {1, s, 1, 1}, f32);
  add("encoder.conv2.weight", {3, s, s, 1}, vtype);
  add("encoder.conv2.bias", {1, s, 1, 1}, f32);
  add("encoder.ln_post.weight", {s, 1, 1, 1}, f32);
  add("encoder.ln_post.bias", {s, 1, 1, 1}, f32);
  auto block = [&](const std::string& p, std::int64_t w, bool cross) {
    add(p + "mlp_ln.weight", {w, 1, 1, 1}, f32);
    add(p + "mlp_ln.bias", {w, 1, 1, 1}, f32);
    add(p + "mlp.0.weight", {w, 4 * w, 1, 1}, *wtype);
    add(p + "mlp.0.bias", {4 * w, 1, 1, 1}, f32);
    add(p + "mlp.2.weight", {4 * w, w, 1, 1}, *wtype);
    add(p + "mlp.2.bias", {w, 1, 1, 1}, f32);
    for (const char* part : {"attn", "cross_attn"}) {
      if (std::string_view(part) == "cross_attn" && !cross) continue;
      add(p + part + "_ln.weight", {w, 1, 1, 1}, f32);
      add(p + part + "_ln.bias", {w, 1, 1, 1}, f32);
      add(p + part + ".query.weight", {w, w, 1, 1}, *wtype);
      add(p + part + ".query.bias", {w, 1, 1, 1}, f32);
      add(p + part + ".key.weight", {w, w, 1, 1}, *wtype);
      add(p + part + ".value.weight", {w, w, 1, 1}, *wtype);
      add(p + part + ".value.bias", {w, 1, 1, 1}, f32);
      add(p + part + ".out.weight", {w, w, 1, 1}, *wtype);
      add(p + part + ".out.bias", {w, 1, 1, 1}, f32);
    }
  };
  for (int i = 0; i < nAudioLayer; ++i) block("encoder.blocks." + std::to_string(i) + ".", s, false);
  add("decoder.positional_embedding", {ts, nTextCtx, 1, 1}, f32);
  add("decoder.token_embedding.weight", {ts, nVocab, 1, 1}, *wtype);
  add("decoder.ln.weight", {ts, 1, 1, 1}, f32);
  add("decoder.ln.bias", {ts, 1, 1, 1}, f32);
  for (int i = 0; i < nTextLayer; ++i) block("decoder.blocks." + std::to_string(i) + ".", ts, true);
  walkSpeechTensors(in, &expected, model);

  SpeechModelFileInfo info;
  info.kind = SpeechModelKind::whisper;
  info.bytes = in.size();
  info.vocabularySize = nVocab;
  info.audioLayers = nAudioLayer;
  info.textLayers = nTextLayer;
  info.state = nAudioState;
  info.multilingual = nVocab >= 51865;
  info.sizeName = whisperSizeName(nAudioLayer);
  return info;
}

// The largest sizes a Parakeet file may state. The published models (0.6B and 1.1B TDT) use
// a vocabulary of 1,024 or 8,192, an audio context of 5,000 frames, a conv kernel of 9, a
// prediction network of 640 in 2 layers, 5 durations up to 4 and at most 10 tokens a frame;
// the bounds leave room for models like them and keep what the engine allocates from them
// (its logits are vocabulary × audio context, its decode loop runs up to max-tokens times per
// frame) within what a computer has.
constexpr std::int32_t kParakeetMaxVocabulary = 16384;
constexpr std::int32_t kParakeetMaxAudioContext = 10000;
constexpr std::int32_t kParakeetMaxSubsamplingChannels = 1024;
constexpr std::int32_t kParakeetMaxConvKernel = 63;
constexpr std::int32_t kParakeetMaxPredictionDim = 4096;
constexpr std::int32_t kParakeetMaxDurations = 64;
constexpr std::int32_t kParakeetMaxTokensPerFrame = 64;
// The engine's graph subsamples by three stride-2 convolutions: any other factor sizes its
// buffers for frames the graph does not make. Its weight context holds two prediction layers.
constexpr std::int32_t kParakeetSubsampling = 8;
constexpr std::int32_t kParakeetMaxPredictionLayers = 2;

SpeechModelFileInfo checkParakeetFile(SpeechModelReader& in) {
  if (in.u32("header") != GGML_FILE_MAGIC) speechModelFileFails("The file is not a Parakeet model in ggml form");
  std::array<std::int32_t, 15> h{};
  for (auto& v : h) v = in.i32("header");
  const auto [nVocab, nAudioCtx, nState, nHead, nLayer, nMels, ftype, nFft, subsampling, subChannels, convKernel, predDim,
              predLayers, durations, maxTokens] = h;
  auto bad = [&](const std::string& what) { speechModelFileFails("The Parakeet model file is damaged: " + what); };
  auto within = [&](std::int32_t value, std::int32_t low, std::int32_t high, const std::string& what) {
    if (value < low || value > high) bad("its " + what + " is " + std::to_string(value) + " (a Parakeet model has " + std::to_string(low) + " to " + std::to_string(high) + ")");
  };
  within(nVocab, 4, kParakeetMaxVocabulary, "vocabulary size");
  within(nAudioCtx, 1, kParakeetMaxAudioContext, "audio context");
  if (nState < 1 || nState > 8192 || nHead < 1 || nState % nHead != 0) bad("its encoder dimensions are out of range");
  within(nLayer, 1, 64, "encoder layer count");
  // Each stride-2 convolution halves the bands, rounding up; the file's projection counts
  // them rounded down, so they agree only on a multiple of the factor.
  if (nMels < kParakeetSubsampling || nMels > 256 || nMels % kParakeetSubsampling != 0) bad("it has " + std::to_string(nMels) + " mel bands");
  within(nFft, 2, 4096, "FFT size");
  if (subsampling != kParakeetSubsampling) bad("its subsampling factor is " + std::to_string(subsampling) + ", not 8");
  within(subChannels, 1, kParakeetMaxSubsamplingChannels, "subsampling channel count");
  within(convKernel, 1, kParakeetMaxConvKernel, "conv kernel");
  // The depthwise convolution pads (kernel - 1) / 2 on each side: an even kernel shortens the
  // sequence by one and the engine's next addition aborts.
  if (convKernel % 2 == 0) bad("its conv kernel is " + std::to_string(convKernel) + ", not an odd number");
  within(predDim, 1, kParakeetMaxPredictionDim, "prediction network width");
  within(predLayers, 1, kParakeetMaxPredictionLayers, "prediction layer count");
  within(durations, 1, kParakeetMaxDurations, "duration count");
  within(maxTokens, 1, kParakeetMaxTokensPerFrame, "tokens-per-frame limit");
  const auto wtype = weightTypeOfFormat(ftype);
  if (!wtype) bad("its weight format " + std::to_string(ftype) + " is not one the engine knows");

  // The spectrogram takes frames of n_fft samples (n_fft/2+1 bins) through a window centred in
  // them and one filter per mel band; the engine checks none of it (but by an assertion the
  // optimised build drops) and otherwise writes outside its FFT buffers.
  const std::int32_t filterMels = in.i32("mel filters");
  const std::int32_t filterBins = in.i32("mel filters");
  if (filterMels != nMels || filterBins != nFft / 2 + 1)
    bad("its mel filters are " + std::to_string(filterMels) + "×" + std::to_string(filterBins) + ", not the model's " + std::to_string(nMels) + "×" +
        std::to_string(nFft / 2 + 1));
  in.skip(std::int64_t{filterMels} * filterBins * 4, "mel filters");
  const std::int32_t window = in.i32("window");
  if (window < 1 || window > nFft) bad("its window has " + std::to_string(window) + " samples, more than its FFT size of " + std::to_string(nFft));
  in.skip(std::int64_t{window} * 4, "window");
  // The decoder moves on by these many frames; a negative one (a large unsigned value) would
  // send it back before the first.
  for (std::int32_t i = 0; i < durations; ++i) {
    const std::uint32_t d = in.u32("durations");
    if (d > static_cast<std::uint32_t>(kParakeetMaxDurations)) bad("a duration is " + std::to_string(d) + " frames");
  }
  // The blank token follows the listed ones and the output layers are sized by the stated
  // vocabulary: the two must be the same.
  const std::int32_t tokens = in.i32("vocabulary");
  if (tokens != nVocab) bad("its vocabulary lists " + std::to_string(tokens) + " tokens, not " + std::to_string(nVocab));
  for (std::int32_t i = 0; i < tokens; ++i) {
    const std::int32_t length = in.i32("vocabulary");
    if (length < 0 || length > 1024) bad("a vocabulary entry is " + std::to_string(length) + " bytes long");
    in.skip(length, "vocabulary");
  }

  // Every tensor the loader makes from the sizes above, with its shape: a size the tensors do
  // not bear out is refused before the engine allocates for it.
  const ggml_type f32 = GGML_TYPE_F32;
  const std::int64_t s = nState, sub = subChannels, dec = predDim;
  const std::int64_t preFeatures = std::int64_t{nMels / subsampling} * sub;
  // The prediction and joint layers stay f32 when their width is not a multiple of a
  // quantized block.
  const ggml_type predType = (ggml_blck_size(*wtype) > 1 && predDim % ggml_blck_size(*wtype) != 0) ? f32 : *wtype;
  std::map<std::string, ExpectedTensor> expected;
  auto add = [&](const std::string& name, std::array<std::int64_t, 4> ne, ggml_type type) { expected[name] = ExpectedTensor{ne, type}; };
  add("encoder.pre_encode.out.weight", {preFeatures, s, 1, 1}, *wtype);
  add("encoder.pre_encode.out.bias", {s, 1, 1, 1}, f32);
  for (const char* conv : {"0", "2", "5"}) {
    add(std::string("encoder.pre_encode.conv.") + conv + ".weight", {3, 3, 1, sub}, f32);
    add(std::string("encoder.pre_encode.conv.") + conv + ".bias", {1, 1, sub, 1}, f32);
  }
  for (const char* conv : {"3", "6"}) {
    add(std::string("encoder.pre_encode.conv.") + conv + ".weight", {1, 1, sub, sub}, f32);
    add(std::string("encoder.pre_encode.conv.") + conv + ".bias", {1, 1, sub, 1}, f32);
  }
  for (int i = 0; i < nLayer; ++i) {
    const std::string p = "encoder.layers." + std::to_string(i) + ".";
    for (const char* norm : {"norm_feed_forward1", "norm_conv", "norm_self_att", "norm_feed_forward2", "norm_out"}) {
      add(p + norm + ".weight", {s, 1, 1, 1}, f32);
      add(p + norm + ".bias", {s, 1, 1, 1}, f32);
    }
    for (const char* ff : {"feed_forward1", "feed_forward2"}) {
      add(p + ff + ".linear1.weight", {s, 4 * s, 1, 1}, *wtype);
      add(p + ff + ".linear2.weight", {4 * s, s, 1, 1}, *wtype);
    }
    add(p + "conv.pointwise_conv1.weight", {s, 2 * s, 1, 1}, *wtype);
    add(p + "conv.depthwise_conv.weight", {convKernel, s, 1, 1}, f32);
    for (const char* bn : {"weight", "bias", "running_mean", "running_var"}) add(p + "conv.batch_norm." + bn, {s, 1, 1, 1}, f32);
    add(p + "conv.batch_norm.num_batches_tracked", {1, 1, 1, 1}, GGML_TYPE_I32);
    add(p + "conv.pointwise_conv2.weight", {s, s, 1, 1}, *wtype);
    add(p + "self_attn.pos_bias_u", {s / nHead, nHead, 1, 1}, f32);
    add(p + "self_attn.pos_bias_v", {s / nHead, nHead, 1, 1}, f32);
    for (const char* m : {"q", "k", "v", "out", "pos"}) add(p + "self_attn.linear_" + m + ".weight", {s, s, 1, 1}, *wtype);
  }
  add("decoder.prediction.embed.weight", {dec, std::int64_t{nVocab} + 1, 1, 1}, predType);
  for (int i = 0; i < predLayers; ++i) {
    const std::string p = "decoder.prediction.dec_rnn.lstm.";
    add(p + "weight_ih_l" + std::to_string(i), {dec, 4 * dec, 1, 1}, predType);
    add(p + "weight_hh_l" + std::to_string(i), {dec, 4 * dec, 1, 1}, predType);
    add(p + "bias_h_l" + std::to_string(i), {4 * dec, 1, 1, 1}, f32);
  }
  const std::int64_t jointOut = std::int64_t{nVocab} + durations + 1;
  add("joint.pred.weight", {dec, dec, 1, 1}, predType);
  add("joint.pred.bias", {dec, 1, 1, 1}, f32);
  add("joint.enc.weight", {s, dec, 1, 1}, *wtype);
  add("joint.enc.bias", {dec, 1, 1, 1}, f32);
  add("joint.joint_net.2.weight", {dec, jointOut, 1, 1}, predType);
  add("joint.joint_net.2.bias", {jointOut, 1, 1, 1}, f32);
  walkSpeechTensors(in, &expected, "Parakeet");

  SpeechModelFileInfo info;
  info.kind = SpeechModelKind::parakeet;
  info.bytes = in.size();
  info.vocabularySize = nVocab;
  info.audioLayers = nLayer;
  info.state = nState;
  return info;
}

// The detector's sizes are fixed by its loader and its graph (a 512-sample window, four frames
// of a 256-tap STFT, the four convolutions, an LSTM of 128): any other value is not a model it
// can run, and some would make it allocate or read without bounds.
SpeechModelFileInfo checkVoiceActivityFile(SpeechModelReader& in) {
  if (in.u32("header") != GGML_FILE_MAGIC) speechModelFileFails("The file is not a voice-activity model in ggml form");
  auto bad = [&](const std::string& what) { speechModelFileFails("The voice-activity model file is damaged: " + what); };
  const std::int32_t typeLength = in.i32("header");
  if (typeLength < 1 || typeLength > 64) bad("its type name is " + std::to_string(typeLength) + " bytes long");
  if (!in.text(typeLength, "header").starts_with("silero")) speechModelFileFails("The file is not a Silero voice-activity model");
  for (int i = 0; i < 3; ++i) in.i32("version");
  const std::int32_t window = in.i32("header"), context = in.i32("header");
  if (window != 512 || context < 0 || context > 512) bad("its window is " + std::to_string(window) + " samples");
  if (in.i32("header") != 4) bad("it does not have four encoder layers");
  const std::array<std::array<std::int32_t, 3>, 4> layers{{{129, 128, 3}, {128, 64, 3}, {64, 64, 3}, {64, 128, 3}}};
  for (const auto& layer : layers)
    for (std::int32_t want : layer)
      if (in.i32("encoder sizes") != want) bad("its encoder sizes are not Silero's");
  for (std::int32_t want : {128, 128, 128, 1})
    if (in.i32("decoder sizes") != want) bad("its decoder sizes are not Silero's");

  const ggml_type f16 = GGML_TYPE_F16, f32 = GGML_TYPE_F32;
  std::map<std::string, ExpectedTensor> expected;
  auto add = [&](const std::string& name, std::array<std::int64_t, 4> ne, ggml_type type) { expected[name] = ExpectedTensor{ne, type}; };
  add("_model.stft.forward_basis_buffer", {256, 1, 258, 1}, f16);
  for (std::size_t i = 0; i < layers.size(); ++i) {
    const std::string p = "_model.encoder." + std::to_string(i) + ".reparam_conv.";
    add(p + "weight", {layers[i][2], layers[i][0], layers[i][1], 1}, f16);
    add(p + "bias", {layers[i][1], 1, 1, 1}, f32);
  }
  add("_model.decoder.rnn.weight_ih", {128, 512, 1, 1}, f32);
  add("_model.decoder.rnn.weight_hh", {128, 512, 1, 1}, f32);
  add("_model.decoder.rnn.bias_ih", {512, 1, 1, 1}, f32);
  add("_model.decoder.rnn.bias_hh", {512, 1, 1, 1}, f32);
  add("_model.decoder.decoder.2.weight", {128, 1, 1, 1}, f16);
  add("_model.decoder.decoder.2.bias", {1, 1, 1, 1}, f32);
  walkSpeechTensors(in, &expected, "voice-activity");

  SpeechModelFileInfo info;
  info.kind = SpeechModelKind::voiceActivity;
  info.bytes = in.size();
  info.audioLayers = 4;
  info.state = 128;
  return info;
}

}  // namespace

SpeechModelFileInfo checkSpeechModelFile(const fs::path& file, SpeechModelKind kind) {
  switch (kind) {
    case SpeechModelKind::whisper: {
      SpeechModelReader in(file, "Whisper");
      return checkWhisperFile(in);
    }
    case SpeechModelKind::parakeet: {
      SpeechModelReader in(file, "Parakeet");
      return checkParakeetFile(in);
    }
    case SpeechModelKind::voiceActivity: break;
  }
  SpeechModelReader in(file, "voice-activity");
  return checkVoiceActivityFile(in);
}

}  // namespace orvale::platform
