#pragma once
// The names through which the share extension hands an item to the app. The extension links
// none of the app's code, so they are written out here; a test holds them equal to the app's
// constants.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace orvale::share::literals {

inline constexpr std::string_view appGroupIdentifier = "group.marrowfield.orvale";
inline constexpr std::string_view sharedContentDirectory = "shared_content";
inline constexpr std::string_view pendingShareKey = "pendingShareContentId";
inline constexpr std::string_view contentTypeKey = "shareContentType";
inline constexpr std::string_view originalFilenameKey = "shareOriginalFilename";
inline constexpr std::string_view timestampKey = "shareTimestamp";  // seconds since 1970
inline constexpr std::string_view sourceURLKey = "shareSourceURL";
inline constexpr std::string_view textContentKey = "shareTextContent";
// Every key a hand-off may write: each hand-off removes them all first, so nothing of an
// earlier one that the app has not consumed is read as part of it.
inline constexpr std::string_view handOffKeys[] = {pendingShareKey, contentTypeKey, originalFilenameKey,
                                                   timestampKey,    sourceURLKey,   textContentKey};

// Texts up to this many characters travel in `textContentKey`; longer ones as "<id>.txt".
inline constexpr std::size_t maxInlineTextCharacters = 10'000;
// Bounds on what one hand-off may put into the container.
inline constexpr std::uint64_t maxFileBytes = 512ull * 1024 * 1024;
inline constexpr std::uint64_t maxTextBytes = 16ull * 1024 * 1024;

// "orvale://share?type=<kind>&file=<share id>"
inline constexpr std::string_view shareURLPrefix = "orvale://share?type=";
inline constexpr std::string_view shareURLFileQuery = "&file=";

// The five kinds of a hand-off, as the app reads them.
enum class Kind { audio, text, image, url, pdf };

constexpr std::string_view rawValue(Kind kind) {
  switch (kind) {
    case Kind::audio: return "audio";
    case Kind::text: return "text";
    case Kind::image: return "image";
    case Kind::url: return "url";
    case Kind::pdf: return "pdf";
  }
  return "audio";
}

// The extension a stored file gets when the shared file has none that is usable (a url never
// makes a file).
constexpr std::string_view defaultExtension(Kind kind) {
  switch (kind) {
    case Kind::audio: return "m4a";
    case Kind::text: return "txt";
    case Kind::image: return "jpg";
    case Kind::url: return "";
    case Kind::pdf: return "pdf";
  }
  return "";
}

}  // namespace orvale::share::literals
