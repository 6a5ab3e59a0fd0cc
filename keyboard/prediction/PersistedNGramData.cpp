/*
 * Converts the learned counts between three shapes: a map of languages, a record of three maps
 * keyed by language code, and JSON bytes. Saving goes from, toJSON, encode; loading goes decode,
 * fromJSON, languages. The methods keep no state between calls, and the key strings in toJSON and
 * fromJSON must stay the same.
 */
#include "keyboard/prediction/PersistedNGramData.h"

#include "platform/json/JSONCoding.h"

namespace orvale::keyboard {

using platform::json::Json;

PersistedNGramData PersistedNGramData::from(const ByLanguage& learned) {
  PersistedNGramData record;
  for (const auto& [code, data] : learned) {
    record.bigramsByLanguage[code] = data.bigrams;
    record.trigramsByLanguage[code] = data.trigrams;
    record.unigramsByLanguage[code] = data.unigrams;
  }
  return record;
}

PersistedNGramData::ByLanguage PersistedNGramData::languages() const {
  ByLanguage out;
  // Indexing creates the language on first sight, so a code found only in the trigram map still
  // gets an entry.
  for (const auto& [code, table] : bigramsByLanguage) out[code].bigrams = table;
  for (const auto& [code, table] : trigramsByLanguage) out[code].trigrams = table;
  for (const auto& [code, counts] : unigramsByLanguage) out[code].unigrams = counts;
  return out;
}

Json PersistedNGramData::toJSON() const {
  return platform::json::ObjectWriter()
      .set("bigramsByLanguage", bigramsByLanguage)
      .set("trigramsByLanguage", trigramsByLanguage)
      .set("unigramsByLanguage", unigramsByLanguage)
      .take();
}

PersistedNGramData PersistedNGramData::fromJSON(const Json& j) {
  platform::json::ObjectReader r(j);
  PersistedNGramData record;
  // decltype ties the type read to the member, so changing a field's type changes what is accepted
  // here too.
  record.bigramsByLanguage = r.required<decltype(bigramsByLanguage)>("bigramsByLanguage");
  record.trigramsByLanguage = r.required<decltype(trigramsByLanguage)>("trigramsByLanguage");
  record.unigramsByLanguage = r.required<decltype(unigramsByLanguage)>("unigramsByLanguage");
  return record;
}

platform::Bytes PersistedNGramData::encode() const { return platform::bytesFromString(toJSON().dump()); }

PersistedNGramData PersistedNGramData::decode(const platform::Bytes& bytes) {
  // Only the parse is inside the try: fromJSON's own errors leave unchanged.
  Json j;
  try {
    j = Json::parse(bytes.begin(), bytes.end());
  } catch (const Json::exception& e) {
    throw platform::json::DecodingError("", std::string("not JSON: ") + e.what());
  }
  return fromJSON(j);
}

}  // namespace orvale::keyboard
