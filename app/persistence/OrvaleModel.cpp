/*
 * Builds the one description of the record store's entities that the process shares, as a table of
 * entity names with their attributes and types. Five entities have the same four attributes and
 * come from a helper, while the others are spelled out in place. The names are plain strings
 * matched by the typed keys in the header, so the compiler does not notice when the two differ: a
 * renamed or added attribute has to be changed in both.
 */
#include "app/persistence/OrvaleModel.h"

namespace orvale {

namespace {

using platform::AttributeType;
using platform::EntityDescription;

constexpr auto kUUID = AttributeType::uuid;
constexpr auto kDate = AttributeType::date;
constexpr auto kBinaryData = AttributeType::binaryData;
constexpr auto kString = AttributeType::string;
constexpr auto kInt32 = AttributeType::integer32;

// The attributes here are the counterpart of NamedRecordEntity and the inherited `id`, so a change
// to either side affects all five entities.
EntityDescription namedRecord(std::string name) {
  return {std::move(name), {{"id", kUUID}, {"name", kString}, {"updatedAt", kDate}, {"jsonData", kBinaryData}}};
}

}  // namespace

const platform::ManagedObjectModel& orvaleModel() {
  // Built on the first call and kept until the process ends; C++ makes this initialisation happen
  // once even with several threads, and callers may hold on to the reference.
  static const platform::ManagedObjectModel model{
      "Orvale",
      1,
      {
          {"TranscriptionRecordEntity", {{"id", kUUID, true}, {"timestamp", kDate, true}, {"jsonData", kBinaryData}}},
          namedRecord("ConversationContextEntity"),
          namedRecord("PowerModeEntity"),
          namedRecord("CustomTemplateEntity"),
          {"VocabularyEntryEntity", {{"id", kUUID}, {"recognizedWord", kString}, {"updatedAt", kDate}, {"jsonData", kBinaryData}}},
          namedRecord("WebhookEntity"),
          namedRecord("KnowledgeDocumentEntity"),
          {"AIProviderConfigEntity",
           {{"id", kUUID}, {"providerRawValue", kString}, {"updatedAt", kDate}, {"jsonData", kBinaryData}}},
          {"GlobalSettingsEntity", {{"id", kUUID}, {"key", kString}, {"value", kString}, {"updatedAt", kDate}}},
          {"CloudLogEntryEntity",
           {{"id", kUUID},
            {"timestamp", kDate},
            {"source", kString},
            {"category", kString},
            {"level", kString},
            {"message", kString},
            {"deviceId", kString},
            {"deviceName", kString}}},
          {"ObsidianVaultEntity",
           {{"id", kUUID},
            {"name", kString},
            {"iCloudPath", kString},
            {"lastIndexed", kDate},
            {"lastSynced", kDate},
            {"noteCount", kInt32},
            {"chunkCount", kInt32},
            {"status", kString},
            {"embeddingModel", kString}}},
          {"MeetingRecordEntity",
           {{"id", kUUID}, {"title", kString}, {"recordedAt", kDate}, {"updatedAt", kDate}, {"jsonData", kBinaryData}}},
      }};
  return model;
}

}  // namespace orvale
