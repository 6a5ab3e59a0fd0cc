#pragma once
// The record store's data model `Orvale`: twelve entities with no relationships and no
// uniqueness constraints, every attribute optional. In the nine entities with `jsonData`
// the blob is the record itself (its own JSON form) and the other attributes are copies of
// some of its fields, kept for sorting and lookup.
//
// Each entity type names its entity and its attributes, so that code reads and writes rows
// as `row->get(TranscriptionRecordEntity::jsonData)`.

#include "platform/store/ObjectContext.h"

#include <memory>
#include <string_view>

namespace orvale {

using platform::AttributeKey;
using platform::Bytes;
using platform::Date;
using platform::UUID;

// What every entity type offers: its name, a new row in a context and a fetch request.
template <class Entity>
struct EntityType {
  static std::shared_ptr<platform::ManagedObject> insert(platform::ObjectContext& context) {
    return context.insert(Entity::entityName);
  }
  static platform::FetchRequest fetchRequest() { return platform::FetchRequest{std::string(Entity::entityName), {}, {}}; }
  static constexpr AttributeKey<UUID> id{"id"};
};

struct TranscriptionRecordEntity : EntityType<TranscriptionRecordEntity> {
  static constexpr std::string_view entityName = "TranscriptionRecordEntity";
  static constexpr AttributeKey<Date> timestamp{"timestamp"};
  static constexpr AttributeKey<Bytes> jsonData{"jsonData"};
};

// The five entities of a named record: id, name, updatedAt, jsonData.
template <class Entity>
struct NamedRecordEntity : EntityType<Entity> {
  static constexpr AttributeKey<std::string> name{"name"};
  static constexpr AttributeKey<Date> updatedAt{"updatedAt"};
  static constexpr AttributeKey<Bytes> jsonData{"jsonData"};
};

struct ConversationContextEntity : NamedRecordEntity<ConversationContextEntity> {
  static constexpr std::string_view entityName = "ConversationContextEntity";
};
struct PowerModeEntity : NamedRecordEntity<PowerModeEntity> {
  static constexpr std::string_view entityName = "PowerModeEntity";
};
struct CustomTemplateEntity : NamedRecordEntity<CustomTemplateEntity> {
  static constexpr std::string_view entityName = "CustomTemplateEntity";
};
struct WebhookEntity : NamedRecordEntity<WebhookEntity> {
  static constexpr std::string_view entityName = "WebhookEntity";
};
struct KnowledgeDocumentEntity : NamedRecordEntity<KnowledgeDocumentEntity> {
  static constexpr std::string_view entityName = "KnowledgeDocumentEntity";
};

struct VocabularyEntryEntity : EntityType<VocabularyEntryEntity> {
  static constexpr std::string_view entityName = "VocabularyEntryEntity";
  static constexpr AttributeKey<std::string> recognizedWord{"recognizedWord"};
  static constexpr AttributeKey<Date> updatedAt{"updatedAt"};
  static constexpr AttributeKey<Bytes> jsonData{"jsonData"};
};

struct AIProviderConfigEntity : EntityType<AIProviderConfigEntity> {
  static constexpr std::string_view entityName = "AIProviderConfigEntity";
  static constexpr AttributeKey<std::string> providerRawValue{"providerRawValue"};
  static constexpr AttributeKey<Date> updatedAt{"updatedAt"};
  static constexpr AttributeKey<Bytes> jsonData{"jsonData"};
};

struct GlobalSettingsEntity : EntityType<GlobalSettingsEntity> {
  static constexpr std::string_view entityName = "GlobalSettingsEntity";
  static constexpr AttributeKey<std::string> key{"key"};
  static constexpr AttributeKey<std::string> value{"value"};
  static constexpr AttributeKey<Date> updatedAt{"updatedAt"};
};

struct CloudLogEntryEntity : EntityType<CloudLogEntryEntity> {
  static constexpr std::string_view entityName = "CloudLogEntryEntity";
  static constexpr AttributeKey<Date> timestamp{"timestamp"};
  static constexpr AttributeKey<std::string> source{"source"};
  static constexpr AttributeKey<std::string> category{"category"};
  static constexpr AttributeKey<std::string> level{"level"};
  static constexpr AttributeKey<std::string> message{"message"};
  static constexpr AttributeKey<std::string> deviceId{"deviceId"};
  static constexpr AttributeKey<std::string> deviceName{"deviceName"};
};

struct ObsidianVaultEntity : EntityType<ObsidianVaultEntity> {
  static constexpr std::string_view entityName = "ObsidianVaultEntity";
  static constexpr AttributeKey<std::string> name{"name"};
  static constexpr AttributeKey<std::string> iCloudPath{"iCloudPath"};
  static constexpr AttributeKey<Date> lastIndexed{"lastIndexed"};
  static constexpr AttributeKey<Date> lastSynced{"lastSynced"};
  static constexpr AttributeKey<std::int32_t> noteCount{"noteCount"};
  static constexpr AttributeKey<std::int32_t> chunkCount{"chunkCount"};
  static constexpr AttributeKey<std::string> status{"status"};
  static constexpr AttributeKey<std::string> embeddingModel{"embeddingModel"};
};

struct MeetingRecordEntity : EntityType<MeetingRecordEntity> {
  static constexpr std::string_view entityName = "MeetingRecordEntity";
  static constexpr AttributeKey<std::string> title{"title"};
  static constexpr AttributeKey<Date> recordedAt{"recordedAt"};
  static constexpr AttributeKey<Date> updatedAt{"updatedAt"};
  static constexpr AttributeKey<Bytes> jsonData{"jsonData"};
};

// The model `Orvale` (its version grows as entities or attributes are added).
const platform::ManagedObjectModel& orvaleModel();

}  // namespace orvale
