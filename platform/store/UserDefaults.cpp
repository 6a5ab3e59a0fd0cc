/*
 * Keeps typed settings in one SQLite table, with a key, a type and a value per row. The public
 * methods lock and forward to Impl, whose open must succeed before anything else, since it makes
 * the connection and the prepared statements. The typed getters fetch a decoded value through
 * objectForKey and then convert it. Impl::write and Impl::readValue are a pair: a change to how
 * one stores a kind needs the same change in the other. A recursive mutex orders threads using one
 * object, SQLite's locks order separate connections, and update holds both around a read, a change
 * and a write.
 */
#include "platform/store/UserDefaults.h"

#include "platform/Mutex.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <iostream>
#include <limits>
#include <set>
#include <chrono>
#include <thread>

#include "platform/store/SQLiteReset.h"
#include "platform/store/PrivateFile.h"

namespace orvale::platform {

namespace fs = std::filesystem;

namespace {

std::string_view trimmed(std::string_view s) {
  // The cast matters: isspace is undefined for a negative char, which a byte of UTF-8 text can be.
  auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// A whole number text, or nothing.
std::optional<std::int64_t> parseInteger(std::string_view s) {
  // from_chars accepts neither leading spaces nor a plus sign, so both are removed first. The
  // whole text must be used up: "12x" gives nothing, and so does a number too large for 64 bits.
  s = trimmed(s);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// A number text (whole or not), or nothing.
std::optional<double> parseReal(std::string_view s) {
  s = trimmed(s);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  double v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // As with whole numbers, leftover characters or a value out of range give nothing. from_chars
  // does accept "nan" and "inf", so callers must expect those.
  if (s.empty() || ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return v;
}

std::int64_t integerFromReal(double d) {
  if (std::isnan(d)) return 0;
  // The largest double below 2^63 is held exactly by int64; 2^63 itself is not.
  constexpr double kLimit = 9223372036854775808.0;
  if (d >= kLimit) return std::numeric_limits<std::int64_t>::max();
  // Strictly less, because -2^63 is itself a valid int64 and can go through the cast. Casting a
  // double outside the range would be undefined, hence the clamping.
  if (d < -kLimit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(d);  // cuts toward zero
}

std::string textOfReal(double d) {
  char buf[64];
  // Without a precision, to_chars writes the shortest text that reads back as the same double:
  // 42.0 becomes "42" and 0.1 stays "0.1".
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
  if (ec != std::errc{}) return std::to_string(d);
  return std::string(buf, end);
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// A statement prepared once and reset after every use.
class DefaultsStatement {
public:
  DefaultsStatement() = default;
  DefaultsStatement(sqlite3* db, const char* sql) {
    // The persistent flag tells SQLite that the statement will be kept for long. On failure the
    // constructor throws with stmt_ still null, so nothing is left to finalize.
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) != SQLITE_OK)
      throw UserDefaultsError(std::string("cannot prepare a defaults query: ") + sqlite3_errmsg(db));
  }
  DefaultsStatement(DefaultsStatement&& o) noexcept : stmt_(std::exchange(o.stmt_, nullptr)) {}
  DefaultsStatement& operator=(DefaultsStatement&& o) noexcept {
    // The swap hands the old statement to the right-hand side. When that is a temporary, as in
    // open and ~Impl, the old statement is finalized at the end of that line.
    std::swap(stmt_, o.stmt_);
    return *this;
  }
  // Finalizing null does nothing, so empty and moved-from objects need no check.
  ~DefaultsStatement() { sqlite3_finalize(stmt_); }
  sqlite3_stmt* get() const { return stmt_; }

private:
  sqlite3_stmt* stmt_ = nullptr;
};

// Ties the use of a prepared statement to a scope. It is a local in every method that steps one,
// so an exception ends the use as well.
class DefaultsUse : public SQLiteReset {
public:
  explicit DefaultsUse(const DefaultsStatement& s) : SQLiteReset(s.get()) {}
};

}  // namespace

struct UserDefaults::Impl {
  fs::path file;
  // Recursive, so that an update function may read or write this same suite.
  mutable RecursiveMutex mutex;
  sqlite3* db ORVALE_GUARDED_BY(mutex) = nullptr;
  DefaultsStatement select ORVALE_GUARDED_BY(mutex), upsert ORVALE_GUARDED_BY(mutex), remove ORVALE_GUARDED_BY(mutex),
      selectAll ORVALE_GUARDED_BY(mutex), begin ORVALE_GUARDED_BY(mutex), commit ORVALE_GUARDED_BY(mutex),
      rollback ORVALE_GUARDED_BY(mutex);
  // Keys whose stored value could not be read, each reported once.
  mutable std::set<std::string, std::less<>> unreadableReported ORVALE_GUARDED_BY(mutex);

  explicit Impl(fs::path f) : file(std::move(f)) {}
  ~Impl() {
    // Statements go before the connection.
    for (DefaultsStatement* s : {&select, &upsert, &remove, &selectAll, &begin, &commit, &rollback}) *s = DefaultsStatement();
    sqlite3_close_v2(db);
  }

  // Another connection holds the write lock: retry every millisecond until the time-out.
  // (SQLite's own busy time-out backs off to 100 ms sleeps, so a waiting process would
  // hardly ever catch the short gaps between another process's writes.) `busySince` is
  // touched only by the handler, which SQLite calls in a step run under `mutex`.
  std::chrono::steady_clock::time_point busySince;
  // SQLite passes the number of earlier calls for the same wait, so attempt 0 starts the clock.
  // The first ten waits are at least 100 microseconds each, about 1 ms in all, and later ones 1
  // ms. Returning 0 gives up, and the waiting call then fails with a busy error.
  static int onBusy(void* self, int attempt) {
    auto* impl = static_cast<Impl*>(self);
    auto now = std::chrono::steady_clock::now();
    if (attempt == 0) impl->busySince = now;
    if (now - impl->busySince >= std::chrono::milliseconds(kBusyTimeoutMilliseconds)) return 0;
    std::this_thread::sleep_for(std::chrono::microseconds(attempt < 10 ? 100 : 1000));
    return 1;
  }

  // Reads the connection's latest error, so it must be called before any other SQLite call on db
  // can replace the message.
  [[noreturn]] void fail(const std::string& what) const ORVALE_REQUIRES(mutex) {
    throw UserDefaultsError("user defaults " + file.string() + ": " + what + ": " +
                            (db != nullptr ? sqlite3_errmsg(db) : "cannot open"));
  }

  void exec(const char* sql) ORVALE_REQUIRES(mutex) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
      // Copied before sqlite3_free releases the buffer that SQLite allocated.
      std::string message = err != nullptr ? err : sqlite3_errmsg(db);
      sqlite3_free(err);
      throw UserDefaultsError("user defaults " + file.string() + ": " + sql + ": " + message);
    }
  }

  void open() ORVALE_REQUIRES(mutex) {
    if (file.has_parent_path()) ensurePrivateDirectory(file.parent_path());
    // The file itself may not be a link: the defaults hold settings another process trusts.
    struct stat info {};
    // lstat looks at the link itself, where stat would follow it. A link is reported as ELOOP;
    // otherwise the file is created if it is missing.
    int error = ::lstat(file.c_str(), &info) == 0 && S_ISLNK(info.st_mode) ? ELOOP : createPrivateFileIfMissing(file);
    if (error != 0)
      throw UserDefaultsError("user defaults " + file.string() + ": cannot create the file: " + std::strerror(error));
    // There is no create flag, so the file must already exist from the step above. NOMUTEX turns
    // off SQLite's own locking of the connection, so every use of db relies on `mutex`. A failed
    // open can still leave a handle in db, which fail reads and ~Impl closes.
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
      fail("cannot open");
    sqlite3_extended_result_codes(db, 1);
    // Installed before the first statement, so that the set-up below can wait for another process
    // too. SQLite keeps this raw pointer; it stays valid when a UserDefaults is moved, because
    // only the unique_ptr to Impl changes hands.
    sqlite3_busy_handler(db, &Impl::onBusy, this);
    exec("PRAGMA journal_mode=WAL");
    // In WAL mode a crash of the process loses nothing that was committed; only a power
    // failure may lose the last commits, which is the platform's defaults' own promise.
    exec("PRAGMA synchronous=NORMAL");
    // Freed and overwritten content is zeroed, so a removed secret leaves no copy in free pages.
    exec("PRAGMA secure_delete=ON");
    // The value column has no declared type, so SQLite keeps each value in the form it was bound:
    // the text "42" stays text. The storage checks in readValue depend on this.
    exec("CREATE TABLE IF NOT EXISTS defaults (key TEXT PRIMARY KEY NOT NULL, type TEXT NOT NULL, value)");
    // Prepared only now, because preparing a query on a table that does not exist fails.
    select = DefaultsStatement(db, "SELECT type, value FROM defaults WHERE key = ?1");
    upsert = DefaultsStatement(db,
                       "INSERT INTO defaults (key, type, value) VALUES (?1, ?2, ?3) "
                       "ON CONFLICT(key) DO UPDATE SET type = excluded.type, value = excluded.value");
    remove = DefaultsStatement(db, "DELETE FROM defaults WHERE key = ?1");
    selectAll = DefaultsStatement(db, "SELECT key, type, value FROM defaults ORDER BY key");
    // IMMEDIATE takes the write lock at the start. With a plain BEGIN, another process could write
    // between the read and the write in update.
    begin = DefaultsStatement(db, "BEGIN IMMEDIATE");
    commit = DefaultsStatement(db, "COMMIT");
    rollback = DefaultsStatement(db, "ROLLBACK");
  }

  void run(const DefaultsStatement& s, const char* what) ORVALE_REQUIRES(mutex) {
    DefaultsUse u(s);
    if (int rc = sqlite3_step(*u); rc != SQLITE_DONE) fail(what);
  }

  static void bindText(sqlite3_stmt* st, int index, std::string_view text) {
    // TRANSIENT makes SQLite copy the text during the call. Callers pass temporaries, such as the
    // result of serialized(), which are gone before the statement is stepped.
    sqlite3_bind_text64(st, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  }

  // Row (type, value) at columns (typeColumn, typeColumn + 1) to a value; nothing when the
  // row is unreadable (an unknown kind or a damaged encoding).
  static std::optional<PropertyListValue> readValue(sqlite3_stmt* st, int typeColumn) {
    int col = typeColumn + 1;
    const auto* typeText = reinterpret_cast<const char*>(sqlite3_column_text(st, typeColumn));
    if (typeText == nullptr) return std::nullopt;
    auto type = fromRawValue<PropertyListType>(std::string_view(typeText));
    if (!type) return std::nullopt;
    // The storage class is asked for before the value is fetched, since fetching it as another
    // type may convert it.
    int storage = sqlite3_column_type(st, col);
    auto text = [&]() -> std::string {
      // The text is fetched before its length, as SQLite requires: the fetch may convert the value
      // and change its size. Using the length keeps zero bytes inside the text.
      const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, col));
      return p == nullptr ? std::string() : std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(st, col)));
    };
    switch (*type) {
      case PropertyListType::boolean:
        if (storage != SQLITE_INTEGER) return std::nullopt;
        return PropertyListValue(sqlite3_column_int64(st, col) != 0);
      case PropertyListType::integer:
        if (storage != SQLITE_INTEGER) return std::nullopt;
        return PropertyListValue(static_cast<std::int64_t>(sqlite3_column_int64(st, col)));
      case PropertyListType::real:
      case PropertyListType::date: {
        double d;
        if (storage == SQLITE_FLOAT || storage == SQLITE_INTEGER) {
          d = sqlite3_column_double(st, col);
        } else if (storage == SQLITE_TEXT && text() == "nan") {
          d = std::numeric_limits<double>::quiet_NaN();  // SQLite keeps no NaN in a REAL
        } else {
          return std::nullopt;
        }
        if (*type == PropertyListType::real) return PropertyListValue(d);
        // A number that gives no valid date makes the row unreadable, rather than yielding a wrong
        // date.
        if (auto date = checkedDateFromSecondsSinceReferenceDate(d)) return PropertyListValue(*date);
        return std::nullopt;
      }
      case PropertyListType::string:
        if (storage != SQLITE_TEXT && storage != SQLITE_BLOB) return std::nullopt;
        if (storage == SQLITE_BLOB) {
          const auto* p = static_cast<const char*>(sqlite3_column_blob(st, col));
          return PropertyListValue(std::string(p == nullptr ? "" : p, static_cast<std::size_t>(sqlite3_column_bytes(st, col))));
        }
        return PropertyListValue(text());
      case PropertyListType::data: {
        if (storage != SQLITE_BLOB) return std::nullopt;
        // SQLite returns a null pointer for an empty blob, so null here means empty data and not a
        // missing value.
        const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(st, col));
        auto n = static_cast<std::size_t>(sqlite3_column_bytes(st, col));
        return PropertyListValue(p == nullptr ? Bytes{} : Bytes(p, p + n));
      }
      case PropertyListType::array:
      case PropertyListType::dictionary: {
        if (storage != SQLITE_TEXT) return std::nullopt;
        auto v = PropertyListValue::deserialize(text());
        // The type column and the encoded text must agree: a row marked as an array whose text
        // holds a dictionary is unreadable.
        if (!v || v->type() != *type) return std::nullopt;
        return v;
      }
    }
    return std::nullopt;
  }

  // A stored value that reads as nothing (damaged, of an unknown kind, or nested deeper than
  // the reader follows) is the same as a missing one to every reader; the log hears of it
  // once per key, so that a poller does not fill it.
  void reportUnreadable(const std::string& key) const ORVALE_REQUIRES(mutex) {
    // insert reports whether the key was new. The set is never cleared, so a key is logged once in
    // the lifetime of this object, even if its value is replaced and damaged again.
    if (!unreadableReported.insert(key).second) return;
    std::clog << "user defaults " << file.string() << ": the value for \"" << key
              << "\" cannot be read (damaged, or nesting arrays and dictionaries deeper than "
              << PropertyListValue::maximumNestingDepth << " levels); it reads as nothing." << std::endl;
  }

  // Three outcomes: no row gives nothing, an unreadable row gives nothing and a log entry, and an
  // SQLite error throws.
  std::optional<PropertyListValue> read(const std::string& key) const ORVALE_REQUIRES(mutex) {
    DefaultsUse u(select);
    bindText(*u, 1, key);
    int rc = sqlite3_step(*u);
    if (rc == SQLITE_DONE) return std::nullopt;
    if (rc != SQLITE_ROW) fail("cannot read \"" + key + "\"");
    auto value = readValue(*u, 0);
    if (!value) reportUnreadable(key);
    return value;
  }

  // Answers from the type column alone, so a large array or dictionary is not decoded just to
  // learn its kind.
  std::optional<PropertyListType> storedType(const std::string& key) const ORVALE_REQUIRES(mutex) {
    DefaultsUse u(select);
    bindText(*u, 1, key);
    int rc = sqlite3_step(*u);
    if (rc == SQLITE_DONE) return std::nullopt;
    if (rc != SQLITE_ROW) fail("cannot read \"" + key + "\"");
    const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(*u, 0));
    if (t == nullptr) return std::nullopt;
    return fromRawValue<PropertyListType>(std::string_view(t));
  }

  void write(const std::string& key, const PropertyListValue& value) ORVALE_REQUIRES(mutex) {
    // What the reader would refuse is refused here, rather than stored and read back as nothing.
    if (!value.nestsWithin(PropertyListValue::maximumNestingDepth))
      throw UserDefaultsError("user defaults: the value for \"" + key + "\" nests arrays and dictionaries deeper than " +
                              std::to_string(PropertyListValue::maximumNestingDepth) + " levels");
    DefaultsUse u(upsert);
    sqlite3_stmt* st = *u;
    bindText(st, 1, key);
    bindText(st, 2, rawValue(value.type()));
    // Binds the form that readValue expects for each kind. The type column is what tells some of
    // them apart: true and the integer 1 both bind 1, and a date binds a double just as a real
    // does.
    std::visit(
        [&](const auto& x) {
          using T = std::decay_t<decltype(x)>;
          if constexpr (std::is_same_v<T, bool>) {
            sqlite3_bind_int64(st, 3, x ? 1 : 0);
          } else if constexpr (std::is_same_v<T, std::int64_t>) {
            sqlite3_bind_int64(st, 3, x);
          } else if constexpr (std::is_same_v<T, double>) {
            // SQLite would turn a bound NaN into NULL, so it is stored as the text "nan", which
            // readValue turns back.
            if (std::isnan(x))
              bindText(st, 3, "nan");
            else
              sqlite3_bind_double(st, 3, x);
          } else if constexpr (std::is_same_v<T, std::string>) {
            bindText(st, 3, x);
          } else if constexpr (std::is_same_v<T, Bytes>) {
            if (x.empty())
              sqlite3_bind_zeroblob(st, 3, 0);  // a null pointer would bind NULL
            else
              sqlite3_bind_blob64(st, 3, x.data(), x.size(), SQLITE_TRANSIENT);
          } else if constexpr (std::is_same_v<T, Date>) {
            sqlite3_bind_double(st, 3, secondsSinceReferenceDate(x));
          } else {
            // The kinds left are arrays and dictionaries, stored as text for deserialize to read.
            bindText(st, 3, value.serialized());
          }
        },
        value.storage());
    if (sqlite3_step(st) != SQLITE_DONE) fail("cannot write \"" + key + "\"");
  }

  void erase(const std::string& key) ORVALE_REQUIRES(mutex) {
    DefaultsUse u(remove);
    bindText(*u, 1, key);
    // Deleting a key that has no row also ends in SQLITE_DONE, so removing a missing key is not an
    // error.
    if (sqlite3_step(*u) != SQLITE_DONE) fail("cannot remove \"" + key + "\"");
  }
};

