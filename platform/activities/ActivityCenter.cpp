/*
 * Keeps activities as JSON files on disk with no copy in memory: each read decodes the file again,
 * so a change made by another process shows at the next call. A change checks its JSON text first,
 * then loads the existing record if it needs one, writes or removes the file, and announces last,
 * so a listener that reads on the notification finds the new state. Bad arguments end in
 * ActivityError, while a file that does not decode counts as absent.
 */
#include "platform/activities/ActivityCenter.h"

#include "platform/store/Containers.h"
#include "platform/UUID.h"
#include "platform/json/JSONCoding.h"

#include <algorithm>
#include <exception>
#include <system_error>

namespace orvale::platform {

namespace fs = std::filesystem;
using json::Json;

namespace {

constexpr std::string_view kExtension = ".json";

std::string_view stateName(ActivityState s) { return s == ActivityState::active ? "active" : "ended"; }

// The JSON object the text holds; throws ActivityError naming `what` otherwise.
Json objectFrom(std::string_view text, std::string_view what) {
  // With exceptions turned off, a syntax error gives a discarded value. Text such as [1] parses
  // but is still refused, because it is an array.
  Json j = Json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) throw ActivityError(std::string(what) + " is not a JSON object");
  return j;
}

std::string encode(const ActivityRecord& r) {
  Json j = Json::object();
  j["id"] = r.id;
  j["attributesType"] = r.attributesType;
  // Parsed again so that the text nests as an object instead of a quoted string. This parse throws
  // on bad text, so a record must hold text that came through objectFrom or decode.
  j["attributes"] = Json::parse(r.attributes);
  j["contentState"] = Json::parse(r.contentState);
  j["activityState"] = stateName(r.state);
  j["requestedAt"] = std::chrono::duration_cast<std::chrono::nanoseconds>(r.requestedAt.time_since_epoch()).count();
  return j.dump();
}

std::optional<ActivityRecord> decode(const Bytes& bytes) {
  Json j = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  try {
    json::ObjectReader r(j);
    ActivityRecord out;
    out.id = r.required<std::string>("id");
    out.attributesType = r.required<std::string>("attributesType");
    out.attributes = r.required<Json>("attributes").dump();
    out.contentState = r.required<Json>("contentState").dump();
    auto state = r.required<std::string>("activityState");
    // Checked before the mapping below, which would read any unknown word as ended.
    if (state != "active" && state != "ended") return std::nullopt;
    out.state = state == "active" ? ActivityState::active : ActivityState::ended;
    out.requestedAt = Clock::WallTime(std::chrono::duration_cast<Clock::WallTime::duration>(
        std::chrono::nanoseconds(r.required<std::int64_t>("requestedAt"))));
    return out;
  } catch (const json::DecodingError&) {
    return std::nullopt;
  }
}

}  // namespace

// The folder is not made here but at the first write. The clock is kept by reference and must
// outlive the centre.
ActivityCenter::ActivityCenter(fs::path container, Poster post, Clock& clock)
    : folder_(std::move(container) / std::string(kFolderName)), post_(std::move(post)), clock_(clock) {}

fs::path ActivityCenter::fileFor(std::string_view id) const {
  // Only an id this centre could have made names a file: nothing else reaches the folder.
  auto parsed = UUID::parse(id);
  // Comparing with the canonical text also refuses an id that differs only in case, so one
  // activity never has two names.
  if (!parsed || parsed->uuidString() != id) throw ActivityError("no activity has the id \"" + std::string(id) + "\"");
  return folder_ / (std::string(id) + std::string(kExtension));
}

void ActivityCenter::write(const ActivityRecord& record) {
  try {
    ensurePrivateDirectory(folder_);
    writeFileAtomically(fileFor(record.id), encode(record));
  } catch (const std::system_error& e) {
    throw ActivityError(std::string("the activity cannot be saved: ") + e.what());
  }
}

void ActivityCenter::announce() const {
  try {
    // An empty function would throw when called. By now the change is on disk, so a failing post
    // must not make it look failed to the caller.
    if (post_) post_(std::string(kChangedNotification));
  } catch (const std::exception&) {
    // The widget catches up with the next change.
  }
}

std::string ActivityCenter::request(std::string_view attributesType, std::string_view attributes,
                                    std::string_view contentState) {
  if (attributesType.empty()) throw ActivityError("an activity needs the name of its attributes type");
  // Only new requests are refused; running activities can still be updated and ended.
  if (refusal_) throw ActivityError(*refusal_);
  ActivityRecord r;
  r.id = UUID::random().uuidString();
  r.attributesType = std::string(attributesType);
  r.attributes = objectFrom(attributes, "the attributes").dump();
  r.contentState = objectFrom(contentState, "the content state").dump();
  r.requestedAt = clock_.now();
  write(r);
  announce();
  return r.id;
}

void ActivityCenter::update(std::string_view id, std::string_view contentState) {
  auto state = objectFrom(contentState, "the content state").dump();
  auto r = activity(id);
  // Reached for a well-formed id; a malformed one already threw in fileFor. Ending is final, since
  // nothing sets a stored activity back to active.
  if (!r || r->state != ActivityState::active) throw ActivityError("no running activity has the id \"" + std::string(id) + "\"");
  r->contentState = std::move(state);
  write(*r);
  announce();
}

void ActivityCenter::end(std::string_view id, std::string_view finalContentState, ActivityDismissalPolicy dismissal) {
  // Checked even for an immediate dismissal, which then drops it.
  auto state = objectFrom(finalContentState, "the final content state").dump();
  auto r = activity(id);
  // An ended activity passes, so one kept on screen can later be removed with an immediate
  // dismissal.
  if (!r) throw ActivityError("no activity has the id \"" + std::string(id) + "\"");
  if (dismissal == ActivityDismissalPolicy::immediate) {
    std::error_code ec;
    // A file that is already gone sets no error, so that counts as removed.
    fs::remove(fileFor(id), ec);
    if (ec) throw ActivityError("the activity cannot be removed: " + ec.message());
  } else {
    r->contentState = std::move(state);
    r->state = ActivityState::ended;
    write(*r);
  }
  announce();
}

std::optional<ActivityRecord> ActivityCenter::activity(std::string_view id) const {
  auto bytes = readFileBytes(fileFor(id));
  if (!bytes) return std::nullopt;
  auto r = decode(*bytes);
  // A file copied under another id's name is treated as absent.
  if (!r || r->id != id) return std::nullopt;
  return r;
}

std::vector<ActivityRecord> ActivityCenter::activities(std::string_view attributesType) const {
  std::vector<ActivityRecord> out;
  std::error_code ec;
  // A missing folder sets the error at once and gives an empty list.
  for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
    const auto name = it->path().filename().string();
    // Temporary files of a write in progress end in ".tmp-…" and are passed over.
    if (name.size() <= kExtension.size() || !name.ends_with(kExtension)) continue;
    const auto id = name.substr(0, name.size() - kExtension.size());
    // Tested here because activity() throws on such a name, and one stray file would end the whole
    // listing.
    if (auto parsed = UUID::parse(id); !parsed || parsed->uuidString() != id) continue;
    auto r = activity(id);
    // Ended activities that still have a file are listed too, so callers must look at the state.
    if (r && r->attributesType == attributesType) out.push_back(std::move(*r));
  }
  // Directory order is unspecified; the id settles equal times, so the result is stable.
  std::sort(out.begin(), out.end(), [](const ActivityRecord& a, const ActivityRecord& b) {
    return a.requestedAt != b.requestedAt ? a.requestedAt < b.requestedAt : a.id < b.id;
  });
  return out;
}

}  // namespace orvale::platform
