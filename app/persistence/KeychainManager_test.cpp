/*
 * Checks the error texts and the manager against a real keychain kept in a temporary home. Most
 * cases make a home, a keychain over it and a manager over that, in this order, since each refers
 * to the one before. What the manager stored is often read back through the keychain itself, with
 * the expected attributes spelled out, so a mistake in the manager's own query cannot hide itself.
 * The process-wide instance is exercised in a child process, because its paths are fixed once per
 * process.
 */
#include "app/persistence/KeychainManager.h"

#include "core/Constants.h"
#include "platform/store/Containers.h"
#include "platform/store/Keychain.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <thread>

using namespace orvale;
using platform::bytesFromString;
using platform::Keychain;
using orvale::testing::TempHome;

namespace {

// Written out instead of taken from signedAccessGroups, so that changing the group there makes
// these tests fail.
const std::string kSharedGroup = "KQ7MZ2RX4T.group.marrowfield.orvale";

// Keychains made from the same home share their stored items, which lets a test open a second one
// to stand for another process.
Keychain appKeychain(const TempHome& home, std::vector<std::string> groups = KeychainManager::signedAccessGroups()) {
  return Keychain::inContainer(home.paths(), Constants::appGroupIdentifier, std::move(groups));
}

// The item the manager should have made for `key`, read past the manager.
platform::KeychainQuery expectedItem(const std::string& key, const std::string& group = kSharedGroup) {
  // Repeats the attributes of the manager's private baseQuery by hand. The two must be changed
  // together, or the direct reads below stop finding the items.
  platform::KeychainQuery q;
  q.service = "marrowfield.Orvale";
  q.account = key;
  q.accessGroup = group;
  q.accessible = platform::KeychainAccessibility::afterFirstUnlock;
  q.synchronizable = false;
  return q;
}

// Runs the callable and hands back the KeychainError it threw, so a test can compare kind, status
// and text. An exception of another type passes through.
template <class F>
KeychainError thrownBy(F&& f) {
  try {
    f();
  } catch (const KeychainError& e) {
    return e;
  }
  ADD_FAILURE() << "no KeychainError thrown";
  // The test has already been marked as failed. A value must still be returned, and this status
  // equals none of the errors the tests expect.
  return KeychainError::unexpectedError(std::numeric_limits<std::int32_t>::max());
}

}  // namespace

TEST(KeychainError, DescriptionsAreTheUserFacingTexts) {
  using K = KeychainError::Kind;
  struct Case {
    KeychainError error;
    const char* text;
  };
  // The statuses cover negative, zero and positive numbers and the lowest 32-bit value, which must
  // print all its digits and its sign.
  const Case cases[] = {
      {KeychainError::unexpectedError(-25308), "Keychain error: -25308"},
      {KeychainError::unexpectedError(-34018), "Keychain error: -34018"},
      {KeychainError::unexpectedError(0), "Keychain error: 0"},
      {KeychainError::unexpectedError(7), "Keychain error: 7"},
      {KeychainError::unexpectedError(std::numeric_limits<std::int32_t>::min()), "Keychain error: -2147483648"},
      {KeychainError(K::itemNotFound), "The requested item was not found in the Keychain."},
      {KeychainError(K::duplicateItem), "An item with this key already exists in the Keychain."},
      {KeychainError(K::encodingError), "Failed to encode the value for storage."},
      {KeychainError(K::decodingError), "Failed to decode the stored value."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.errorDescription(), c.text);
    EXPECT_STREQ(c.error.what(), c.text);
  }
  // Equality needs both kind and status: -50 and -51 share a kind but differ, while the last pair
  // shares status 0 and differs by kind.
  EXPECT_EQ(KeychainError::unexpectedError(-50), KeychainError::unexpectedError(-50));
  EXPECT_FALSE(KeychainError::unexpectedError(-50) == KeychainError::unexpectedError(-51));
  EXPECT_FALSE(KeychainError(K::itemNotFound) == KeychainError(K::duplicateItem));
}

TEST(KeychainManager, SaveReplacesRetrieveAndDeleteTolerateMissingItems) {
  TempHome home;
  Keychain keychain = appKeychain(home);
  KeychainManager manager(keychain);
  // The storage calls go through the interface, so it is the overrides that are tested.
  SecureStorageProtocol& storage = manager;

  EXPECT_EQ(manager.service(), "marrowfield.Orvale");
  EXPECT_FALSE(manager.accessGroup());

  // Nothing has been saved yet: reading gives an empty optional and deleting succeeds.
  EXPECT_EQ(storage.retrieve("orvale.apikey.openai"), std::nullopt);
  EXPECT_NO_THROW(storage.delete_("orvale.apikey.openai"));

  storage.save("orvale.apikey.openai", "sk-first");
  EXPECT_EQ(storage.retrieve("orvale.apikey.openai"), "sk-first");
  // Saving again replaces the value instead of reporting a duplicate.
  EXPECT_NO_THROW(storage.save("orvale.apikey.openai", "sk-second"));
  EXPECT_EQ(storage.retrieve("orvale.apikey.openai"), "sk-second");

  storage.save("orvale.apikey.anthropic", "ключ 🔑 clé");
  // Empty text is a value. The comparison with "" below holds only if the optional is filled, so
  // it tells an empty item from a missing one.
  storage.save("empty", "");
  EXPECT_EQ(storage.retrieve("orvale.apikey.anthropic"), "ключ 🔑 clé");
  EXPECT_EQ(storage.retrieve("empty"), "");

  storage.delete_("orvale.apikey.openai");
  EXPECT_EQ(storage.retrieve("orvale.apikey.openai"), std::nullopt);
  EXPECT_NO_THROW(storage.delete_("orvale.apikey.openai"));
  // Deleting one key leaves the items of other keys in place.
  EXPECT_EQ(storage.retrieve("orvale.apikey.anthropic"), "ключ 🔑 clé");
}