UserDefaults::UserDefaults(const fs::path& file) : impl_(std::make_unique<Impl>(file)) {
  // No other thread can know this object yet; the lock is held because open is declared to require
  // it. If open throws, impl_ is destroyed and closes the connection.
  RecursiveMutexLock lock(impl_->mutex);
  impl_->open();
}
// These are defined here, where Impl is a complete type, as unique_ptr needs in order to delete
// it. A moved-from object has no Impl and may only be destroyed or assigned to.
UserDefaults::~UserDefaults() = default;
UserDefaults::UserDefaults(UserDefaults&&) noexcept = default;
UserDefaults& UserDefaults::operator=(UserDefaults&&) noexcept = default;

UserDefaults UserDefaults::suite(const ContainerPaths& paths, std::string_view suiteName) {
  return UserDefaults(paths.appGroupContainer(suiteName) / std::string(kFileName));
}

UserDefaults UserDefaults::appDefaults(const ContainerPaths& paths) {
  return UserDefaults(paths.appSupport() / std::string(kFileName));
}

UserDefaults& UserDefaults::standard() {
  // Opened on the first call and kept for the whole process. If opening throws, the static stays
  // uninitialized and the next call tries again.
  static UserDefaults defaults = appDefaults(ContainerPaths::shared());
  return defaults;
}

