/*
 * Builds, reads, writes and queries conversation contexts, keeping no state between calls. The
 * factories start from one helper that fills the identity, display and date fields and then set
 * what differs, while the JSON reader fills a context key by key and the writer puts out the same
 * keys. The recent-message text and the recent-message word list draw on one record filter, but
 * the text takes records in time order and the word list in the order given. The other queries
 * derive vocabulary, instructions and unusable provider overrides without changing the context.
 */
#include "core/models/ConversationContext.h"

#include "core/models/HashCombine.h"
#include "platform/text/Text.h"
#include "platform/json/JSONCoding.h"

#include <unicode/uchar.h>

#include <algorithm>

namespace orvale {

namespace text = platform::text;
using platform::Date;
using platform::UUID;
using platform::json::Json;

namespace {

constexpr auto kRecentWindow = std::chrono::seconds(3600);
constexpr std::size_t kMaxRecentWords = 50;

// Records of the last hour before `now`, in the order given, at most `count` of them when
// `sortOldestFirst` is false; otherwise sorted oldest first (stable) before the cut.
std::vector<const TranscriptionRecord*> recentRecords(const std::vector<TranscriptionRecord>& records, Date now,
                                                      std::int64_t count, bool sortOldestFirst) {
  const Date cutoff = now - kRecentWindow;
  // Points into `records` instead of copying, so the result is valid only while the caller's
  // vector lives and is not changed.
  std::vector<const TranscriptionRecord*> out;
  // The comparison is strict, so a record exactly 3600 seconds old is out. There is no upper
  // bound: a timestamp later than `now` passes too.
  for (const auto& r : records)
    if (r.timestamp > cutoff) out.push_back(&r);
  // Sorting comes before the cut, so the count keeps the oldest records of the hour. Ages of 3599,
  // 60 and 5 seconds with a count of 2 leave 3599 and 60.
  if (sortOldestFirst)
    std::stable_sort(out.begin(), out.end(),
                     [](const TranscriptionRecord* a, const TranscriptionRecord* b) { return a->timestamp < b->timestamp; });
  // A negative count is treated as zero.
  const auto limit = static_cast<std::size_t>(std::max<std::int64_t>(0, count));
  // The clamp has to come before the cast: -3 cast directly to std::size_t would be a huge limit
  // and nothing would be cut.
  if (out.size() > limit) out.resize(limit);
  return out;
}

// Symbols such as `$` or `+` are not in category P, so they stay on a word and count towards its
// length.
bool isPunctuation(char32_t c) { return u_ispunct(static_cast<UChar32>(c)) != 0; }

// The piece without Unicode punctuation (general category P) at either end.
std::string trimPunctuation(std::string_view piece) {
  // Works on code points because punctuation such as U+201C takes several bytes in UTF-8. Only the
  // ends move inwards, so `ab-cd,` becomes `ab-cd`; a piece of nothing but punctuation ends with b
  // equal to e and gives an empty string.
  std::u32string s = text::toScalars(piece);
  std::size_t b = 0, e = s.size();
  while (b < e && isPunctuation(s[b])) ++b;
  while (e > b && isPunctuation(s[e - 1])) --e;
  return text::fromScalars(std::u32string_view(s).substr(b, e - b));
}

std::string_view trimSpacesAndTabs(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::vector<std::string> readStrings(const platform::json::ObjectReader& r, std::string_view key) {
  return r.value<std::vector<std::string>>(key, {});
}

// Fields not set here keep the member initialisers of the struct, so a changed initialiser also
// reaches the presets, the samples and the blank template.
ConversationContext base(UUID id, std::string name, std::string icon, PowerModeColorPreset color,
                         std::string description, DomainJargon domain, Date now) {
  ConversationContext c;
  c.id = id;
  c.name = std::move(name);
  c.icon = std::move(icon);
  c.color = color;
  c.description = std::move(description);
  c.domainJargon = domain;
  c.createdAt = now;
  c.updatedAt = now;
  return c;
}

// Sets only the last byte, so 1 gives 00000000-0000-0000-0000-000000000001. The numbers must stay
// as they are for a preset to match one already written to JSON.
UUID presetId(std::uint8_t last) {
  std::array<std::uint8_t, 16> bytes{};
  bytes[15] = last;
  return UUID(bytes);
}

}  // namespace

// Selected identifiers count here even when the catalogue does not know them, so this can be true
// while formattingInstructions() returns an empty list.
bool ConversationContext::hasFormatting() const {
  return !examples.empty() || !selectedInstructions.empty() ||
         (customInstructions && !text::trimWhitespaceAndNewlines(*customInstructions).empty());
}

std::vector<FormattingInstruction> ConversationContext::formattingInstructions() const {
  std::vector<FormattingInstruction> out;
  for (const auto& f : FormattingInstruction::all())
    if (selectedInstructions.count(f.id) > 0) out.push_back(f);
  return out;
}

std::vector<std::string> ConversationContext::transcriptionVocabulary() const {
  std::vector<std::string> words;
  for (const auto& term : customJargon)
    if (!term.empty()) words.push_back(term);
  if (auto hint = transcriptionHint(domainJargon)) {
    // Text up to the first colon is treated as a lead-in and dropped; a hint without a colon adds
    // no words. Later colons stay inside their piece.
    auto colon = hint->find(':');
    if (colon != std::string_view::npos) {
      std::string_view rest = hint->substr(colon + 1);
      std::size_t start = 0;
      // `<=` allows one more pass when the text ends in a comma. For ` a, b,` of size 6 the pieces
      // start at 0, 3 and 6; the last one is empty and dropped, and finding no comma ends the
      // loop.
      while (start <= rest.size()) {
        auto comma = rest.find(',', start);
        auto piece = trimSpacesAndTabs(rest.substr(start, comma == std::string_view::npos ? rest.npos : comma - start));
        if (!piece.empty()) words.emplace_back(piece);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
      }
    }
  }
  if (!name.empty()) words.push_back(name);
  return words;
}

// ---- Presets, template and samples ----

std::vector<ConversationContext> ConversationContext::presets() {
  // One clock reading serves all three presets. Two calls give the same identifiers but usually
  // different dates, so compare presets by id, not with ==.
  const Date now = std::chrono::system_clock::now();
  auto work = base(presetId(1), "Work", "\U0001F4BC", PowerModeColorPreset::blue, "Professional business communication",
                   DomainJargon::business, now);
  work.examples = {"Hi Dravik,\n\nThanks for the update. I'll review it by Friday.\n\nBest regards",
                   "Hi Lunessa,\n\nCould we reschedule to 3pm? Let me know.\n\nBest regards"};
  // These strings must match catalogue identifiers: formattingInstructions() skips an unmatched
  // one without an error.
  work.selectedInstructions = {"punctuation", "capitals", "grammar", "formal", "emoji_never"};
  work.isPreset = true;

  auto personal = base(presetId(2), "Personal", "\U0001F60A", PowerModeColorPreset::green,
                       "Casual, friendly conversations", DomainJargon::none, now);
  personal.examples = {"Hey! How's it going? \U0001F60A", "Thanks for letting me know! See you soon \U0001F44D"};
  personal.selectedInstructions = {"punctuation", "grammar", "casual", "emoji_few"};
  personal.isPreset = true;

  auto creative = base(presetId(3), "Creative", "\u2728", PowerModeColorPreset::purple,
                       "Creative writing and brainstorming", DomainJargon::none, now);
  creative.selectedInstructions = {"punctuation", "spelling"};
  creative.customInstructions =
      "Preserve creative expression. Use expressive punctuation like em dashes and ellipses where appropriate.";
  creative.isPreset = true;

  return {work, personal, creative};
}

ConversationContext ConversationContext::empty(Date now) {
  return base(UUID::random(), "", "person.circle", PowerModeColorPreset::blue, "", DomainJargon::none, now);
}

std::vector<ConversationContext> ConversationContext::samples() {
  const Date now = std::chrono::system_clock::now();
  auto first = base(UUID::random(), "Wife", "\U0001F495", PowerModeColorPreset::pink, "Casual, loving messages",
                    DomainJargon::none, now);
  first.examples = {"Hey love! \U0001F495 Just thinking about you", "Miss you! Can't wait to see you tonight \U0001F618"};
  first.selectedInstructions = {"punctuation", "casual", "emoji_lots"};
  first.useContextMemory = true;
  first.contextMemory = "Planning dinner for Friday. She prefers Italian food.";
  first.lastMemoryUpdate = now - std::chrono::seconds(3600);
  first.isActive = true;

  auto second = base(UUID::random(), "Tech Lead", "\U0001F468\u200D\U0001F4BB", PowerModeColorPreset::blue,
                     "Technical discussions", DomainJargon::technical, now);
  second.selectedInstructions = {"punctuation", "capitals", "grammar", "formal", "concise", "emoji_never"};
  second.useContextMemory = true;
  second.contextMemory = "Working on the API refactor project.";
  second.lastMemoryUpdate = now - std::chrono::seconds(86400);
  return {first, second};
}

// ---- Recent messages ----

std::optional<std::string> ConversationContext::buildRecentMessagesContext(const std::vector<TranscriptionRecord>& records,
                                                                           Date now) const {
  if (!includeRecentMessages) return std::nullopt;
  std::vector<std::string> texts;
  // The count is applied before blank texts are dropped, so a blank record uses up a place. With a
  // count of 3 and texts a, b, blank and c in time order, the result holds a and b only.
  for (const auto* r : recentRecords(records, now, recentMessagesCount, true)) {
    auto t = text::trimWhitespaceAndNewlines(r->text);
    if (!t.empty()) texts.emplace_back(t);
  }
  if (texts.empty()) return std::nullopt;
  std::string out = "Recent conversation context:\n";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += "\n---\n";
    out += texts[i];
  }
  return out;
}

std::vector<std::string> ConversationContext::extractRecentMessagesVocabulary(
    const std::vector<TranscriptionRecord>& records, Date now) const {
  if (!includeRecentMessages) return {};
  // A set removes repeated words and sorts them by byte value, which also decides what survives
  // the cut to 50: ASCII capitals sort before lower-case letters, so lower-case words are cut
  // first.
  std::set<std::string> collected;
  // Passing false lets the caller's order decide which records fall within the count: with a count
  // of 1, only the first recent record is read.
  for (const auto* r : recentRecords(records, now, recentMessagesCount, false)) {
    for (auto piece : text::splitWhitespaceAndNewlines(r->text)) {
      std::string word = trimPunctuation(piece);
      const std::size_t length = text::characterCount(word);
      // Besides dropping short words, this guarantees that `word` is not empty, which the call to
      // front() below relies on.
      if (length < 4) continue;
      const char32_t first = text::toScalars(word).front();
      // `Hello` passes by its capital, `discussed` by its nine characters, and `world` by neither.
      if (u_isupper(static_cast<UChar32>(first)) || length >= 8) collected.insert(std::move(word));
    }
  }
  std::vector<std::string> out(collected.begin(), collected.end());
  if (out.size() > kMaxRecentWords) out.resize(kMaxRecentWords);
  return out;
}

// ---- Provider availability ----

ConversationContext::LocalProviderAvailability ConversationContext::LocalProviderAvailability::macOSDefault() {
  // Values are positional and follow the field order of the struct, so a field inserted there
  // shifts them. Unlike the member initialisers, this turns on ollamaAvailable and
  // lmStudioAvailable.
  return {true, false, std::nullopt, true, true, true};
}

bool ConversationContext::LocalProviderAvailability::isAvailable(LocalModelType type) const {
  switch (type) {
    case LocalModelType::whisperKit: return whisperKitAvailable;
    case LocalModelType::appleIntelligence: return appleIntelligenceAvailable;
    case LocalModelType::appleTranslation: return appleTranslationAvailable;
    case LocalModelType::ollama: return ollamaAvailable;
    case LocalModelType::lmStudio: return lmStudioAvailable;
  }
  return false;
}

namespace {
std::string engineName(LocalModelType type) { return std::string(displayName(type)); }
}  // namespace

std::string ConversationContext::LocalProviderAvailability::unavailableReason(LocalModelType type) const {
  switch (type) {
    case LocalModelType::whisperKit: return engineName(type) + " is not available on this device";
    case LocalModelType::appleIntelligence:
      return appleIntelligenceReason.value_or(engineName(type) + " is not available on this computer");
    case LocalModelType::appleTranslation: return engineName(type) + " needs Apertium and its language pairs";
    // The server is the configured self-hosted provider, which this record cannot see.
    case LocalModelType::ollama: return "Ollama is not set up: add it in Settings \u203A Transcription & AI";
    case LocalModelType::lmStudio: return "LM Studio is not set up: add it in Settings \u203A Transcription & AI";
  }
  return "";
}

std::vector<ConversationContext::UnavailableProvider> ConversationContext::unavailableProviders(
    const LocalProviderAvailability& availability) const {
  std::vector<UnavailableProvider> out;
  // Skips an absent override, then a provider with no local type, such as a cloud one, then an
  // engine whose flag is on. What is left is reported.
  auto visit = [&](const std::optional<ProviderSelection>& override, const char* category) {
    if (!override) return;
    auto local = override->providerType.localType();
    if (!local || availability.isAvailable(*local)) return;
    out.push_back({category, engineName(*local), availability.unavailableReason(*local)});
  };
  // The order of these calls is the order of the result, and an engine chosen in two categories is
  // listed twice.
  visit(transcriptionProviderOverride, "Transcription");
  visit(translationProviderOverride, "Translation");
  visit(formattingProviderOverride, "Formatting");
  visit(aiProviderOverride, "AI Provider");
  return out;
}

// ---- JSON ----

Json ConversationContext::toJSON() const {
  // Keys must match those in fromJSON(). An optional without a value leaves its key out, which is
  // how none stays distinct from false for outputArabizi. The set of instructions is written as an
  // array in sorted order.
  return platform::json::ObjectWriter()
      .set("id", id)
      .set("name", name)
      .set("icon", icon)
      .set("color", color)
      .set("description", description)
      .set("domainJargon", domainJargon)
      .set("customJargon", customJargon)
      .set("examples", examples)
      .set("selectedInstructions", std::vector<std::string>(selectedInstructions.begin(), selectedInstructions.end()))
      .set("customInstructions", customInstructions)
      .set("useGlobalMemory", useGlobalMemory)
      .set("useContextMemory", useContextMemory)
      .set("contextMemory", contextMemory)
      .set("memoryLimit", memoryLimit)
      .set("lastMemoryUpdate", lastMemoryUpdate)
      .set("includeRecentMessages", includeRecentMessages)
      .set("recentMessagesCount", recentMessagesCount)
      .set("autoSendAfterInsert", autoSendAfterInsert)
      .set("enterKeyBehavior", enterKeyBehavior)
      .set("defaultInputLanguage", defaultInputLanguage)
      .set("autoDetectInputLanguage", autoDetectInputLanguage)
      .set("outputArabizi", outputArabizi)
      .set("transcriptionProviderOverride", transcriptionProviderOverride)
      .set("translationProviderOverride", translationProviderOverride)
      .set("formattingProviderOverride", formattingProviderOverride)
      .set("aiProviderOverride", aiProviderOverride)
      .set("wordAutocompleteSettings", wordAutocompleteSettings)
      .set("sentencePredictionSettings", sentencePredictionSettings)
      .set("isActive", isActive)
      .set("appAssignment", appAssignment)
      .set("isPreset", isPreset)
      .set("createdAt", createdAt)
      .set("updatedAt", updatedAt)
      .take();
}

ConversationContext ConversationContext::fromJSON(const Json& j) {
  platform::json::ObjectReader r(j);
  ConversationContext c;
  // These five have no fallback: a missing, null or mistyped one fails the whole record.
  c.id = r.required<UUID>("id");
  c.name = r.required<std::string>("name");
  c.icon = r.required<std::string>("icon");
  c.color = r.required<PowerModeColorPreset>("color");
  c.description = r.required<std::string>("description");
  // From here on a missing or null key takes its fallback, but a value of the wrong type or an
  // unknown raw value still fails the record. The fallbacks overwrite the member initialisers of
  // the struct, so change both together.
  c.domainJargon = r.value("domainJargon", DomainJargon::none);
  c.customJargon = readStrings(r, "customJargon");
  c.examples = readStrings(r, "examples");
  auto selected = readStrings(r, "selectedInstructions");
  c.selectedInstructions = std::set<std::string>(selected.begin(), selected.end());
  // The older key is always read, so a malformed one fails the record even when the newer
  // key is present.
  auto legacy = r.optional<std::string>("systemPrompt");
  c.customInstructions = r.optional<std::string>("customInstructions");
  // The newer key wins when it has a value; if it is missing or null, the older text fills in.
  if (!c.customInstructions) c.customInstructions = std::move(legacy);
  c.useGlobalMemory = r.value("useGlobalMemory", true);
  c.useContextMemory = r.value("useContextMemory", false);
  c.contextMemory = r.optional<std::string>("contextMemory");
  c.memoryLimit = r.value<std::int64_t>("memoryLimit", 2000);
  c.lastMemoryUpdate = r.optional<Date>("lastMemoryUpdate");
  c.includeRecentMessages = r.value("includeRecentMessages", false);
  // Never negative: a count below zero reads as none rather than losing the context.
  c.recentMessagesCount =
      r.valueClamped<std::int64_t>("recentMessagesCount", 5, 0, std::numeric_limits<std::int64_t>::max());
  c.autoSendAfterInsert = r.value("autoSendAfterInsert", false);
  c.enterKeyBehavior = r.value("enterKeyBehavior", EnterKeyBehavior::defaultNewLine);
  c.defaultInputLanguage = r.optional<Language>("defaultInputLanguage");
  c.autoDetectInputLanguage = r.value("autoDetectInputLanguage", false);
  c.outputArabizi = r.optional<bool>("outputArabizi");
  c.transcriptionProviderOverride = r.optional<ProviderSelection>("transcriptionProviderOverride");
  c.translationProviderOverride = r.optional<ProviderSelection>("translationProviderOverride");
  c.formattingProviderOverride = r.optional<ProviderSelection>("formattingProviderOverride");
  c.aiProviderOverride = r.optional<ProviderSelection>("aiProviderOverride");
  c.wordAutocompleteSettings = r.value("wordAutocompleteSettings", WordAutocompleteSettings{WordAutocompleteSource::system});
  c.sentencePredictionSettings = r.value("sentencePredictionSettings", SentencePredictionSettings{true, std::nullopt});
  c.isActive = r.value("isActive", false);
  c.appAssignment = r.value("appAssignment", AppAssignment{});
  c.isPreset = r.value("isPreset", false);
  // The fallback is the time of reading, taken separately for each date, so decoding the same
  // undated JSON twice gives contexts that usually differ.
  c.createdAt = r.value<Date>("createdAt", std::chrono::system_clock::now());
  c.updatedAt = r.value<Date>("updatedAt", std::chrono::system_clock::now());
  return c;
}

}  // namespace orvale

std::size_t std::hash<orvale::ConversationContext>::operator()(const orvale::ConversationContext& c) const noexcept {
  // Lists the same 33 fields as the JSON and the defaulted ==. A field that == ignored must not be
  // added here, or equal contexts could hash differently; one left out would only cost more
  // collisions.
  return orvale::hashFields(c.id, c.name, c.icon, c.color, c.description, c.domainJargon, c.customJargon, c.examples,
                            c.selectedInstructions, c.customInstructions, c.useGlobalMemory, c.useContextMemory,
                            c.contextMemory, c.memoryLimit, c.lastMemoryUpdate, c.includeRecentMessages,
                            c.recentMessagesCount, c.autoSendAfterInsert, c.enterKeyBehavior, c.defaultInputLanguage,
                            c.autoDetectInputLanguage, c.outputArabizi, c.transcriptionProviderOverride,
                            c.translationProviderOverride, c.formattingProviderOverride, c.aiProviderOverride,
                            c.wordAutocompleteSettings, c.sentencePredictionSettings, c.isActive, c.appAssignment,
                            c.isPreset, c.createdAt, c.updatedAt);
}
