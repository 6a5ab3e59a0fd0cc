// The share extension links none of the app's code: its literals must stay equal to what the
// app reads.
#include "core/Constants.h"
#include "core/models/ShareContentConstants.h"
#include "core/models/SharedContentType.h"
#include "platform/UUID.h"
#include "share/ShareHandOff.h"
#include "share/ShareLiterals.h"

#include <gtest/gtest.h>

using namespace orvale;
namespace literals = orvale::share::literals;

// Compares the literals one by one, then builds stored names on both sides from the same id. A
// kind added later is not covered until it gets a row in the loop below.
TEST(ShareLiterals, EqualTheAppsConstants) {
  EXPECT_EQ(literals::appGroupIdentifier, Constants::appGroupIdentifier);
  EXPECT_EQ(literals::sharedContentDirectory, ShareContentConstants::sharedContentDirectory);
  EXPECT_EQ(literals::pendingShareKey, ShareContentConstants::pendingShareKey);
  EXPECT_EQ(literals::contentTypeKey, ShareContentConstants::contentTypeKey);
  EXPECT_EQ(literals::originalFilenameKey, ShareContentConstants::originalFilenameKey);
  EXPECT_EQ(literals::timestampKey, ShareContentConstants::timestampKey);
  EXPECT_EQ(literals::sourceURLKey, ShareContentConstants::sourceURLKey);
  EXPECT_EQ(literals::textContentKey, ShareContentConstants::textContentKey);
  EXPECT_EQ(literals::maxInlineTextCharacters, ShareContentConstants::maxInlineTextCharacters);
  EXPECT_EQ(literals::shareURLPrefix.substr(0, std::string_view("orvale://").size()),
            std::string(Constants::urlScheme) + "://");

  // One id serves all rows: both sides of a comparison must carry the same id for the names to be
  // equal.
  const std::string id = platform::UUID::random().uuidString();
  struct Case {
    literals::Kind kind;
    SharedContentType type;
  };
  for (const Case c : {Case{literals::Kind::audio, SharedContentType::audio}, Case{literals::Kind::text, SharedContentType::text},
                       Case{literals::Kind::image, SharedContentType::image}, Case{literals::Kind::url, SharedContentType::url},
                       Case{literals::Kind::pdf, SharedContentType::pdf}}) {
    EXPECT_EQ(literals::rawValue(c.kind), platform::rawValue(c.type));
    if (c.kind == literals::Kind::url) continue;  // never a file
    // What the extension stores is what the app looks for.
    EXPECT_EQ(id + "." + share::ShareHandOff::storedExtension("noextension", c.kind),
              ShareContentConstants::storedFileName(id, c.type));
    // "x.y" keeps its own extension "y" instead of the kind's default, so the app must accept a
    // name such as id.y for the kind. The folder does not exist: the name alone decides the
    // result.
    EXPECT_TRUE(ShareContentConstants::sharedItemFilePath(
                    "/nonexistent", id + "." + share::ShareHandOff::storedExtension("x.y", c.kind))
                    .has_value());
  }
}

// Letter case is kept, and m4a is the fallback for audio. Ten characters after the dot pass,
// eleven fall back. The é is a letter but not an ASCII one, and the leading dot of ".hidden"
// starts no extension.
TEST(ShareLiterals, AStoredFileKeepsOnlyAnExtensionOfOneToTenLettersOrDigits) {
  struct Case {
    const char* name;
    const char* stored;
  };
  for (const Case c : {Case{"memo.WAV", "WAV"}, Case{"memo.m4a", "m4a"}, Case{"memo", "m4a"}, Case{"memo.", "m4a"},
                       Case{"memo.abcdefghij", "abcdefghij"}, Case{"memo.abcdefghijk", "m4a"}, Case{"memo.a-b", "m4a"},
                       Case{"memo.é", "m4a"}, Case{".hidden", "m4a"}}) {
    EXPECT_EQ(share::ShareHandOff::storedExtension(c.name, literals::Kind::audio), c.stored) << c.name;
  }
}