const fs::path& UserDefaults::file() const { return impl_->file; }

void UserDefaults::set(const PropertyListValue& value, const std::string& key) {
  RecursiveMutexLock lock(impl_->mutex);
  impl_->write(key, value);
}

void UserDefaults::removeObject(const std::string& key) {
  RecursiveMutexLock lock(impl_->mutex);
  impl_->erase(key);
}

std::optional<PropertyListValue> UserDefaults::objectForKey(const std::string& key) const {
  RecursiveMutexLock lock(impl_->mutex);
  return impl_->read(key);
}

// Text counts as true when it is "true" or "yes" in any case, or a number other than zero: " YES "
// and "2" are true, "0", "nan" and "on" are not. Dates, data, arrays and dictionaries give false.
bool UserDefaults::boolForKey(const std::string& key) const {
  auto v = objectForKey(key);
  if (!v) return false;
  if (const auto* b = v->asBool()) return *b;
  if (const auto* i = v->asInteger()) return *i != 0;
  if (const auto* d = v->asReal()) return *d != 0 && !std::isnan(*d);
  if (const auto* s = v->asString()) {
    auto t = trimmed(*s);
    if (equalsIgnoringCase(t, "true") || equalsIgnoringCase(t, "yes")) return true;
    if (auto d = parseReal(t)) return *d != 0 && !std::isnan(*d);
  }
  return false;
}

