#pragma once
// The stored state of a meeting, with its label, symbol and what it allows.

#include "platform/RawEnum.h"

#include <string_view>

namespace orvale {

enum class MeetingProcessingStatus { recording, pendingTranscription, transcribing, transcriptionFailed, completed, cancelled };
ORVALE_RAW_ENUM(MeetingProcessingStatus, {MeetingProcessingStatus::recording, "recording"},
                {MeetingProcessingStatus::pendingTranscription, "pendingTranscription"},
                {MeetingProcessingStatus::transcribing, "transcribing"},
                {MeetingProcessingStatus::transcriptionFailed, "transcriptionFailed"},
                {MeetingProcessingStatus::completed, "completed"}, {MeetingProcessingStatus::cancelled, "cancelled"})

std::string_view displayName(MeetingProcessingStatus s);
std::string_view iconName(MeetingProcessingStatus s);
// Transcription may be started again.
bool canRetry(MeetingProcessingStatus s);
bool canDelete(MeetingProcessingStatus s);
// The recorded audio is still needed.
bool audioRequired(MeetingProcessingStatus s);

}  // namespace orvale
