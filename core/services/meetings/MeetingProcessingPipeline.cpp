/*
 * Turns finished recordings into one transcript, with failures returned as text in the result
 * instead of thrown out of the coroutine. A single recording is split if needed, transcribed chunk
 * by chunk in order, then merged; a dual-source one is transcribed track by track and merged by
 * start time. Both paths catch exceptions around the service calls, pass them through one text
 * helper and go on to the merge only when nothing failed. The coroutines use the pipeline's own
 * callbacks after each suspension, so the caller must keep the pipeline alive until they finish.
 */
#include "core/services/meetings/MeetingProcessingPipeline.h"

#include "core/models/MeetingRecordingError.h"
#include "core/models/TranscriptionError.h"
#include "core/services/speech/AudioChunker.h"

#include <algorithm>

namespace orvale {

namespace fs = std::filesystem;
namespace asio = boost::asio;

namespace {

// Serves both as the text to recognise in a service's error and as the text raised when the whole
// recording is silent.
constexpr std::string_view kNoSpeechDetected = "No speech detected";

// A stretch of silence is no failure of the meeting: the service said it heard nothing.
bool isSilentAudioError(const std::exception& e) {
  // Both the kind and the exact message must match, because the same kind also carries real
  // failures such as "Audio file not found".
  if (auto* m = dynamic_cast<const MeetingRecordingError*>(&e))
    return m->kind() == MeetingRecordingError::Kind::transcriptionFailed && m->message() == kNoSpeechDetected;
  if (auto* t = dynamic_cast<const TranscriptionError*>(&e)) return t->kind() == TranscriptionError::Kind::emptyResponse;
  return false;
}

// Whitespace counts as no text, but a single diarized segment counts as something heard even if
// the plain text is blank.
bool heardNothing(const std::vector<DiarizedTranscriptionResult>& results) {
  return std::ranges::all_of(results, [](const DiarizedTranscriptionResult& r) {
    bool noText = r.text.find_first_not_of(" \t\r\n") == std::string::npos;
    return noText && (!r.diarization || r.diarization->segments.empty());
  });
}

// An empty list becomes no list at all, so the service is not handed an empty boost option.
std::optional<std::vector<std::string>> boostedWords(const MeetingSettings& settings) {
  if (settings.wordBoost.empty()) return std::nullopt;
  return settings.wordBoost;
}

}  // namespace

MeetingProcessingPipeline::MeetingProcessingPipeline(std::shared_ptr<MeetingTranscriptionService> service,
                                                     std::shared_ptr<AudioChunker> chunker, std::function<MeetingSettings()> settings,
                                                     std::function<void(MeetingRecordingState)> report)
    : service_(std::move(service)), chunker_(std::move(chunker)), settings_(std::move(settings)), report_(std::move(report)) {}

asio::awaitable<MeetingProcessingPipeline::Transcribed> MeetingProcessingPipeline::transcribeRecording(
    fs::path audioURL, double duration, std::function<void(double)> chunkProgress) {
  auto service = service_;
  auto chunker = chunker_;
  std::vector<fs::path> chunks;
  std::optional<std::string> failure;
  try {
    // A recording that needs no chunking becomes the only entry in the list, so the loop below
    // handles both cases alike.
    if (co_await chunker->needsChunking(audioURL)) {
      report_(MeetingRecordingState::chunking(0));
      chunks = co_await chunker->chunkIfNeeded(audioURL, std::move(chunkProgress));
      if (chunks.empty()) failure = "No audio could be read from the recording";
    } else {
      chunks = {audioURL};
    }
  } catch (const std::exception& e) {
    failure = runFailureText(e);
  }
  // Chunk files are the run's own: they go whatever the outcome; the recording stays.
  auto dropChunks = [chunks, audioURL] {
    // One chunk may be the recording itself, so a lone entry is deleted only if its path differs.
    // The lambda holds copies of the paths because on success it outlives this coroutine.
    if (chunks.size() > 1 || (chunks.size() == 1 && chunks[0] != audioURL)) AudioChunker::cleanupChunks(chunks);
  };
  if (failure) {
    dropChunks();
    co_return Transcribed{std::nullopt, *failure};
  }

  // Decided once for the whole run so that every chunk is asked for the same kind of result;
  // language, speaker count and boosted words are read again for each chunk.
  const bool diarize = settings_().requireDiarization && service->supportsDiarization();
  std::vector<DiarizedTranscriptionResult> results;
  try {
    const auto total = static_cast<std::int64_t>(chunks.size());
    for (std::int64_t i = 0; i < total; ++i) {
      // The index counts from zero: three chunks report (0, 3), (1, 3) and (2, 3).
      report_(MeetingRecordingState::transcribing(i, total));
      const MeetingSettings current = settings_();
      try {
        results.push_back(co_await service->transcribe(chunks[static_cast<std::size_t>(i)], diarize, current.language,
                                                       current.expectedSpeakerCount, boostedWords(current)));
      } catch (const std::exception& e) {
        // Any other error leaves the loop, and the results gathered so far are not returned.
        if (!isSilentAudioError(e)) throw;
        DiarizedTranscriptionResult silent;
        // An empty transcript stands in for the silent chunk, so it still has its entry in the
        // list given to the transcript merge.
        if (diarize) silent.diarization = DiarizedTranscript();
        results.push_back(std::move(silent));
      }
    }
    // Thrown inside the try on purpose: the handler below turns it into the failure text, and the
    // chunks are then dropped as for any other failure.
    if (heardNothing(results)) throw MeetingRecordingError::transcriptionFailed(std::string(kNoSpeechDetected));
  } catch (const std::exception& e) {
    failure = runFailureText(e);
  }
  if (failure) {
    dropChunks();
    co_return Transcribed{std::nullopt, *failure};
  }

  report_(MeetingRecordingState::mergingTranscripts());
  DiarizedTranscriptionResult merged;
  // A lone result is taken as it is, including the duration the service gave; with several, the
  // caller's duration for the whole recording is used.
  if (results.size() == 1) {
    merged = results.front();
  } else {
    std::vector<std::string> texts;
    std::vector<DiarizedTranscript> transcripts;
    for (const auto& r : results) {
      texts.push_back(r.text);
      if (r.diarization) transcripts.push_back(*r.diarization);
    }
    merged.text = AudioChunker::mergeTexts(texts);
    merged.language = results.front().language;
    merged.duration = duration;
    if (diarize) merged.diarization = chunker->mergeTranscripts(transcripts);
  }
  // The chunk files still exist here. The caller has to invoke the returned function once it is
  // done with them.
  co_return Transcribed{std::move(merged), {}, std::move(dropChunks)};
}

asio::awaitable<MeetingProcessingPipeline::Transcribed> MeetingProcessingPipeline::transcribeDualSource(DualSourceRecordingResult result) {
  auto service = service_;
  std::optional<std::string> failure;
  DiarizedTranscriptionResult microphone;
  std::optional<DiarizedTranscriptionResult> systemAudio;
  try {
    report_(MeetingRecordingState::transcribing(0, 2));
    MeetingSettings current = settings_();
    // The microphone track is taken to be one person, so it asks for no diarization and one
    // speaker.
    microphone = co_await service->transcribe(result.microphoneURL, false, current.language, std::int64_t{1},
                                              boostedWords(current));
    report_(MeetingRecordingState::transcribing(1, 2));
    bool useSystemAudio = false;
    if (result.systemAudioURL) {
      std::error_code ec;
      if (fs::exists(*result.systemAudioURL, ec)) {
        auto size = fs::file_size(*result.systemAudioURL, ec);
        // A track that is missing, cannot be measured or holds 1000 bytes or fewer is skipped, and
        // the merge then works from the microphone alone.
        useSystemAudio = !ec && static_cast<std::int64_t>(size) > 1000;
      }
    }
    if (useSystemAudio) {
      current = settings_();
      const bool diarize = current.requireDiarization && service->supportsDiarization();
      std::optional<std::int64_t> remoteSpeakers;
      // The user is already on the microphone track, so one is taken off the expected count but
      // never below one: 4 becomes 3, and 1 stays 1. With no expected count, none is passed.
      if (current.expectedSpeakerCount) remoteSpeakers = std::max<std::int64_t>(*current.expectedSpeakerCount - 1, 1);
      systemAudio = co_await service->transcribe(*result.systemAudioURL, diarize, current.language, remoteSpeakers,
                                                 boostedWords(current));
    }
  } catch (const std::exception& e) {
    failure = runFailureText(e);
  }
  if (failure) co_return Transcribed{std::nullopt, *failure};
  report_(MeetingRecordingState::mergingTranscripts());
  // The display name is read only now, so a change made during transcription still shows in the
  // result.
  co_return Transcribed{mergeDualSourceTranscripts(microphone, systemAudio, settings_().userDisplayName), {}};
}

std::string MeetingProcessingPipeline::runFailureText(const std::exception& e) {
  // Only this kind yields its bare message; every other exception, including other kinds of the
  // same class, gives its what() text.
  if (auto* m = dynamic_cast<const MeetingRecordingError*>(&e); m && m->kind() == MeetingRecordingError::Kind::transcriptionFailed)
    return m->message();
  return e.what();
}

DiarizedTranscriptionResult MeetingProcessingPipeline::mergeDualSourceTranscripts(const DiarizedTranscriptionResult& microphone,
                                                                          const std::optional<DiarizedTranscriptionResult>& systemAudio,
                                                                          const std::string& userName) {
  // Fractions of a millisecond are cut off, not rounded: 12.5 seconds gives 12500.
  auto toMs = [](double seconds) { return static_cast<std::int64_t>(seconds * 1000.0); };
  SpeakerSegment user{"USER", microphone.text, 0, toMs(microphone.duration), 1.0};
  std::map<std::string, std::string> names{{"USER", userName}};
  DiarizedTranscriptionResult merged;
  // With one track the text is built directly, as in "[Ann]: hello", and the user's segment is
  // kept even if it is blank.
  if (!systemAudio) {
    merged.diarization = DiarizedTranscript({user}, std::nullopt, names);
    merged.text = "[" + userName + "]: " + microphone.text;
    merged.language = microphone.language;
    merged.duration = microphone.duration;
    return merged;
  }
  auto blank = [](const std::string& s) { return s.find_first_not_of(" \t\r\n\f\v") == std::string::npos; };
  std::vector<SpeakerSegment> segments;
  if (!blank(microphone.text)) segments.push_back(user);
  if (systemAudio->diarization) {
    for (const auto& segment : systemAudio->diarization->segments) {
      SpeakerSegment remote = segment;
      // The prefix keeps remote labels apart from "USER". Speaker "A" becomes "REMOTE_A", shown
      // under the service's name for "A" if there is one, otherwise as "Participant A".
      remote.speaker = "REMOTE_" + segment.speaker;
      auto named = systemAudio->diarization->speakerNames.find(segment.speaker);
      names[remote.speaker] = named != systemAudio->diarization->speakerNames.end() ? named->second
                                                                                    : "Participant " + segment.speaker;
      segments.push_back(std::move(remote));
    }
  } else if (!blank(systemAudio->text)) {
    segments.push_back(SpeakerSegment{"REMOTE_A", systemAudio->text, 0, toMs(systemAudio->duration), 1.0});
    names["REMOTE_A"] = "Participant";
  }
  // Stability matters for equal start times: the user's segment was added first, so it stays ahead
  // of a remote segment that also starts at 0.
  std::ranges::stable_sort(segments, {}, &SpeakerSegment::startMs);
  merged.diarization = DiarizedTranscript(std::move(segments), std::nullopt, std::move(names));
  merged.text = merged.diarization->formattedText();
  merged.language = microphone.language ? microphone.language : systemAudio->language;
  // The tracks cover the same meeting side by side, so the longer one counts, not the sum: 60 and
  // 58 seconds give 60.
  merged.duration = std::max(microphone.duration, systemAudio->duration);
  return merged;
}

}  // namespace orvale