std::int64_t UserDefaults::integerForKey(const std::string& key) const {
  auto v = objectForKey(key);
  if (!v) return 0;
  if (const auto* b = v->asBool()) return *b ? 1 : 0;
  if (const auto* i = v->asInteger()) return *i;
  if (const auto* d = v->asReal()) return integerFromReal(*d);
  if (const auto* s = v->asString()) {
    // Whole numbers are tried first, because a double cannot hold every integer above 2^53:
    // "9007199254740993" would come back ending in 992. The second attempt handles "42.9", which
    // gives 42, and "9223372036854775808", which is clamped to the largest int64.
    if (auto i = parseInteger(*s)) return *i;
    if (auto d = parseReal(*s)) return integerFromReal(*d);
  }
  return 0;
}

double UserDefaults::doubleForKey(const std::string& key) const {
  auto v = objectForKey(key);
  if (!v) return 0;
  if (const auto* b = v->asBool()) return *b ? 1 : 0;
  // Beyond 2^53 this rounds to the nearest double.
  if (const auto* i = v->asInteger()) return static_cast<double>(*i);
  if (const auto* d = v->asReal()) return *d;
  if (const auto* s = v->asString())
    if (auto d = parseReal(*s)) return *d;
  return 0;
}

std::optional<std::string> UserDefaults::stringForKey(const std::string& key) const {
  auto v = objectForKey(key);
  if (!v) return std::nullopt;
  if (const auto* s = v->asString()) return *s;
  // A boolean reads as "1" or "0", not as a word. Data, dates, arrays and dictionaries have no
  // text form here and give nothing.
  if (const auto* b = v->asBool()) return std::string(*b ? "1" : "0");
  if (const auto* i = v->asInteger()) return std::to_string(*i);
  if (const auto* d = v->asReal()) return textOfReal(*d);
  return std::nullopt;
}

