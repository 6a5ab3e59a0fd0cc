#pragma once
// A scratch pad over an object store: objects are inserted, changed and deleted here and
// reach the file only when save() succeeds, all in one transaction. A failed save keeps
// every pending change for the next one. Fetches see the pending changes: inserted objects
// are listed, deleted ones are not, changed values count.
//
// A fetched row is one object for as long as anyone holds it: fetching it again gives the
// same object, refreshed from the file except for the values changed here and not yet saved
// (those win at the next save). Main thread only.

#include "platform/store/ObjectStore.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvale::platform {

struct SortDescriptor {
  std::string key;
  bool ascending = true;
};

struct FetchRequest {
  std::string entityName;
  std::optional<EqualsPredicate> predicate;
  std::vector<SortDescriptor> sortDescriptors;
};

class ObjectContext;

class ManagedObject : public std::enable_shared_from_this<ManagedObject> {
public:
  const EntityDescription& entity() const { return *entity_; }
  const std::string& recordName() const { return recordName_; }

  // Throws std::invalid_argument for an attribute the entity lacks or a value of another kind.
  const AttributeValue& value(std::string_view attribute) const;
  void setValue(std::string_view attribute, AttributeValue value);

  template <class T>
  std::optional<T> get(AttributeKey<T> key) const {
    const auto& v = value(key.name);
    if (const T* p = std::get_if<T>(&v)) return *p;
    return std::nullopt;
  }
  // The value in place, or null when absent: no copy of a large blob.
  template <class T>
  const T* find(AttributeKey<T> key) const {
    return std::get_if<T>(&value(key.name));
  }
  template <class T>
  void set(AttributeKey<T> key, std::optional<T> v) {
    setValue(key.name, v ? AttributeValue(std::move(*v)) : AttributeValue());
  }

  bool isInserted() const { return inserted_; }
  bool isDeleted() const { return deleted_; }
  bool hasChanges() const { return inserted_ || deleted_ || !changed_.empty(); }

  // Made by a context only.
  struct Token {
    explicit Token() = default;
  };
  ManagedObject(Token, const EntityDescription* entity, std::string recordName, std::vector<AttributeValue> values,
                std::weak_ptr<void> context);

private:
  friend class ObjectContext;
  const EntityDescription* entity_;
  std::string recordName_;
  std::vector<AttributeValue> values_;
  std::vector<bool> changed_flags_;  // per attribute: changed since the last save
  std::vector<std::size_t> changed_;  // the changed attributes, in order of first change
  bool inserted_ = false;
  bool deleted_ = false;
  std::weak_ptr<void> context_;  // the context's state, while it lives
};

class ObjectContext {
public:
  explicit ObjectContext(std::shared_ptr<ObjectStore> store);
  ~ObjectContext();
  ObjectContext(const ObjectContext&) = delete;
  ObjectContext& operator=(const ObjectContext&) = delete;

  ObjectStore& store() { return *store_; }

  // A new object with every attribute absent. Throws std::invalid_argument for an entity
  // the model lacks.
  std::shared_ptr<ManagedObject> insert(std::string_view entityName);
  void deleteObject(const std::shared_ptr<ManagedObject>& object);

  bool hasChanges() const;
  // Writes the pending changes. Throws ObjectStoreError; the changes then stay pending.
  void save();

  // Rows of the store with the pending changes applied, sorted by the descriptors (rows that
  // compare equal keep the store's order; pending inserts follow the stored rows). A store
  // that is not loaded contributes no rows. Throws ObjectStoreError, or std::invalid_argument
  // for a name the model lacks.
  std::vector<std::shared_ptr<ManagedObject>> fetch(const FetchRequest& request);

private:
  friend class ManagedObject;
  struct State;
  static void noteChanged(const std::shared_ptr<void>& state, ManagedObject& object);
  std::shared_ptr<ObjectStore> store_;
  std::shared_ptr<State> state_;
};

}  // namespace orvale::platform
