#pragma once
// What the cross-process tests and their child process agree on: the suite, the keys and
// the notification names of the exchange.

#include <chrono>
#include <string_view>

namespace orvale::platform::testchild {

inline constexpr std::string_view kSuiteName = "group.test.orvale";

// "answer" mode: the child observes kRequest, posts kReady once it does, and answers each
// request by writing kAnswerKey and posting kReply.
inline constexpr std::string_view kReady = "com.orvale.test.childReady";
inline constexpr std::string_view kRequest = "com.orvale.test.request";
inline constexpr std::string_view kReply = "com.orvale.test.reply";
inline constexpr std::string_view kRequestText = "request.text";
inline constexpr std::string_view kRequestCount = "request.count";
inline constexpr std::string_view kRequestItems = "request.items";
inline constexpr std::string_view kRequestFlag = "request.flag";
inline constexpr std::string_view kRequestWhen = "request.when";
inline constexpr std::string_view kAnswerKey = "answer.text";
inline constexpr std::string_view kAnswerPid = "answer.pid";

// "append" mode: the child sets kAppendReady, waits for kAppendGo, then appends
// "child-0" … "child-N-1" to the array under kAppendLog, one update each.
inline constexpr std::string_view kAppendReady = "append.childReady";
inline constexpr std::string_view kAppendGo = "append.go";
inline constexpr std::string_view kAppendLog = "append.log";

// "paste" mode: like "append", the child sets kAppendReady and waits for kAppendGo, then puts
// COUNT texts of SIZE times 'c' on the pasteboard of kSuiteName's container.

// "keychain" mode: the child adds an item of service kKeychainService and account ACCOUNT,
// whose value is the account's bytes, to the keychain of kSuiteName's container.
inline constexpr std::string_view kKeychainService = "com.orvale.test.keychain";

// "broadcast" mode (BroadcastExtensionChild.h): posting kBroadcastStop ends the broadcast.
inline constexpr std::string_view kBroadcastStop = "com.orvale.test.broadcastStop";

// The child gives up after this long, so a broken exchange never leaves it behind.
inline constexpr std::chrono::seconds kChildLimit{20};

}  // namespace orvale::platform::testchild