TEST(KeychainManager, ItemsCarryTheBaseAttributesInTheSharedGroup) {
  TempHome home;
  Keychain keychain = appKeychain(home);
  KeychainManager manager(keychain);
  manager.save("orvale.apikey.deepgram", "dg-secret");

  // Read past the manager: success here proves that the service, account, group, accessibility and
  // synchronisation flag are the expected ones.
  auto found = keychain.copyMatching(expectedItem("orvale.apikey.deepgram"));
  ASSERT_EQ(found.status, platform::errSecSuccess);
  EXPECT_EQ(found.data, bytesFromString("dg-secret"));

  // Nothing was made under another accessibility or as a synchronised item.
  auto whenUnlocked = expectedItem("orvale.apikey.deepgram");
  // Differs from the stored item in accessibility alone, which is enough for the lookup to find
  // nothing.
  whenUnlocked.accessible = platform::KeychainAccessibility::whenUnlocked;
  EXPECT_EQ(keychain.copyMatching(whenUnlocked).status, platform::errSecItemNotFound);
  auto synced = expectedItem("orvale.apikey.deepgram");
  synced.synchronizable = true;
  EXPECT_EQ(keychain.copyMatching(synced).status, platform::errSecItemNotFound);

  // The keyboard's process, signed with the same group, sees the same item.
  Keychain keyboardSide = appKeychain(home);
  // A separate keychain and manager find the value, so it comes from the shared storage and not
  // from the state of the first manager.
  EXPECT_EQ(KeychainManager(keyboardSide).retrieve("orvale.apikey.deepgram"), "dg-secret");
}

TEST(KeychainManager, AnotherAccessGroupIsAnotherSetOfItems) {
  TempHome home;
  // Order matters: a manager that names no group creates its items in the first one, here the
  // shared group.
  Keychain keychain = appKeychain(home, {kSharedGroup, "KQ7MZ2RX4T.marrowfield.Orvale"});
  KeychainManager shared(keychain);
  KeychainManager own(keychain, std::string("KQ7MZ2RX4T.marrowfield.Orvale"));

  own.save("token", "own token");
  EXPECT_EQ(keychain.copyMatching(expectedItem("token", "KQ7MZ2RX4T.marrowfield.Orvale")).data,
            bytesFromString("own token"));
  // The same key under the shared group is still free, since the item went only to the group the
  // manager named.
  EXPECT_EQ(keychain.copyMatching(expectedItem("token")).status, platform::errSecItemNotFound);

  shared.save("token", "shared token");
  // The same service and key in two groups are two items, so the shared save did not overwrite
  // this one.
  EXPECT_EQ(own.retrieve("token"), "own token");
  own.delete_("token");
  // The shared item still exists under this key, yet a manager bound to a group does not fall back
  // to it.
  EXPECT_EQ(own.retrieve("token"), std::nullopt);
  EXPECT_EQ(keychain.copyMatching(expectedItem("token")).data, bytesFromString("shared token"));

  // A group the process is not signed with is a keychain failure with its status.
  KeychainManager foreign(keychain, std::string("OTHER.group"));
  // The refused add reports a status other than duplicate, so save goes straight to the error
  // without trying an update.
  EXPECT_EQ(thrownBy([&] { foreign.save("token", "x"); }).errorDescription(), "Keychain error: -34018");
  EXPECT_EQ(thrownBy([&] { (void)foreign.retrieve("token"); }), KeychainError::unexpectedError(-34018));
  EXPECT_EQ(thrownBy([&] { foreign.delete_("token"); }), KeychainError::unexpectedError(-34018));
}