std::optional<Bytes> UserDefaults::dataForKey(const std::string& key) const {
  auto v = objectForKey(key);
  // Unlike the number and text getters, this one converts nothing: a value of another kind counts
  // as absent.
  if (v && v->isData()) return *v->asData();
  return std::nullopt;
}

std::optional<Date> UserDefaults::dateForKey(const std::string& key) const {
  auto v = objectForKey(key);
  if (v && v->isDate()) return *v->asDate();
  return std::nullopt;
}

std::optional<std::vector<std::string>> UserDefaults::stringArrayForKey(const std::string& key) const {
  auto v = objectForKey(key);
  if (!v) return std::nullopt;
  return v->stringArray();
}

std::optional<PropertyListValue::Array> UserDefaults::arrayForKey(const std::string& key) const {
  auto v = objectForKey(key);
  // Moving out is fine because v is a fresh copy decoded from the row; the stored value is
  // untouched.
  if (v && v->isArray()) return std::move(*v->asArray());
  return std::nullopt;
}

std::optional<PropertyListValue::Dictionary> UserDefaults::dictionaryForKey(const std::string& key) const {
  auto v = objectForKey(key);
  if (v && v->isDictionary()) return std::move(*v->asDictionary());
  return std::nullopt;
}

bool UserDefaults::contains(const std::string& key) const { return typeForKey(key).has_value(); }

