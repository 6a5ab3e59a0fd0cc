/*
 * Transcribes a recording through Google's synchronous recognition, in one request where the audio
 * fits and otherwise in consecutive WAV pieces. transcribe checks the file, hands a per-call
 * record to run and deletes the temporary files afterwards, whether run succeeded or threw. run
 * decides whether to decode the audio or send the file's bytes, builds each request body and
 * passes each good answer to parseResponse. With several pieces it shifts the speaker times by
 * each piece's offset and joins the results; a piece without speech is tolerated as long as
 * another has some.
 */
#include "core/services/meetings/GoogleMeetingService.h"

#include "core/models/Language.h"
#include "core/models/MeetingRecordingError.h"
#include "core/networking/URLSession.h"
#include "core/services/speech/GoogleSTTService.h"
#include "platform/audio/AudioCodec.h"
#include "platform/store/Containers.h"
#include "platform/audio/WAV.h"
#include "platform/json/JSONCoding.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>

namespace orvale {

namespace fs = std::filesystem;
using platform::json::Json;

namespace {

// Decoding, WAV writing, the sampleRateHertz field and the piece offsets all use this one rate.
// They have to agree, or the service would misread the samples and the times would drift.
constexpr int kGoogleMeetingRate = 16'000;

// The models v1's reference serves; anything else (the newer recognisers' "chirp_3",
// "chirp_2", "telephony") is refused by it.
constexpr std::array<std::string_view, 8> kGoogleV1Models = {"latest_long", "latest_short", "command_and_search",
                                                            "phone_call",  "video",        "default",
                                                            "medical_conversation", "medical_dictation"};

MeetingRecordingError googleFailure(std::string message) {
  return MeetingRecordingError::transcriptionFailed(std::move(message));
}

// Line breaks are kept; only spaces and tabs at the two ends go.
std::string trimmedSpacesAndTabs(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return std::string(s);
}

// "1.500s" as seconds; nothing when it is no number.
std::optional<double> googleSeconds(std::string_view text) {
  // "1.500s" loses its suffix and gives 1.5. "s" alone becomes empty and "1.5x" leaves a rest
  // unread, so both give nothing, as does an infinite value.
  std::string t = trimmedSpacesAndTabs(text);
  if (!t.empty() && t.back() == 's') t.pop_back();
  if (t.empty()) return std::nullopt;
  double value = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  if (ec != std::errc() || end != t.data() + t.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// A missing, non-string or unreadable time counts as 0. Fractions of a millisecond are cut off,
// not rounded: "1.2345s" gives 1234.
std::int64_t googleMilliseconds(const Json& word, const char* key) {
  std::string text = "0s";
  if (auto it = word.find(key); it != word.end() && it->is_string()) text = it->get<std::string>();
  return static_cast<std::int64_t>(std::trunc(googleSeconds(text).value_or(0) * 1000.0));
}

// Joins neighbouring words with the same tag into one segment. Tags 1, 1, 2, 1 give three
// segments, A, B and A: a returning speaker opens a new one. A word without an integer tag counts
// as tag 0.
std::vector<SpeakerSegment> googleWordsToSegments(const Json& words) {
  std::vector<SpeakerSegment> segments;
  // Empty until the first usable word, so that word always opens a segment and segments.back() is
  // never called on an empty list.
  std::optional<std::int64_t> tag;
  for (const Json& w : words) {
    auto word = w.find("word");
    if (word == w.end() || !word->is_string()) continue;
    std::int64_t t = 0;
    if (auto st = w.find("speakerTag"); st != w.end() && st->is_number_integer()) t = st->get<std::int64_t>();
    const std::int64_t start = googleMilliseconds(w, "startTime");
    const std::int64_t end = googleMilliseconds(w, "endTime");
    if (tag && *tag == t) {
      segments.back().text += " " + word->get<std::string>();
      // The start stays that of the segment's first word; only the end moves with each word added.
      segments.back().endMs = end;
      continue;
    }
    tag = t;
    segments.push_back(SpeakerSegment{GoogleMeetingService::speakerLabel(t), word->get<std::string>(), start, end, std::nullopt});
  }
  return segments;
}

// Gives nothing when the body is no JSON or lacks a message text, so that callers can fall back to
// the HTTP code.
std::optional<std::string> googleErrorMessage(std::string_view body) {
  auto j = platform::json::tryParseJSON(body);
  if (!j || !j->is_object()) return std::nullopt;
  auto error = j->find("error");
  if (error == j->end() || !error->is_object()) return std::nullopt;
  auto message = error->find("message");
  if (message == error->end() || !message->is_string()) return std::nullopt;
  return message->get<std::string>();
}

// Matches by the exact text that parseResponse throws. If the two strings differed, one silent
// piece would abort a long recording.
bool isNoSpeech(const MeetingRecordingError& e) {
  return e.kind() == MeetingRecordingError::Kind::transcriptionFailed && e.message() == "No speech detected";
}

// The error_code form does not throw on a failed or needless removal. That matters because pieces
// are removed once by run and again by transcribe.
void removeGoogleFile(const fs::path& file) {
  std::error_code ec;
  fs::remove(file, ec);
}

}  // namespace

// The state of one transcription, kept out of the service so that calls do not mix. run adds to
// temporaryFiles, and transcribe deletes what is listed there even after a failure.
struct GoogleMeetingService::Call {
  fs::path audioURL;
  bool withDiarization = false;
  std::optional<std::string> language;
  std::optional<std::int64_t> speakerCount;
  std::optional<std::vector<std::string>> wordBoost;
  std::vector<fs::path> temporaryFiles;
};

GoogleMeetingService::GoogleMeetingService(std::string apiKey, std::string projectId, std::string model,
                                           URLSession& session, std::string baseURL,
                                           std::optional<fs::path> temporaryFolder)
    : apiKey_(std::move(apiKey)),
      projectId_(std::move(projectId)),
      model_(std::move(model)),
      session_(session),
      baseURL_(std::move(baseURL)),
      temporaryFolder_(temporaryFolder ? *temporaryFolder : platform::ContainerPaths::shared().temporary()) {}

// Besides the key, a non-empty project id is required; without either the result is nullptr.
std::unique_ptr<GoogleMeetingService> GoogleMeetingService::make(const AIProviderConfig& config, URLSession& session,
                                                                 std::string baseURL,
                                                                 std::optional<fs::path> temporaryFolder) {
  if (config.provider != AIProvider::google || config.apiKey.empty() || !config.googleProjectId ||
      config.googleProjectId->empty())
    return nullptr;
  return std::make_unique<GoogleMeetingService>(config.apiKey, *config.googleProjectId,
                                                config.transcriptionModel.value_or(std::string(kDefaultModel)), session,
                                                std::move(baseURL), std::move(temporaryFolder));
}

// A model outside the v1 list is replaced by the default, so a configured "chirp_3" still gives a
// request the service accepts.
std::string GoogleMeetingService::requestModel(const std::string& model) {
  return std::ranges::find(kGoogleV1Models, model) != kGoogleV1Models.end() ? model : std::string(kDefaultModel);
}

// Without a language English is assumed, not detected. A value that is no known Language is passed
// on unchanged, which lets a full code such as "pt-BR" through.
std::string GoogleMeetingService::languageCode(const std::optional<std::string>& language) {
  if (!language) return "en-US";
  if (auto known = platform::fromRawValue<Language>(*language)) return std::string(googleSTTCode(*known));
  return *language;
}

// The flag says whether the sample rate is sent too. It is true for WAV alone, which run always
// encodes afresh at the fixed rate; for other formats the config names no rate.
std::pair<std::string, bool> GoogleMeetingService::encoding(std::string extension) {
  std::ranges::transform(extension, extension.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension == "wav") return {"LINEAR16", true};
  if (extension == "flac") return {"FLAC", false};
  if (extension == "mp3") return {"MP3", false};
  if (extension == "ogg" || extension == "opus") return {"OGG_OPUS", false};
  if (extension == "webm") return {"WEBM_OPUS", false};
  return {"ENCODING_UNSPECIFIED", false};
}

// Tags count from 1: 1 gives "A", 26 gives "Z" and 27 gives "Speaker 27". Tag 0, which stands for
// a word without a tag, also gives "A".
std::string GoogleMeetingService::speakerLabel(std::int64_t tag) {
  const std::int64_t k = std::max<std::int64_t>(tag - 1, 0);
  if (k <= 25) return std::string(1, static_cast<char>('A' + k));
  return "Speaker " + std::to_string(tag);
}

// A body that is no JSON object is a parse failure; missing, empty or malformed results count as
// no speech. The caller of a piecewise run forgives only the second.
DiarizedTranscriptionResult GoogleMeetingService::parseResponse(std::string_view body, bool withDiarization) {
  auto parsed = platform::json::tryParseJSON(body);
  if (!parsed || !parsed->is_object()) throw googleFailure("Failed to parse response");
  auto results = parsed->find("results");
  if (results == parsed->end() || !results->is_array() || results->empty() ||
      !std::ranges::all_of(*results, [](const Json& r) { return r.is_object(); }))
    throw googleFailure("No speech detected");
  std::string text;
  // Points into parsed, so it must be used before parsed goes away. Each later result with a words
  // array replaces the earlier one instead of adding to it: of two such results, only the second
  // gives the segments.
  const Json* words = nullptr;
  double duration = 0;
  for (const Json& result : *results) {
    auto alternatives = result.find("alternatives");
    if (alternatives != result.end() && alternatives->is_array() && !alternatives->empty() &&
        std::ranges::all_of(*alternatives, [](const Json& a) { return a.is_object(); })) {
      const Json& first = alternatives->front();
      // Only the first alternative is read. The space added after each part separates it from the
      // next, and the last one is trimmed below.
      if (auto t = first.find("transcript"); t != first.end() && t->is_string()) text += t->get<std::string>() + " ";
      if (auto w = first.find("words"); withDiarization && w != first.end() && w->is_array() &&
                                        std::ranges::all_of(*w, [](const Json& x) { return x.is_object(); }))
        words = &*w;
    }
    // The largest end time wins, so the order of the results does not matter, and an unreadable
    // time is passed over.
    if (auto end = result.find("resultEndTime"); end != result.end() && end->is_string())
      if (auto seconds = googleSeconds(end->get<std::string>())) duration = std::max(duration, *seconds);
  }
  DiarizedTranscriptionResult out;
  out.text = trimmedSpacesAndTabs(text);
  out.duration = duration;
  // The diarization stays unset when there are no words or none is usable, so an empty transcript
  // is not returned here.
  if (withDiarization && words != nullptr && !words->empty()) {
    auto segments = googleWordsToSegments(*words);
    if (!segments.empty()) out.diarization = DiarizedTranscript(std::move(segments));
  }
  return out;
}

std::string GoogleMeetingService::requestBody(std::string_view audio, const std::string& extension, bool withDiarization,
                                              const std::optional<std::string>& language,
                                              std::optional<std::int64_t> speakerCount,
                                              const std::optional<std::vector<std::string>>& wordBoost) const {
  auto [name, withRate] = encoding(extension);
  Json config{{"encoding", name},
              {"languageCode", languageCode(language)},
              {"model", requestModel(model_)},
              {"enableAutomaticPunctuation", true},
              {"enableWordTimeOffsets", true}};
  if (withRate) config["sampleRateHertz"] = kGoogleMeetingRate;
  if (withDiarization) {
    // Without a count the range is 2 to 6. A count of 3 gives 3 to 5 and 1 gives 1 to 3, while 0
    // gives 1 to 2, so the lower bound stays at least 1 and the upper at least 2.
    std::int64_t low = 2, high = 6;
    if (speakerCount) {
      low = *speakerCount > 1 ? *speakerCount : 1;
      high = *speakerCount + 2 > 2 ? *speakerCount + 2 : 2;
    }
    config["diarizationConfig"] = Json{{"enableSpeakerDiarization", true}, {"minSpeakerCount", low}, {"maxSpeakerCount", high}};
  }
  if (wordBoost && !wordBoost->empty()) {
    // Phrases beyond kMaxPhrases are dropped from the end, so callers should put the important
    // ones first.
    std::vector<std::string> phrases(wordBoost->begin(),
                                     wordBoost->begin() + static_cast<std::ptrdiff_t>(std::min(wordBoost->size(), kMaxPhrases)));
    config["speechContexts"] = Json::array({Json{{"phrases", phrases}, {"boost", 15}}});
  }
  // The audio travels inside the JSON as base64, which makes it about a third larger than the raw
  // bytes.
  Json body{{"config", config},
            {"audio", {{"content", platform::base64Encode(platform::Bytes(audio.begin(), audio.end()))}}}};
  return platform::json::dumpJSON(body);
}

boost::asio::awaitable<DiarizedTranscriptionResult> GoogleMeetingService::transcribe(
    fs::path audioURL, bool withDiarization, std::optional<std::string> language,
    std::optional<std::int64_t> speakerCount, std::optional<std::vector<std::string>> wordBoost) {
  std::error_code ec;
  if (!fs::exists(audioURL, ec)) throw googleFailure("Audio file not found");
  // Filled after the existence check, since audioURL is moved from here and must not be read again
  // in this method.
  Call call{std::move(audioURL), withDiarization, std::move(language), speakerCount, std::move(wordBoost), {}};
  // The failure is held back until the temporary files are gone, then thrown on unchanged. Letting
  // it leave the try directly would skip the removal.
  std::exception_ptr failure;
  DiarizedTranscriptionResult result;
  try {
    result = co_await run(call);
  } catch (...) {
    failure = std::current_exception();
  }
  for (const auto& file : call.temporaryFiles) removeGoogleFile(file);
  if (failure) std::rethrow_exception(failure);
  co_return result;
}

boost::asio::awaitable<DiarizedTranscriptionResult> GoogleMeetingService::run(Call& call) {
  std::string extension = call.audioURL.extension().string();
  // The path's extension includes the dot: ".M4A" becomes "m4a" after this and the lower-casing.
  if (!extension.empty()) extension.erase(0, 1);
  std::ranges::transform(extension, extension.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const bool mpeg4 = extension == "m4a" || extension == "aac" || extension == "mp4";

  // 16 kHz mono samples for WAV and MPEG-4 audio, and for other audio too large for one request.
  std::optional<std::vector<std::int16_t>> samples;
  std::optional<platform::Bytes> bytes;
  // From here on either samples or bytes is set, not both, and the extension describes what will
  // be sent rather than the original file.
  if (mpeg4 || extension == "wav") {
    // A WAV file is decoded too, whatever its own rate, so that the LINEAR16 audio really has the
    // rate the request states.
    samples = platform::decodePCM16Mono(call.audioURL, kGoogleMeetingRate);
    if (mpeg4) {
      fs::path wav = platform::createUniqueFile(temporaryFolder_, "google_stt_", ".wav");
      // Listed before it is written, so a failed write still leaves the file to transcribe for
      // removal.
      call.temporaryFiles.push_back(wav);
      platform::writeWAVFile(wav, *samples, kGoogleMeetingRate);
    }
    // requestBody picks the encoding by extension, so it has to change along with the audio:
    // decoded "m4a" audio goes out as LINEAR16.
    extension = "wav";
  } else {
    bytes = platform::readFileBytes(call.audioURL);
    if (!bytes) throw std::system_error(errno ? errno : EIO, std::generic_category(), "The audio file could not be read");
    // A file of exactly the limit still goes as it is. A larger one is decoded, since compressed
    // bytes cannot simply be cut into playable pieces.
    if (static_cast<std::int64_t>(bytes->size()) > GoogleSTTService::kMaxPieceBytes) {
      samples = platform::decodePCM16Mono(call.audioURL, kGoogleMeetingRate);
      extension = "wav";
      // Dropping the bytes frees them and also steers the single request below to the samples;
      // otherwise compressed audio would go out labelled as WAV.
      bytes.reset();
    }
  }

  // The piece length in samples, not bytes; with mono audio one frame is one sample.
  const auto pieceFrames = static_cast<std::size_t>(GoogleSTTService::kMaxPieceSeconds * kGoogleMeetingRate);
  const std::string url = baseURL_ + std::string(kRecognizePath);
  // Only builds the request; the callers await the session. It captures the extension by reference
  // and so uses the value settled above.
  auto send = [&](std::string_view audio) {
    URLRequest request;
    request.url = url;
    request.httpMethod = "POST";
    request.timeoutInterval = kRequestTimeout;
    request.setValue(apiKey_, "x-goog-api-key");
    request.setValue("application/json", "Content-Type");
    request.httpBody = platform::bytesFromString(
        requestBody(audio, extension, call.withDiarization, call.language, call.speakerCount, call.wordBoost));
    return request;
  };

  // One request for what fits into one.
  if (!samples || samples->size() <= pieceFrames) {
    platform::Bytes whole = bytes ? std::move(*bytes) : platform::encodeWAV(*samples, kGoogleMeetingRate);
    URLRequest request = send(std::string_view(reinterpret_cast<const char*>(whole.data()), whole.size()));
    auto [body, response] = co_await session_.data(request);
    const std::string text = platform::stringFromBytes(body);
    // Any 2xx code is accepted. Otherwise the service's own message is used, or a text such as
    // "HTTP 503" when the body has none.
    if (response.statusCode < 200 || response.statusCode > 299)
      throw googleFailure("Google STT error: " +
                          googleErrorMessage(text).value_or("HTTP " + std::to_string(response.statusCode)));
    // Here an answer without speech fails the call, as there is no other piece that could have
    // some.
    co_return parseResponse(text, call.withDiarization);
  }

  // Pieces of at most a minute's worth, as the synchronous method takes; a silent piece adds nothing.
  std::vector<DiarizedTranscriptionResult> results;
  bool heard = false;
  for (std::size_t start = 0; start < samples->size(); start += pieceFrames) {
    // The last piece takes what is left: with two and a half pieces of audio the counts are full,
    // full and half.
    const std::size_t count = std::min(pieceFrames, samples->size() - start);
    // Where the piece begins in the recording: a start of 960000 samples at 16000 per second gives
    // 60000 ms.
    const auto offsetMs = static_cast<std::int64_t>(static_cast<double>(start) * 1000.0 / kGoogleMeetingRate);
    fs::path piece = platform::createUniqueFile(temporaryFolder_, "google_chunk_", ".wav");
    call.temporaryFiles.push_back(piece);
    platform::writeWAVFile(piece, std::span<const std::int16_t>(samples->data() + start, count), kGoogleMeetingRate);
    auto pieceBytes = platform::readFileBytes(piece);
    // Removed as soon as it is read, before the request, so piece files do not pile up during a
    // long recording. The list still covers a throw before this point.
    removeGoogleFile(piece);
    if (!pieceBytes) throw std::system_error(EIO, std::generic_category(), "A piece of the audio could not be read");
    URLRequest request = send(std::string_view(reinterpret_cast<const char*>(pieceBytes->data()), pieceBytes->size()));
    auto [body, response] = co_await session_.data(request);
    const std::string text = platform::stringFromBytes(body);
    if (response.statusCode < 200 || response.statusCode > 299)
      throw googleFailure("Google STT chunk error: " +
                          googleErrorMessage(text).value_or("HTTP " + std::to_string(response.statusCode)));
    // Stays empty when the piece turns out silent, and then adds no text, no duration and no
    // segments to the merge.
    DiarizedTranscriptionResult result;
    try {
      result = parseResponse(text, call.withDiarization);
      heard = true;
    } catch (const MeetingRecordingError& e) {
      // Only missing speech is forgiven; an unreadable answer still ends the whole call.
      if (!isNoSpeech(e)) throw;
    }
    // The service counts times from the start of each piece. A word at 1500 ms in a piece with
    // offset 60000 belongs at 61500 ms of the recording.
    if (result.diarization) {
      auto segments = result.diarization->segments;
      for (auto& s : segments) {
        s.startMs += offsetMs;
        s.endMs += offsetMs;
      }
      result.diarization = DiarizedTranscript(std::move(segments));
    }
    results.push_back(std::move(result));
  }
  // Reached only when every piece was silent, so a long silent recording fails with the same
  // message as a short one.
  if (!heard) throw googleFailure("No speech detected");

  DiarizedTranscriptionResult merged;
  std::vector<SpeakerSegment> segments;
  for (const auto& r : results) {
    // The space goes only between non-empty texts: "Hello", "" and "there" give "Hello there".
    if (!r.text.empty()) merged.text += (merged.text.empty() ? "" : " ") + r.text;
    merged.duration += r.duration;
    if (call.withDiarization && r.diarization)
      segments.insert(segments.end(), r.diarization->segments.begin(), r.diarization->segments.end());
  }
  // Without a segment from any piece the diarization stays unset, as in the single request.
  if (!segments.empty()) {
    // Times are already those of the whole recording, so sorting by start puts them in order. The
    // sort is stable, so segments with equal starts keep the order of their pieces.
    std::ranges::stable_sort(segments, {}, &SpeakerSegment::startMs);
    merged.diarization = DiarizedTranscript(std::move(segments));
  }
  co_return merged;
}

}  // namespace orvale