TEST(KeychainManager, TextThatIsNotUTF8IsRefusedOnSaveAndOnRetrieve) {
  TempHome home;
  Keychain keychain = appKeychain(home);
  KeychainManager manager(keychain);
  // A valid value stored first shows afterwards whether a refused save changed anything.
  manager.save("k", "kept");

  // Each string breaks UTF-8 in its own way: a byte that cannot occur, a two-byte sequence cut
  // short, an overlong form of "/", the surrogate U+D800, and U+110000, one past the last code
  // point.
  for (const std::string& bad : {std::string("\xff"), std::string("ab\xc3"), std::string("\xc0\xaf"),
                                std::string("\xed\xa0\x80"), std::string("\xf4\x90\x80\x80")}) {
    auto e = thrownBy([&] { manager.save("k", bad); });
    EXPECT_EQ(e.kind(), KeychainError::Kind::encodingError);
    EXPECT_EQ(e.errorDescription(), "Failed to encode the value for storage.");
  }
  // The failed saves left the stored value as it was.
  EXPECT_EQ(manager.retrieve("k"), "kept");

  // Save would refuse these bytes, so they are written through the keychain directly. 0xc3 opens a
  // two-byte sequence, but 0x28 is not a continuation byte.
  ASSERT_EQ(keychain.update(expectedItem("k"), platform::Bytes{0x61, 0xc3, 0x28}), platform::errSecSuccess);
  auto e = thrownBy([&] { (void)manager.retrieve("k"); });
  EXPECT_EQ(e.kind(), KeychainError::Kind::decodingError);
  EXPECT_EQ(e.errorDescription(), "Failed to decode the stored value.");
}

TEST(KeychainManager, AKeychainThatCannotBeUsedFailsEveryOperationWithItsStatus) {
  TempHome home;
  // The key file is put in place before the keychain is made, with contents that cannot serve as a
  // key.
  platform::writeFileAtomically(home.paths().keyFolder() / "keychain.key", std::string_view("not a key"));
  Keychain keychain = appKeychain(home);
  KeychainManager manager(keychain);
  // This status has no kind of its own, so errorFor passes its number through, and the three
  // operations must give equal errors.
  auto expected = KeychainError::unexpectedError(platform::errSecIO);
  EXPECT_EQ(thrownBy([&] { manager.save("k", "v"); }), expected);
  EXPECT_EQ(thrownBy([&] { (void)manager.retrieve("k"); }), expected);
  EXPECT_EQ(thrownBy([&] { manager.delete_("k"); }), expected);
  EXPECT_EQ(expected.errorDescription(), "Keychain error: -36");
}

// A delete that slipped between a save's refused add and its update would make the update
// fail with itemNotFound.
TEST(KeychainManager, ConcurrentSavesAndDeletesOfOneKeyNeverFail) {
  TempHome home;
  Keychain keychain = appKeychain(home);
  KeychainManager manager(keychain);
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  // Four threads share one manager and one key. What a read returns is not checked, since it may
  // be another thread's value or nothing after a delete.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        try {
          manager.save("shared", "value " + std::to_string(t));
          (void)manager.retrieve("shared");
          // True for i of 4, 9, 14 and 19, so each thread deletes four times while the others may
          // be saving.
          if (i % 5 == 4) manager.delete_("shared");
        } catch (const KeychainError&) {
          // Counted here because an exception that left the thread's function would end the whole
          // test program.
          ++failures;
        }
      }
    });
  // The threads use the locals by reference, so they must all finish before the count is read and
  // the locals go away.
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
}

// The process-wide container paths are made once, from the environment as the process first
// reads it, so the process-wide instance is used in a child of this test program whose
// environment names the home; the parent then reads what the child stored.
TEST(KeychainManager, TheProcessWideInstanceKeepsItsItemsInTheAppGroupContainer) {
  TempHome home;
  // The link resolves to this test program itself. The filter picks a single case, and the second
  // flag is needed because a DISABLED_ name is otherwise skipped.
  orvale::testing::ChildProcess child(std::filesystem::read_symlink("/proc/self/exe"),
                                      {"--gtest_filter=KeychainManagerOfTheProcess.DISABLED_SavesInTheAppGroupContainer",
                                       "--gtest_also_run_disabled_tests"},
                                      {{"ORVALE_HOME", home.path().string()}});
  ASSERT_EQ(child.wait(std::chrono::seconds(120)), 0) << child.out << child.err;
  // Exit code 0 alone is not enough: a filter that matches no test also exits with 0. The output
  // must report one passed test.
  ASSERT_NE(child.out.find("[  PASSED  ] 1 test"), std::string::npos) << child.out;

  auto file = home.path() / "group.marrowfield.orvale" / "Keychain.sqlite";
  EXPECT_TRUE(std::filesystem::exists(file));
  // Opened after the child has ended, so the value can only come from what the child left on disk.
  Keychain reader = appKeychain(home);
  EXPECT_EQ(reader.copyMatching(expectedItem("orvale.apikey.openai")).data, bytesFromString("sk-process-wide"));
}

// Run only by the case above, in a process of its own.
TEST(KeychainManagerOfTheProcess, DISABLED_SavesInTheAppGroupContainer) {
  const char* home = std::getenv("ORVALE_HOME");
  // This assertion and the next end the test before the shared instance is touched, so the save
  // below happens only when the container paths lie in the home that was passed in.
  ASSERT_NE(home, nullptr);
  ASSERT_EQ(platform::ContainerPaths::shared().home(), std::filesystem::path(home));
  KeychainManager& manager = KeychainManager::shared();
  // Repeated calls must return the same object, not an equal one.
  EXPECT_EQ(&manager, &KeychainManager::shared());
  EXPECT_FALSE(manager.accessGroup());
  manager.save("orvale.apikey.openai", "sk-process-wide");
}