std::optional<PropertyListType> UserDefaults::typeForKey(const std::string& key) const {
  RecursiveMutexLock lock(impl_->mutex);
  return impl_->storedType(key);
}

PropertyListValue::Dictionary UserDefaults::dictionaryRepresentation() const {
  RecursiveMutexLock lock(impl_->mutex);
  PropertyListValue::Dictionary out;
  // One statement is stepped from first row to last under the lock, so the result is a single
  // consistent view even while another process writes.
  DefaultsUse u(impl_->selectAll);
  for (;;) {
    int rc = sqlite3_step(*u);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) impl_->fail("cannot list the keys");
    const auto* k = reinterpret_cast<const char*>(sqlite3_column_text(*u, 0));
    if (k == nullptr) continue;
    std::string key(k, static_cast<std::size_t>(sqlite3_column_bytes(*u, 0)));
    // Here the key is column 0, so the type starts at column 1; in the single-key query it starts
    // at 0. Unreadable rows are left out and logged.
    if (auto v = Impl::readValue(*u, 1))
      out.emplace(std::move(key), std::move(*v));
    else
      impl_->reportUnreadable(key);
  }
  return out;
}

std::vector<std::string> UserDefaults::allKeys() const {
  std::vector<std::string> keys;
  // Goes through the full listing, so every value is decoded and keys with unreadable values do
  // not appear.
  for (auto& [k, v] : dictionaryRepresentation()) keys.push_back(k);
  return keys;
}

bool UserDefaults::checkpoint() {
  RecursiveMutexLock lock(impl_->mutex);
  int logFrames = -1, copiedFrames = -1;
  // TRUNCATE copies the whole log into the database file and cuts the log to zero length. It waits
  // through onBusy for other connections, and false means that they did not finish in time. Called
  // from inside an update function it throws, because this connection's own transaction is open.
  int rc = sqlite3_wal_checkpoint_v2(impl_->db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, &logFrames, &copiedFrames);
  if (rc == SQLITE_BUSY) return false;
  if (rc != SQLITE_OK) impl_->fail("cannot checkpoint");
  return true;
}

std::optional<PropertyListValue> UserDefaults::update(const std::string& key, const UpdateFunction& fn) {
  auto& impl = *impl_;
  RecursiveMutexLock lock(impl.mutex);
  // A nested update (from inside fn) joins the transaction that is already open.
  bool outermost = sqlite3_get_autocommit(impl.db) != 0;
  // Kept outside the try block: if BEGIN fails, there is nothing to roll back.
  if (outermost) impl.run(impl.begin, "cannot begin a transaction");
  try {
    // fn runs with the mutex and the write lock held, so a slow one can make other processes run
    // into their busy time-out. read has already finished with its statement, which leaves fn free
    // to read this suite. For a counter at 4, fn gets 4 and returns 5, and no other writer can
    // come between; returning nothing removes the key.
    auto next = fn(impl.read(key));
    if (next)
      impl.write(key, *next);
    else
      impl.erase(key);
    if (outermost) impl.run(impl.commit, "cannot commit");
    return next;
  } catch (...) {
    // Some errors, such as a full disk, make SQLite roll back by itself, and a second ROLLBACK
    // would then fail. The mode is therefore checked again.
    if (outermost && sqlite3_get_autocommit(impl.db) == 0) {
      DefaultsUse u(impl.rollback);
      // The result is ignored so that the caller gets the original exception and not one about the
      // rollback.
      sqlite3_step(*u);
    }
    throw;
  }
}

}  // namespace orvale::platform
